#include "manual/jog.h"

#include "config/axis.h"
#include "config/settings.h"
#include "core/station.h"
#include "manual/keys.h"
#include "manual/speed_bars.h"
#include "servo/chip.h"
#include "servo/faults.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"

#include <cmath>
#include <functional>
#include <string>

namespace quorlan {

namespace {

constexpr int kSmooth = 0;            // every stop of a jog is a smooth one
constexpr int kNoKey = 999;           // starting key of a jog begun with the mouse
constexpr double kSwitchSettle = 0.2; // s on the switch before the chip's flags are reset
constexpr int kKeepComplete = kStatusTrajectoryComplete; // RSTI data word: keep that flag only
constexpr int kResetAllFlags = 0;
constexpr int kBackoffFaultMask = 0x32; // position error, wraparound, command error
// A learned limit lies this far inside the point where the switch closed, counts.
constexpr double kLimitInsideSwitch = 500;
// How far a back-off searches for the switch to close again, units.
constexpr double kBackoffInch = 1;
constexpr double kBackoffMetric = 20;
// A step of Z runs at two thirds of the jog speed.
constexpr double kStepDivisorZ = 1.5;
// A wait for a move gives up on the chip after the longest the move can take, with room to
// spare: a chip that never reports its trajectory complete must not freeze the window.
constexpr double kWaitFactor = 1.5;
constexpr double kWaitMargin = 2.0; // s

// Longest a move of `distance` units may take at `speed` units/s and `accel` units/s^2.
double waitLimit(double distance, double speed, double accel)
{
    double t = 0;
    if (speed > 0) {
        t += std::fabs(distance) / speed;
        if (accel > 0)
            t += speed / accel;
    }
    return kWaitFactor * t + kWaitMargin;
}

// Esc, the centre stop button, or a stop of the jog (the main window closing, a fault).
bool stopPressed(Station& st) { return JogStopButton(st) || operationStop(st).requested(); }

void resetFlags(Station& st, int axis, int keep)
{
    sendCommand(st, axis, kCmdResetFlags);
    writeWord(st, axis, keep);
}

// A chip that never ends its move is taken for one that no longer answers: the axis is told to
// stop and the machine is made safe as after a fault.
void reportTimeout(Station& st, int axis)
{
    stopAxis(st, axis, kSmooth);
    engageBrake(st);
    allOutputsOff(st);
    st.ui.message("Timeout error communicating with the servo controller\n"
                  "Make sure the controller power is turned on.",
                  Buttons::Ok, Icon::Warning);
}

enum class WaitEnd { Complete, Fault, Stopped, TimedOut };

bool always() { return true; }
bool never() { return false; }

bool abandoned(WaitEnd e) { return e == WaitEnd::Stopped || e == WaitEnd::TimedOut; }

// Waits for the axis's trajectory to complete, letting window events run. `fault(status)` reads
// each status first and answers true when it reported a fault, which ends the wait. Esc or the
// stop button stop the axis smoothly; the time limit ends the wait as a dead chip.
WaitEnd waitComplete(Station& st, int axis, double limit, const std::function<bool(int)>& fault)
{
    const double start = st.clock.now();
    for (;;) {
        const int status = readChipStatus(st, axis);
        if (fault && fault(status))
            return WaitEnd::Fault;
        if (status & kStatusTrajectoryComplete)
            return WaitEnd::Complete;
        letEventsIn(st);
        if (stopPressed(st)) {
            stopAxis(st, axis, kSmooth);
            return WaitEnd::Stopped;
        }
        if (st.clock.now() - start > limit) {
            reportTimeout(st, axis);
            return WaitEnd::TimedOut;
        }
    }
}

// The wait after the stop of a jog: a fault shows only away from the switch, where running
// onto it is expected to upset the chip.
WaitEnd waitStopped(Station& st, int axis, double limit, bool endedOnSwitch,
                    const std::function<bool()>& watchFaults)
{
    return waitComplete(st, axis, limit, [&](int status) {
        if (!watchFaults() || !(status & kStatusFaultMask) || endedOnSwitch ||
            homeSwitchOpenConfirmed(st, axis))
            return false;
        reportAxisError(st, axis, status);
        return true;
    });
}

// As waitAxisDone: every present chip is checked for faults while no stop is requested.
WaitEnd waitMoveDone(Station& st, int axis, double limit)
{
    return waitComplete(st, axis, limit, [&](int) {
        bool reported = false;
        for (int i = 0; i < kAxisCount && !operationStop(st).requested(); ++i) {
            if (st.axes[static_cast<size_t>(i)].scale == 0)
                continue;
            const int status = readChipStatus(st, i);
            if (status & kStatusFaultMask) {
                reportAxisError(st, i, status);
                reported = true;
            }
        }
        return reported;
    });
}

enum class BackoffEnd { SwitchClosed, Stuck, Fault, Stopped, TimedOut };

// Moves off the switch until it closes again, at most the back-off distance.
BackoffEnd backOffSwitch(Station& st, int axis, int direction)
{
    showStatus(st, "WAIT:  BACKING OFF END OF TRAVEL");
    waitSeconds(st, kSwitchSettle);
    resetFlags(st, axis, kResetAllFlags);
    const double distance = usesInchTables(st) ? kBackoffInch : kBackoffMetric;
    const double speed = st.settings.homeSpeed / 600, accel = st.settings.homeAccel;
    moveRelative(st, axis, accel, speed, distance * -direction);

    const double start = st.clock.now(), limit = waitLimit(distance, speed, accel);
    while (homeSwitchOpenConfirmed(st, axis)) {
        const int status = readChipStatus(st, axis);
        if (status & kBackoffFaultMask) {
            reportAxisError(st, axis, status);
            return BackoffEnd::Fault;
        }
        if (status & kStatusTrajectoryComplete)
            return BackoffEnd::Stuck;
        letEventsIn(st);
        if (stopPressed(st)) {
            stopAxis(st, axis, kSmooth);
            return BackoffEnd::Stopped;
        }
        if (st.clock.now() - start > limit) {
            reportTimeout(st, axis);
            return BackoffEnd::TimedOut;
        }
    }
    return BackoffEnd::SwitchClosed;
}

void reportStuckSwitch(Station& st, int axis)
{
    const char* letter = axis == AxisX ? (st.settings.xyConfig > 0 ? "X" : "Y") : "Z";
    st.ui.message("~M" + std::to_string(axis + 1) + " HOME SWITCH IS STUCK OPEN.  (" + letter +
                  " AXIS)\n");
}

bool jogPossible(const Station& st, int axis)
{
    // An absent axis has no scale to turn the learned limits into counts; a speed of 0 would
    // load nothing and start the chip's previous trajectory again.
    return st.axes.at(static_cast<size_t>(axis)).scale != 0 && st.manual.jogSpeed > 0;
}

void endJog(Station& st)
{
    setManualPanelsEnabled(st, true);
    st.ui.focusPanel(Panel::Jog);
    showStatus(st, "");
}

} // namespace

bool manualControlAllowed(const Station& st)
{
    return st.manual.jogPanelEnabled && !st.manual.holdTestRunning;
}

void setJogPanelEnabled(Station& st, bool enabled)
{
    st.manual.jogPanelEnabled = enabled;
    st.ui.setPanelEnabled(Panel::Jog, enabled);
}

void setManualPanelsEnabled(Station& st, bool enabled)
{
    setJogPanelEnabled(st, enabled);
    for (Panel p : {Panel::Speed, Panel::Status, Panel::ProgramButtons, Panel::Quit})
        st.ui.setPanelEnabled(p, enabled);
}

int holdingjogkey(const Station& st)
{
    const auto& held = st.manual.heldKeys;
    for (int key : {KeyLeft, KeyUp, KeyRight, KeyDown, KeyPadPlus, KeyPadMinus}) {
        if (held.count(key))
            return key;
    }
    if (held.count(KeyEquals) || held.count(KeyMinus))
        return kJogKeyEqualsOrMinus;
    for (int key : {KeyComma, KeyPeriod}) {
        if (held.count(key))
            return key;
    }
    return 0;
}

bool JogStopButton(const Station& st)
{
    const ManualState& m = st.manual;
    return m.heldKeys.count(KeyEsc) || m.stopLatched || (m.leftButtonDown && m.pointerOnStopButton);
}

void command9_MouseDown(Station& st, int index)
{
    if (st.servo.demoMode || !manualControlAllowed(st) || !settingsReadable(st))
        return;
    st.manual.testStopRequested = true;
    if (ensureControllerEnabled(st) != ControllerCheck::Enabled)
        return;
    OperationScope op(st, Operation::Jog);
    const bool swap = st.settings.swapAxis0Keys;
    int axis = -1, direction = 0;
    switch (index) {
    case JogUp: axis = AxisX, direction = swap ? 1 : -1; break;
    case JogDown: axis = AxisX, direction = swap ? -1 : 1; break;
    case JogLeft: axis = AxisZ, direction = -1; break;
    case JogRight: axis = AxisZ, direction = 1; break;
    case JogStop: break;
    default: return;
    }
    st.ui.showJogButtonDown(index, true);
    if (index == JogStop)
        st.ui.focusPanel(Panel::Jog);
    else if (st.manual.jogContinuous)
        continuous_jog(st, axis, direction);
    else
        step_jog(st, axis, direction);
    st.ui.showJogButtonDown(index, false);
}

void continuous_jog(Station& st, int axis, int direction)
{
    ManualState& m = st.manual;
    if (!jogPossible(st, axis))
        return;
    // Every panel stays disabled until the jog has ended, back-off included, so that no second
    // jog, home or goto can start inside this one's waits.
    setManualPanelsEnabled(st, false);
    m.stopLatched = false;
    const bool override = m.heldKeys.count(KeyCtrl) && m.heldKeys.count(KeyShift);
    if (override) {
        m.JogLimits[AxisX] = JogLimit{};
        m.JogLimits[AxisZ] = JogLimit{};
    }
    const bool onSwitchAtStart = homeSwitchOpenConfirmed(st, axis);
    const double speed = st.manual.jogSpeed / 60, accel = st.settings.jogAccel;
    bool stopped = false;
    bool endedOnSwitch = false;

    if (override || !onSwitchAtStart) {
        showStatus(st, "MOVING");
        const JogLimit& limit = m.JogLimits[static_cast<size_t>(axis)];
        moveAbsolute(st, axis, accel, speed, direction > 0 ? limit.upper : limit.lower);
        const int held = holdingjogkey(st);
        const int startingKey = held != 0 ? held : kNoKey;
        for (;;) {
            const bool released = !m.leftButtonDown && holdingjogkey(st) != startingKey;
            if (!released)
                letEventsIn(st);
            // A stop seen in the events ends the wait before its next read.
            stopped = stopPressed(st);
            if (stopped)
                break;
            const int status = readChipStatus(st, axis);
            // A chip fault ends the jog too: the wait below reports it.
            const bool ended = (status & (kStatusTrajectoryComplete | kStatusFaultMask)) != 0;
            endedOnSwitch = !override && homeSwitchOpenConfirmed(st, axis);
            if (stopped || released || ended || endedOnSwitch)
                break;
        }
        showStatus(st, "STOPPING");
        stopAxis(st, axis, kSmooth);
        const double stopLimit = waitLimit(0, speed, accel);
        if (!stopped && endedOnSwitch) {
            stopped = abandoned(waitStopped(st, axis, stopLimit, true, never));
            if (!stopped)
                resetFlags(st, axis, kKeepComplete);
        }
        if (!stopped)
            stopped = abandoned(waitStopped(st, axis, stopLimit, endedOnSwitch, always));
    } else {
        // On the switch already: the requested direction is the way off it.
        direction = -direction;
    }

    if (!stopped && (endedOnSwitch || homeSwitchOpenConfirmed(st, axis))) {
        const BackoffEnd b = backOffSwitch(st, axis, direction);
        if (b == BackoffEnd::Stuck || b == BackoffEnd::Fault)
            reportStuckSwitch(st, axis);
        JogLimit& limit = m.JogLimits[static_cast<size_t>(axis)];
        if (b == BackoffEnd::SwitchClosed) {
            const double inside = kLimitInsideSwitch / std::fabs(st.axes[static_cast<size_t>(axis)].scale);
            const double p = commandedPosition(st, axis);
            if (direction < 0)
                limit.lower = static_cast<float>(p + inside);
            else
                limit.upper = static_cast<float>(p - inside);
        }
        if (b != BackoffEnd::Stopped && b != BackoffEnd::TimedOut) {
            stopAxis(st, axis, kSmooth);
            const double homeSpeed = st.settings.homeSpeed;
            const WaitEnd e = waitMoveDone(st, axis, waitLimit(0, homeSpeed / 600, st.settings.homeAccel));
            if (b == BackoffEnd::SwitchClosed && e == WaitEnd::Complete) {
                const double target = direction < 0 ? limit.lower : limit.upper;
                const double distance = std::fabs(target - commandedPosition(st, axis));
                moveAbsolute(st, axis, st.settings.rapidAccel, homeSpeed / 60, target);
                waitMoveDone(st, axis, waitLimit(distance, homeSpeed / 60, st.settings.rapidAccel));
            }
        }
    }
    endJog(st);
}

void step_jog(Station& st, int axis, int direction)
{
    ManualState& m = st.manual;
    if (!jogPossible(st, axis))
        return;
    setManualPanelsEnabled(st, false);
    m.stopLatched = false;
    const bool onSwitchAtStart = homeSwitchOpenConfirmed(st, axis);
    const double speed = st.manual.jogSpeed / 60, accel = st.settings.jogAccel;
    bool stopped = false;
    bool onSwitch = false;

    if (onSwitchAtStart) {
        direction = -direction;
    } else {
        showStatus(st, "MOVING");
        const JogLimit& limit = m.JogLimits[static_cast<size_t>(axis)];
        const float step = static_cast<float>(st.manual.jogStep);
        const float p = static_cast<float>(commandedPosition(st, axis));
        float distance = 0;
        if (direction > 0)
            distance = p + step > limit.upper ? limit.upper - p : step;
        else
            distance = p - step < limit.lower ? limit.lower - p : -step;
        const double v = axis == AxisX ? speed : speed / kStepDivisorZ;
        moveRelative(st, axis, accel, v, distance);

        const double start = st.clock.now(), moveLimit = waitLimit(distance, v, accel);
        for (;;) {
            letEventsIn(st);
            stopped = stopPressed(st);
            if (stopped)
                break;
            const int status = readChipStatus(st, axis);
            onSwitch = homeSwitchOpenConfirmed(st, axis);
            if ((status & (kStatusTrajectoryComplete | kStatusFaultMask)) || onSwitch)
                break;
            if (st.clock.now() - start > moveLimit) {
                reportTimeout(st, axis);
                stopped = true;
                break;
            }
        }
        showStatus(st, "STOPPING");
        stopAxis(st, axis, kSmooth);
        const double stopLimit = waitLimit(0, v, accel);
        if (!stopped && onSwitch) {
            stopped = abandoned(waitStopped(st, axis, stopLimit, true, never));
            if (!stopped) {
                waitSeconds(st, kSwitchSettle);
                resetFlags(st, axis, kKeepComplete);
                waitSeconds(st, kSwitchSettle);
            }
        }
        if (!stopped)
            stopped = abandoned(waitStopped(st, axis, stopLimit, onSwitch,
                                            [&st] { return !operationStop(st).requested(); }));
    }

    if (!stopped && (onSwitch || homeSwitchOpenConfirmed(st, axis))) {
        // The same search as the continuous jog's: a stuck switch shows within an inch.
        const BackoffEnd b = backOffSwitch(st, axis, direction);
        if (b == BackoffEnd::Stuck)
            reportStuckSwitch(st, axis);
        if (b == BackoffEnd::SwitchClosed) {
            JogLimit& limit = m.JogLimits[static_cast<size_t>(axis)];
            (direction < 0 ? limit.lower : limit.upper) = static_cast<float>(commandedPosition(st, axis));
        }
        stopAxis(st, axis, kSmooth);
    }
    endJog(st);
}

} // namespace quorlan
