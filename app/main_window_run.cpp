#include "app/main_window.h"

#include "core/station.h"
#include "station/operation_runner.h"
#include "station/program_buttons.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace quorlan {

void MainWindow::programButtonClicked(int number)
{
    // Preview clicked with Shift held draws the whole program at once.
    if (number == kPreviewButton && (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) &&
        previewAtOnce_Click(st_))
        return;
    programButton_Click(st_, number);
}

void MainWindow::setPositionTimer(bool running)
{
    if (running)
        posupdate_->start(1);
    else
        posupdate_->stop();
}

void MainWindow::setFileButtonEnabled(bool enabled) { file_->setEnabled(enabled); }

bool MainWindow::fileButtonEnabled() const { return file_->isEnabled(); }

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Closed on top of a run, a jog or a wait: the machine must not go on behind a vanished
    // window, and the operation below must not continue either.
    if (closeLandsOnOperation(st_)) {
        // The operation returns, stopped; the event loop is left once it has.
        const bool returns = closeOnTopOfOperation(st_, [this] {
            if (endProcess)
                endProcess();
            else
                QCoreApplication::exit(0);
        });
        if (!returns && !endProcess) {
            // Events let in by a wait outside any operation: nothing to return through.
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }
    QWidget::closeEvent(e);
}

} // namespace quorlan
