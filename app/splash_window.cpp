/*
 * Shows a small modal, centred "Initializing..." dialog and runs the given work once, in the GUI
 * thread, as soon as the dialog is on screen, then closes it so that exec returns.
 */
#include "app/splash_window.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace quorlan {

SplashWindow::SplashWindow(std::function<void()> work, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      work_(std::move(work))
{
    setObjectName("Form3");
    setWindowTitle("Quorlan Interface");
    setModal(true);
    // 250 by 81 pixels, the design size in twips divided by 15.
    setFixedSize(3750 / 15, 1215 / 15);
    auto* label = new QLabel("Initializing...", this);
    label->setObjectName("Label1");
    QFont f("Sans Serif", 12);
    f.setBold(true);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(label);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void SplashWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // ran_ makes the work run once even if the dialog is shown again.
    if (ran_)
        return;
    ran_ = true;
    // Run once the window is on screen, so the operator sees it during the initialisation.
    QTimer::singleShot(0, this, [this] {
        repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        work_();
        accept();
    });
}

} // namespace quorlan
