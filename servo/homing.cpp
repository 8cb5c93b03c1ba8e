#include "servo/homing.h"

#include "core/station.h"
#include "servo/chip.h"
#include "servo/faults.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"

#include <string>

namespace quorlan {

namespace {

const char* phaseText(HomePhase phase) { return phase == HomeApproach ? "approach." : "backoff."; }

// Smooth stop at the acceleration loaded for the approach.
constexpr int kSmoothStop = 0;
// The chip settles on the switch before the backoff move is measured from there, s.
constexpr double kSettleOnSwitch = 0.15;
// The creep back off the switch runs at this fraction of the approach speed.
constexpr double kCreepDivisor = 20.0;

} // namespace

bool waitHomeSwitch(Station& st, int axis, HomePhase phase)
{
    int status = 0;
    bool faultReported = false;
    for (;;) {
        if (!st.servo.demoMode && !operationStop(st).requested()) {
            status = readChipStatus(st, axis);
            // One report per wait: the fault bits stay set while the wait goes on, and each
            // report would open the re-enable question again.
            if ((status & kStatusFaultMask) && !faultReported) {
                reportAxisError(st, axis, status);
                st.ui.message("Error: Axis" + signedText(axis + 1) + ", status" + signedText(status) +
                              " during homeswitch " + phaseText(phase));
                faultReported = true;
            }
        }
        letEventsIn(st);
        if (operationStop(st).requested())
            return false;
        // Normally closed switch: the input reads 0 while the axis is on it.
        if (homeSwitchClosed(st, axis) == (phase == HomeBackoff))
            return !faultReported;
        if (status & kStatusTrajectoryComplete)
            break;
    }
    st.ui.message("Error: Axis" + signedText(axis + 1) + ", end of trajectory during homeswitch " +
                  phaseText(phase));
    return false;
}

namespace {

// The moves of a homing from where the axis stands off its switch; false at the first failure.
bool homingMoves(Station& st, int axis, double acceleration, double speed, double backoff)
{
    const double approach = backoff > 0 ? -speed : speed;
    runVelocityWithAccel(st, axis, acceleration, approach);
    const bool reached = waitHomeSwitch(st, axis, HomeApproach);
    stopAxis(st, axis, kSmoothStop);
    if (!reached || !waitAxisDone(st, axis))
        return false;
    runVelocityWithAccel(st, axis, acceleration / 2, -approach / kCreepDivisor);
    const bool left = waitHomeSwitch(st, axis, HomeBackoff);
    stopAxis(st, axis, kSmoothStop);
    if (!left)
        return false;
    const bool stopped = waitAxisDone(st, axis);
    sleepShowing(st, kSettleOnSwitch);
    return stopped && moveRelativeAndWait(st, axis, acceleration / 2, speed, backoff);
}

} // namespace

bool homeAxis(Station& st, int axis, double acceleration, double speed, double backoff)
{
    const AxisSettings& a = st.axes.at(static_cast<size_t>(axis));
    if (a.scale == 0 || st.servo.demoMode)
        return true;
    if (!homeSwitchClosed(st, axis)) {
        // Already on the switch, or the switch is broken: moving now would find nothing.
        st.ui.message("Axis" + signedText(axis + 1) + "(" + a.letter + "-axis) home switch is open.");
        return false;
    }
    const bool homed = homingMoves(st, axis, acceleration, speed, backoff);
    const auto i = static_cast<size_t>(axis);
    st.pos.originOffset[i] = commandedPosition(st, axis);
    st.pos.targetPosition[i] = 0;
    // The axis stands the backoff away from where its switch opens (it closed again within a
    // count or two of that at the creep speed).
    if (homed && i < st.pos.switchAt.size())
        st.pos.switchAt[i] = st.pos.originOffset[i] - backoff;
    return homed;
}

} // namespace quorlan
