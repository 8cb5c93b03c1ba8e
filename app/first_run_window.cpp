/*
 * Shows a bold message whose dots are advanced every 500 ms by firstRunDots, from the label's
 * current text and base_. Ctrl+F12 sets the caller's stop flag when one was given.
 */
#include "app/first_run_window.h"

#include "app/qt_operator.h"
#include "config/first_run.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace quorlan {

FirstRunWindow::FirstRunWindow(bool* stopSearch, QWidget* parent)
    : QDialog(parent), stopSearch_(stopSearch), label_(new QLabel(this)), timer_(new QTimer(this))
{
    setObjectName("passform");
    setWindowTitle("Initial setup.  Please wait.");
    label_->setObjectName("Label1");
    QFont f("Arial", 12);
    f.setBold(true);
    label_->setFont(f);
    label_->setMinimumWidth(520);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(label_);
    connect(timer_, &QTimer::timeout, this, &FirstRunWindow::tick);
    timer_->start(500);
}

void FirstRunWindow::tick()
{
    label_->setText(qs(firstRunDots(ss(label_->text()), base_)));
}

void FirstRunWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F12 && (e->modifiers() & Qt::ControlModifier) && stopSearch_)
        *stopSearch_ = true;
    // The key is passed on in every case, so QDialog still handles Esc and Enter.
    QDialog::keyPressEvent(e);
}

} // namespace quorlan
