// The main window's side of manual control: the jog panel's buttons, the trigger timers, the
// key handler and the panels that jogs and home/zero/goto disable.
#include "app/goto_form.h"
#include "app/hz_dialog.h"
#include "app/main_window.h"
#include "app/manual_input.h"
#include "app/qt_operator.h"
#include "core/station.h"
#include "manual/home_zero_goto.h"
#include "manual/jog.h"
#include "station/key_map.h"
#include "station/operation_runner.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace quorlan {

// Creates the manual input handler and connects the jog buttons, the Home, Zero and Goto buttons
// and the two trigger timers; the named buttons and timers must already exist as children when
// this runs.
void MainWindow::wireManualControls()
{
    manualInput_ = new ManualInput(st_, *this);
    // Only jog buttons 0 to 3 and 10 are wired here; each press passes its own index and acts only
    // when the runner admits a jog.
    for (int i : {0, 1, 2, 3, 10}) {
        QPushButton* b = jogButtons_[static_cast<size_t>(i)];
        connect(b, &QPushButton::pressed, this, [this, i] {
            if (runnerAdmits(st_, Operation::Jog))
                command9_MouseDown(st_, i);
        });
    }
    // Home, Zero and Goto act on mouse-down (and on their access keys).
    const std::pair<const char*, void (*)(Station&)> homeZeroGoto[] = {
        {"homebutton", [](Station& st) { homebutton_MouseDown(st); }},
        {"ZeroButton", [](Station& st) { ZeroButton_MouseDown(st); }},
        {"GotoButton", GotoButton_MouseDown},
    };
    // Each press is gated by the runner admitting a home/zero/goto operation, so a press during
    // another operation does nothing.
    for (const auto& [name, press] : homeZeroGoto)
        connect(findChild<QPushButton*>(name), &QPushButton::pressed, this, [this, press] {
            if (runnerAdmits(st_, Operation::HomeZeroGoto))
                press(st_);
        });
    // armTriggerTimer starts these timers; each timeout hands control to the station-side trigger
    // handler.
    connect(findChild<QTimer*>("homezerotriggertimer"), &QTimer::timeout, this,
            [this] { homezerotriggertimer_Timer(st_); });
    connect(findChild<QTimer*>("gototriggertimer"), &QTimer::timeout, this,
            [this] { gototriggertimer_Timer(st_); });
}

QWidget* MainWindow::panelWidget(Panel panel) const
{
    // Position and Jog come from stored pointers, the others are looked up by object name, so a
    // missing child yields null, which setPanelEnabled and focusPanel skip.
    switch (panel) {
    case Panel::Status: return findChild<QWidget*>("Picture3");
    case Panel::Speed: return findChild<QWidget*>("Picture2");
    case Panel::Position: return positionPanel_;
    case Panel::ProgramButtons: return findChild<QWidget*>("Picture9");
    case Panel::Quit: return findChild<QWidget*>("Picture4");
    case Panel::Jog: return jogPanel_;
    }
    return nullptr;
}

void MainWindow::setPanelEnabled(Panel panel, bool enabled)
{
    if (QWidget* w = panelWidget(panel))
        w->setEnabled(enabled);
}

void MainWindow::focusPanel(Panel panel)
{
    if (QWidget* w = panelWidget(panel))
        w->setFocus();
}

void MainWindow::showJogButtonDown(int index, bool down)
{
    // Out-of-range indices and unset buttons are ignored; setDown only changes how the button is
    // drawn and emits no click.
    if (index < 0 || index >= static_cast<int>(jogButtons_.size()))
        return;
    if (QPushButton* b = jogButtons_[static_cast<size_t>(index)])
        b->setDown(down);
}

void MainWindow::armTriggerTimer(TriggerTimer timer)
{
    // Any value other than HomeZero selects the goto timer.
    const char* name = timer == TriggerTimer::HomeZero ? "homezerotriggertimer" : "gototriggertimer";
    findChild<QTimer*>(name)->start();
}

std::string MainWindow::showHZDialog(const std::string& caption)
{
    HZDialog chooser(this, qs(caption));
    // The chooser's result is turned into the station's string form by HZDialog::choiceOf.
    return HZDialog::choiceOf(chooser.choose());
}

std::optional<std::array<std::string, 2>> MainWindow::showGotoForm(const std::string& x,
                                                                 const std::string& z)
{
    GotoForm form(this, qs(x), qs(z));
    const auto texts = form.choose();
    if (!texts)
        return std::nullopt;
    // A cancelled form gives nullopt; otherwise the X and Z texts come back in that order.
    return std::array<std::string, 2>{ss((*texts)[0]), ss((*texts)[1])};
}

bool MainWindow::manualKey(QKeyEvent* e)
{
    // Qt's key and modifiers are translated to station codes, and the station handler's result
    // decides whether the key is consumed.
    return FORM10_KeyDown(st_, stationKeyCode(e), stationModifiers(e));
}

bool MainWindow::onStopButton(QPoint p) const
{
    const QPushButton* stop = jogButtons_[JogStop];
    // While the jog panel is hidden, no point counts as on the stop button.
    if (!stop || !jogPanel_->isVisible())
        return false;
    // The stop button's position is relative to the jog panel, so adding the panel's position
    // gives client coordinates; edges are excluded, e.g. with left 100 and width 40 only x from
    // 101 to 139 counts.
    const QRect r(jogPanel_->pos() + stop->pos(), stop->size());
    return p.x() > r.left() && p.x() < r.left() + r.width() && p.y() > r.top() &&
           p.y() < r.top() + r.height();
}

} // namespace quorlan
