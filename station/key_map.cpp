#include "station/key_map.h"

#include "config/settings.h"
#include "core/station.h"
#include "manual/home_zero_goto.h"
#include "manual/jog.h"
#include "manual/keys.h"
#include "manual/speed_bars.h"
#include "service/service_tests.h"
#include "station/program_buttons.h"
#include "station/start_line.h"
#include "station/operation_runner.h"

namespace quorlan {

namespace {

// Small changes of the bars: the jog, cut and plunge speed bars 2, the jog step bar 1. The
// speed keys move a speed bar by two of them, the step keys the step bar by one.
constexpr int kSpeedKeyMove = 2 * 2;
constexpr int kStepKeyMove = 1;

constexpr int kCtrlShiftAlt = ModShift | ModCtrl | ModAlt;

// A speed bar moved by keys, as the operator would move it: its handler runs.
void moveBar(Station& st, int bar, int by) { setBarValue(st, bar, st.manual.bars[bar].value + by); }

// An arrow key presses its jog button; the jog runs inside the handler while the key stays down.
void arrowKey(Station& st, int button)
{
    if (!runnerAdmits(st, Operation::Jog))
        return;
    command9_MouseDown(st, button);
    st.ui.focusPanel(Panel::Position);
}

// Ctrl+Shift+Alt+F6 and F7: the service tests, which run inside the key handler. False when
// the operator declined the spindle test: the key ends there.
bool serviceTestKey(Station& st, int key)
{
    const bool allowed = manualControlAllowed(st) && settingsReadable(st);
    if (key == KeyF6)
        return spindleFollowingErrorTest(st, allowed);
    timedRunTest(st, allowed);
    return true;
}

} // namespace

void closeStation(Station& st)
{
    if (!st.ui.closeMainWindow())
        return;
    // The window is gone: a jog, a homing or a run in progress ends at its next check.
    enterPhase(st, Phase::Closing);
    stopEveryOperation(st);
}

bool FORM10_KeyDown(Station& st, int key, int modifiers)
{
    ManualState& m = st.manual;
    if (modifiers == kCtrlShiftAlt && (key == KeyF6 || key == KeyF7)) {
        // The service tests move the machine: not inside a jog, a run or a preview.
        if (!manualControlAllowed(st))
            return false;
        if (!serviceTestKey(st, key))
            return true;
    }
    const bool blocked = !manualControlAllowed(st);

    switch (key) {
    case KeyLeft:
    case KeyUp:
    case KeyRight:
    case KeyDown: {
        if (blocked)
            return false;
        const int button = key == KeyLeft ? JogLeft : key == KeyUp ? JogUp : key == KeyRight ? JogRight : JogDown;
        arrowKey(st, button);
        return true;
    }
    case KeyG:
        if (blocked)
            return false;
        GotoButton_MouseDown(st);
        return true;
    case KeyH:
        if (blocked)
            return false;
        if (modifiers == ModCtrl)
            homeZeroAllFromKey(st, HomeOrZero::Home);
        else
            homebutton_MouseDown(st, true);
        return true;
    case KeyEsc:
        // The latch a jog reads is set as the key goes down (manualKeyDown); the runner stops
        // whichever jog, home/zero/goto or service test is innermost.
        static_cast<void>(escPress(st)); // nothing runs that Esc stops: the key does nothing
        return true;
    case KeyT:
        // The tool changer's windows are not part of this station: T does nothing.
        return !blocked;
    case KeyX:
        if (modifiers == ModAlt)
            closeStation(st);
        return true;
    case KeyZ:
        if (blocked)
            return false;
        if (modifiers == ModCtrl)
            homeZeroAllFromKey(st, HomeOrZero::Zero);
        else if (modifiers != ModShift)
            ZeroButton_MouseDown(st, true);
        return true;
    case KeyF1: moveBar(st, BarCutSpeed, kSpeedKeyMove); return true;
    case KeyF2: moveBar(st, BarCutSpeed, -kSpeedKeyMove); return true;
    case KeyF3: moveBar(st, BarPlungeSpeed, kSpeedKeyMove); return true;
    case KeyF4: moveBar(st, BarPlungeSpeed, -kSpeedKeyMove); return true;
    case KeyF5:
    case KeyF6:
        if (blocked)
            return false;
        moveBar(st, BarJogSpeed, key == KeyF5 ? -kSpeedKeyMove : kSpeedKeyMove);
        return true;
    case KeyF7:
    case KeyF8:
        if (blocked)
            return false;
        if (m.jogContinuous)
            option3_MouseDown(st, 1);
        else
            moveBar(st, BarJogStep, key == KeyF7 ? -kStepKeyMove : kStepKeyMove);
        return true;
    case KeyF9:
        if (blocked)
            return false;
        option3_MouseDown(st, 0);
        return true;
    case KeyV:
        // Alt+V is Preview's access key; with Shift the whole program is drawn at once.
        if (modifiers == (ModShift | ModAlt))
            static_cast<void>(previewAtOnce_Click(st)); // off where Preview is off
        return true;
    case KeyL:
        // Ctrl+L: start at a line, where Start may be pressed.
        if (modifiers != ModCtrl)
            return true;
        return startAtLineKey(st);
    default:
        return true;
    }
}

} // namespace quorlan
