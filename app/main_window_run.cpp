#include "app/main_window.h"

#include "app/qt_operator.h"
#include "core/station.h"
#include "station/program_buttons.h"

#include <QCloseEvent>
#include <QGuiApplication>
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
    const auto* ui = dynamic_cast<const QtOperator*>(&st_.ui);
    if ((ui && ui->insideOperation()) || st_.run.running || currentPhase(st_) == Phase::Previewing) {
        closeDuringOperation(st_);
        if (endProcess) {
            endProcess();
        } else {
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }
    QWidget::closeEvent(e);
}

} // namespace quorlan
