#include "servo/motion.h"

#include "core/station.h"
#include "servo/chip.h"
#include "servo/faults.h"
#include "servo/registers.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace quorlan {

namespace {

const AxisSettings& axisOf(const Station& st, int axis)
{
    return st.axes.at(static_cast<size_t>(axis));
}

bool skipMove(const Station& st, int axis)
{
    return st.servo.demoMode || axisOf(st, axis).scale == 0;
}

// LTRJ with its control word and the loaded longs (acceleration, velocity, position).
void loadTrajectory(Station& st, int chip, int controlWord, std::initializer_list<std::int32_t> longs)
{
    sendCommand(st, chip, kCmdLoadTrajectory);
    writeWord(st, chip, controlWord);
    for (std::int32_t v : longs)
        writeDataLong(st, chip, v);
}

// Ties go to the higher index.
int dominantAxis(const std::array<double, 3>& d)
{
    const double x = std::fabs(d[0]), y = std::fabs(d[1]), z = std::fabs(d[2]);
    if (y >= x)
        return z >= y ? AxisZ : AxisY;
    return z >= x ? AxisZ : AxisX;
}

double pathLength(const std::array<double, 3>& d)
{
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

} // namespace

void startAxis(Station& st, int axis)
{
    if (skipMove(st, axis))
        return;
    sendCommand(st, axis, kCmdStart);
}

void loadAbsoluteMove(Station& st, int axis, double acceleration, double speed, double position)
{
    if (skipMove(st, axis))
        return;
    const AxisSettings& a = axisOf(st, axis);
    std::int32_t accel = chipCeil(std::fabs(a.accelFactor) * acceleration);
    const std::int32_t velocity = chipCeil(std::fabs(a.velocityFactor) * speed);
    if (accel > velocity)
        accel = velocity;
    clearChipFlags(st, axis);
    if (accel == 0 && velocity == 0)
        return;
    const std::int32_t counts = chipRound(a.scale * position);
    if (acceleration != 0)
        loadTrajectory(st, axis, kTrajAbsolute, {accel, velocity, counts});
    else
        loadTrajectory(st, axis, kTrajAbsoluteNoAccel, {velocity, counts});
}

void moveAbsolute(Station& st, int axis, double acceleration, double speed, double position)
{
    loadAbsoluteMove(st, axis, acceleration, speed, position);
    startAxis(st, axis);
}

void loadRelativeMove(Station& st, int axis, double acceleration, double speed, double distance)
{
    if (skipMove(st, axis))
        return;
    const AxisSettings& a = axisOf(st, axis);
    clearChipFlags(st, axis);
    loadTrajectory(st, axis, kTrajRelative,
                   {chipRound(std::fabs(a.accelFactor) * acceleration),
                    chipRound(std::fabs(a.velocityFactor) * speed), chipRound(a.scale * distance)});
}

void moveRelative(Station& st, int axis, double acceleration, double speed, double distance)
{
    loadRelativeMove(st, axis, acceleration, speed, distance);
    startAxis(st, axis);
}

bool moveRelativeAndWait(Station& st, int axis, double acceleration, double speed, double distance)
{
    moveRelative(st, axis, acceleration, speed, distance);
    return waitAxisDone(st, axis);
}

void runVelocity(Station& st, int axis, double speed)
{
    // Without a card there is no chip to wait for: its flags would be polled for nothing.
    if (st.servo.demoMode)
        return;
    clearChipFlags(st, axis);
    const double v = axisOf(st, axis).velocityFactor * speed;
    loadTrajectory(st, axis, v < 0 ? kTrajVelocityReverse : kTrajVelocityForward,
                   {chipRound(std::fabs(v))});
    startAxis(st, axis);
}

void runVelocityWithAccel(Station& st, int axis, double acceleration, double speed)
{
    if (skipMove(st, axis))
        return;
    const AxisSettings& a = axisOf(st, axis);
    clearChipFlags(st, axis);
    const double v = a.velocityFactor * speed;
    loadTrajectory(st, axis, v < 0 ? kTrajVelocityAccelReverse : kTrajVelocityAccelForward,
                   {chipRound(std::fabs(a.accelFactor) * acceleration), chipRound(std::fabs(v))});
    startAxis(st, axis);
}

void stopAxis(Station& st, int axis, int abrupt)
{
    loadTrajectory(st, axis, abrupt > 0 ? kTrajStopAbrupt : kTrajStopSmooth, {});
    startAxis(st, axis);
}

void stopTravelAxes(Station& st)
{
    for (int axis : {AxisZ, AxisY, AxisX})
        if (st.axes[static_cast<size_t>(axis)].scale != 0)
            stopAxis(st, axis, 1);
}

namespace {

// Tells a chip that has stopped answering from one that is only busy with a command: a chip is
// busy for microseconds, so one still busy after kChipAnswerLimit is reported (once). The clock
// is read only after many busy readings in a row, so the polls of a healthy chip read none.
class SilenceWatch {
public:
    explicit SilenceWatch(Station& st) : st_(st) {}
    // Notes a status read of `chip`; true when the chip is (now) known not to answer.
    bool silent(int chip, int status)
    {
        const auto i = static_cast<size_t>(chip);
        if (st_.servo.chipSilent[i])
            return true;
        if (!(status & kStatusBusy)) {
            busyPolls_[i] = 0;
            return false;
        }
        constexpr long kPollsBeforeClock = 64;
        if (++busyPolls_[i] < kPollsBeforeClock)
            return false;
        if (busyPolls_[i] == kPollsBeforeClock)
            busySince_[i] = st_.clock.now();
        else if (st_.clock.now() - busySince_[i] > kChipAnswerLimit)
            reportChipSilent(st_, chip);
        return st_.servo.chipSilent[i];
    }

private:
    Station& st_;
    std::array<long, kAxisCount> busyPolls_{};
    std::array<double, kAxisCount> busySince_{};
};

} // namespace

bool waitAxisDone(Station& st, int axis)
{
    if (st.servo.demoMode)
        return true;
    waitSeconds(st, 0.003);
    bool fault = false;
    SilenceWatch watch(st);
    for (;;) {
        // The waited axis first: a fault that ends its trajectory (motor off also reads as
        // complete) is then still seen by the check below instead of passing for a finished move.
        const int status = axis < 0 ? kStatusTrajectoryComplete : readChipStatus(st, axis);
        // A chip that does not answer never completes its trajectory.
        if (axis >= 0 && watch.silent(axis, status))
            return false;
        for (int i = 0; i < kAxisCount && !operationStop(st).requested(); ++i) {
            if (axisOf(st, i).scale == 0)
                continue;
            const int chipStatus = readChipStatus(st, i);
            if (i != axis && watch.silent(i, chipStatus)) {
                fault = true;
                continue;
            }
            if (chipStatus & kStatusFaultMask) {
                reportAxisError(st, i, chipStatus);
                fault = true;
            }
        }
        letEventsIn(st);
        if (fault)
            return false;
        if (status & kStatusTrajectoryComplete)
            return true;
        // A stop of the operation (Halt, the window closed, a fault) ends the wait before its
        // next read: whoever stops the operation stops the axes, and a status that never says
        // complete cannot hold the station.
        if (operationStop(st).requested())
            return false;
    }
}

double commandedPosition(Station& st, int axis)
{
    const double scale = axisOf(st, axis).scale;
    if (st.servo.demoMode)
        return scale != 0 ? st.pos.startPosition.at(static_cast<size_t>(axis)) : 0.0;
    waitNotBusy(st, chipCommandRegister(axis));
    return scale != 0 ? readDataLong(st, axis, kCmdReadDesiredPosition) / scale : 0.0;
}

double actualPosition(Station& st, int axis)
{
    const double scale = axisOf(st, axis).scale;
    return scale != 0 ? readDataLong(st, axis, kCmdReadRealPosition) / scale : 0.0;
}

double followingErrorCounts(Station& st, int axis)
{
    const double real = readDataLong(st, axis, kCmdReadRealPosition);
    return real - readDataLong(st, axis, kCmdReadDesiredPosition);
}

std::int32_t readDesiredVelocity(Station& st, int axis)
{
    return readDataLong(st, axis, kCmdReadDesiredVelocity);
}

int loadLinearMove(Station& st, double acceleration, double speed, double x, double y, double z)
{
    const std::array<double, 3> target{x, y, z};
    std::array<double, 3> d{};
    for (int i = 0; i < 3; ++i)
        d[i] = axisOf(st, i).scale != 0 ? target[i] - commandedPosition(st, i) : 0.0;
    const int dominant = dominantAxis(d);
    const double length = pathLength(d);
    if (length == 0)
        return -1;
    for (int i = 0; i < 3; ++i) {
        // An axis with no distance gets zero words: it is not loaded, but still started, and a
        // start without a new load keeps the chip's target.
        const double share = std::fabs(d[i]) / length;
        loadAbsoluteMove(st, i, acceleration != 0 ? acceleration * share : 0.0, speed * share,
                         target[i]);
    }
    return dominant;
}

void startLinearMove(Station& st)
{
    // One after the other: the chips have no common start.
    for (int i = 0; i < 3; ++i)
        startAxis(st, i);
}

int linearMove(Station& st, double acceleration, double speed, double x, double y, double z)
{
    const int dominant = loadLinearMove(st, acceleration, speed, x, y, z);
    if (dominant >= 0)
        startLinearMove(st);
    return dominant;
}

// A fault found while waiting for X (reported at once, on whichever chip) ends the move: by then
// the outputs are off and the run is stopped or re-enabled with every chip holding where it
// stands. Waiting on for Z would last until Z's own position error, with its drive off, grew past
// the stop error: hours for a small share.
void waitCoordinated(Station& st)
{
    if (waitAxisDone(st, AxisX))
        static_cast<void>(waitAxisDone(st, AxisZ)); // a fault is reported there, and stops the run
}

void linearMoveAndWait(Station& st, double acceleration, double speed, double x, double y, double z)
{
    linearMove(st, acceleration, speed, x, y, z);
    waitCoordinated(st);
}

int relativeLinearMove(Station& st, double acceleration, double speed, double dx, double dy,
                       double dz)
{
    const std::array<double, 3> d{dx, dy, dz};
    const int dominant = dominantAxis(d);
    const double length = pathLength(d);
    if (length == 0)
        return dominant;
    for (int i = 0; i < 3; ++i) {
        if (d[i] != 0) {
            const double share = std::fabs(d[i]) / length;
            loadRelativeMove(st, i, acceleration * share, speed * share, d[i]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (d[i] != 0)
            startAxis(st, i);
    }
    return dominant;
}

void relativeLinearMoveAndWait(Station& st, double acceleration, double speed, double dx,
                               double dy, double dz)
{
    relativeLinearMove(st, acceleration, speed, dx, dy, dz);
    waitCoordinated(st);
}

} // namespace quorlan
