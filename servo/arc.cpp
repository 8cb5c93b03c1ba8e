#include "servo/arc.h"

#include "core/numbers.h"
#include "core/station.h"
#include "servo/chip.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/travel.h"

#include <algorithm>
#include <cmath>

namespace quorlan {

namespace {

// Interval timer: counter 0 divides the card's clock by 50 and feeds counter 1, which divides by
// 250; counter 1's output then changes every 3.4 ms.
constexpr int kCounter0Mode3 = 0x16;  // counter 0, low byte only, square wave, binary
constexpr int kCounter1Mode3 = 0x56;  // counter 1, the same
constexpr int kCounter0Divisor = 50;
constexpr int kCounter1Divisor = 250;
constexpr int kReadBackCounter1 = 0xE4; // latch counter 1's status; bit 7 is its output
constexpr int kTimerOutputBit = 0x80;

constexpr int kTrajPositionOnly = 0x0002; // absolute position; the limits loaded before stay
// The chips may run ahead of the path by this factor, so that each carries its axis to each new
// point within the tick.
constexpr double kChipLimitFactor = 4;

void programTimer(Station& st)
{
    writeRegister(st, kTimerControl, kCounter0Mode3);
    writeRegister(st, kTimerCounter0, kCounter0Divisor);
    writeRegister(st, kTimerControl, kCounter1Mode3);
    writeRegister(st, kTimerCounter1, kCounter1Divisor);
}

// Polls the timer until its output differs from `tickState`; returns the new output bit, or -1
// when it has not changed for kTimerStoppedAfter.
int waitTick(Station& st, int tickState)
{
    const double start = st.clock.now();
    for (;;) {
        writeRegister(st, kTimerControl, kReadBackCounter1);
        const int bit = (readRegister(st, kTimerCounter1) & kTimerOutputBit) ? 1 : 0;
        if (bit != tickState)
            return bit;
        if (std::fabs(st.clock.now() - start) > kTimerStoppedAfter)
            return -1;
    }
}

// Loads both targets, then starts both chips, so that the axes set off as close together as the
// card allows.
void sendPoint(Station& st, int first, int second, std::int32_t target1, std::int32_t target2)
{
    waitNotBusy(st, chipCommandRegister(first));
    waitNotBusy(st, chipCommandRegister(first));
    for (auto [chip, target] : {std::pair{first, target1}, std::pair{second, target2}}) {
        sendCommand(st, chip, kCmdLoadTrajectory);
        writeWord(st, chip, kTrajPositionOnly);
        writeDataLong(st, chip, target);
        waitNotBusy(st, chipCommandRegister(chip));
    }
    for (int chip : {first, second}) {
        sendCommand(st, chip, kCmdStart);
        waitNotBusy(st, chipCommandRegister(chip));
    }
}

} // namespace

double angleOf(double y, double x)
{
    if (x > 0)
        return std::atan(y / x);
    if (x < 0)
        return std::atan(y / x) + kPi;
    return y > 0 ? kPi / 2 : 3 * kPi / 2;
}

ArcSweep arcSweep(double start1, double start2, double centre1, double centre2, double end1,
                  double end2, int direction)
{
    ArcSweep sweep;
    sweep.start = direction * angleOf(start2 - centre2, start1 - centre1);
    sweep.end = direction * angleOf(end2 - centre2, end1 - centre1);
    if (sweep.start <= 0)
        sweep.start += 2 * kPi;
    while (sweep.end <= sweep.start)
        sweep.end += 2 * kPi;
    return sweep;
}

ArcBox arcBox(double start1, double start2, double centre1, double centre2, double end1,
              double end2, int direction)
{
    const double radius = std::hypot(start1 - centre1, start2 - centre2);
    const ArcSweep sweep = arcSweep(start1, start2, centre1, centre2, end1, end2, direction);
    ArcBox box{start1, start1, start2, start2};
    auto add = [&](double angle) {
        const double p1 = centre1 + radius * std::cos(direction * angle);
        const double p2 = centre2 + radius * std::sin(direction * angle);
        box.low1 = std::min(box.low1, p1);
        box.high1 = std::max(box.high1, p1);
        box.low2 = std::min(box.low2, p2);
        box.high2 = std::max(box.high2, p2);
    };
    add(sweep.end);
    for (double q = std::ceil(sweep.start / (kPi / 2)) * (kPi / 2); q < sweep.end; q += kPi / 2)
        add(q);
    return box;
}

ArcProfile arcProfile(double radius, double start, double end, double accel, double speed)
{
    ArcProfile p;
    p.radius = radius;
    p.start = start;
    p.end = end;
    p.accel = accel;
    p.speed = speed;
    const double rampAngle = speed * speed / (2 * accel * radius);
    if (rampAngle < (end - start) / 2) {
        p.accelTime = speed / accel;
        p.cruiseEnd = radius * (end - start) / speed;
        p.total = p.accelTime + p.cruiseEnd;
    } else {
        p.triangle = true;
        const double middle = (start + end) / 2;
        p.accelTime = std::sqrt(2 * radius * (middle - start) / accel);
        p.cruiseEnd = p.accelTime;
        p.speed = accel * p.accelTime;
        p.total = 2 * p.accelTime;
    }
    return p;
}

double ArcProfile::angleAt(double time) const
{
    const double rampAngle = speed * speed / (2 * accel * radius);
    if (time <= accelTime)
        return start + accel * time * time / (2 * radius);
    if (!triangle && time < cruiseEnd)
        return start + rampAngle + speed * (time - accelTime) / radius;
    const double s = time - cruiseEnd;
    const double decelStart = triangle ? (start + end) / 2 : end - rampAngle;
    return decelStart + speed * s / radius - accel * s * s / (2 * radius);
}

void arcMove(Station& st, double acceleration, double speed, int firstAxis, int secondAxis,
             double start1, double start2, double centre1, double centre2, double end1, double end2,
             int direction)
{
    const double scale1 = st.axes.at(static_cast<size_t>(firstAxis)).scale;
    const double scale2 = st.axes.at(static_cast<size_t>(secondAxis)).scale;
    if (scale1 == 0 || scale2 == 0)
        return;
    const double radius = std::hypot(start1 - centre1, start2 - centre2);
    // The profile divides by all three; such an arc has no path to step along.
    if (!(radius > 0) || !(acceleration > 0) || !(speed > 0))
        return;
    letEventsIn(st);
    programTimer(st);
    const bool demo = st.servo.demoMode;
    if (!demo) {
        for (int axis : {firstAxis, secondAxis})
            moveAbsolute(st, axis, kChipLimitFactor * acceleration, kChipLimitFactor * speed,
                         commandedPosition(st, axis));
    }

    const ArcSweep sweep = arcSweep(start1, start2, centre1, centre2, end1, end2, direction);
    const ArcProfile profile = arcProfile(radius, sweep.start, sweep.end, acceleration, speed);

    const double step = demo ? kArcDemoStep : kArcTick;
    double time = 0;
    int tickState = 0;
    while (!operationStop(st).requested() && time <= profile.total) {
        time += step;
        const double angle = direction * profile.angleAt(time);
        if (!demo) {
            const int bit = waitTick(st, tickState);
            if (bit < 0) {
                // Without ticks the stepping would wait for ever: stop the run where the axes are.
                operationStop(st).request();
                st.ui.message("The servo card's interval timer has stopped.", Buttons::Ok,
                              Icon::Warning);
                return;
            }
            tickState = bit;
            const double p1 = centre1 + radius * std::cos(angle);
            const double p2 = centre2 + radius * std::sin(angle);
            // The axes go on to the last point sent and stop there.
            if (!runMayMoveTo(st, firstAxis, p1) || !runMayMoveTo(st, secondAxis, p2))
                return;
            sendPoint(st, firstAxis, secondAxis, chipRound(p1 * scale1), chipRound(p2 * scale2));
        }
        letEventsIn(st);
    }
}

} // namespace quorlan
