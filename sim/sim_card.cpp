/*
 * Runs a sample-by-sample model of the servo card and the lathe behind it, driven by the clock
 * each accessor reads through advance(). catchUp() steps whole samples. stepSample() runs
 * stepAxis() on each axis not resting: it turns the chip's last drive into acceleration against
 * friction, integrates the load, reports an index crossing, and feeds the floored encoder count
 * back through MotionChip::sample(). Register reads and writes go to the chips, the timer or the
 * input logic. Anything that can set a load moving clears the cached resting flags, so the
 * idle-skip in catchUp() never jumps over motion.
 */
#include "sim/sim_card.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorlan::sim {

namespace {

constexpr double kInch = 40640; // counts per inch on X and Z

int sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// std::floor for the counts of a sample, without the library call it compiles to here: the
// model computes it a few times a sample, every sample.
long long floorCount(double v)
{
    const auto i = static_cast<long long>(v);
    // Truncation rounds toward zero, so negatives need one less: v = -2.5 casts to -2, and -2.0 >
    // -2.5 gives -3; v = 2.5 gives 2.
    return i - (static_cast<double>(i) > v ? 1 : 0);
}

} // namespace

AxisTravel travelOf(const AxisConfig& axis, double countsPerUnit)
{
    // Both ends are measured from the home switch; min and max keep the order right if
    // countsPerUnit is negative. X: (-6 x 40640 - 0) / 40640 = -6 and 0.5, so travel -6..0.5.
    const double a = (axis.minCounts - axis.homeSwitchAt) / countsPerUnit;
    const double b = (axis.maxCounts - axis.homeSwitchAt) / countsPerUnit;
    return {std::min(a, b), std::max(a, b)};
}

std::array<AxisConfig, kChips> SimConfig::latheAxes()
{
    // X and Z: a 1.5 g slide (400 in/s^2 at full drive), Coulomb friction of about 1.5 drive
    // levels. With the factory gains the loop's natural frequency is near 700 rad/s, damping about
    // 0.6: some 5 counts of following error at 150 in/min and 20 in/s^2.
    AxisConfig x;
    x.countsPerUnit = kInch;
    x.start = -1.0 * kInch;
    x.minCounts = -6.0 * kInch;
    x.maxCounts = 0.5 * kInch;
    x.overtravel = 0.1 * kInch;
    x.homeSwitchAt = 0;
    x.braked = true;

    // Z copies X, so it shares maxCounts, overtravel, the brake and the default friction; only its
    // start and lower stop differ.
    AxisConfig z = x;
    z.start = -4.0 * kInch;
    z.minCounts = -16.0 * kInch;

    AxisConfig y; // the chip is there, the motor is not
    y.motor = false;
    y.endStops = false;
    y.homeSwitch = false;

    // The spindle: low factory gains (kFactorySpindleGains), so a strong drive per level; its
    // friction holds it still inside the filter's dead band. One index pulse a revolution.
    AxisConfig s;
    s.countsPerUnit = 4000;
    s.endStops = false;
    s.homeSwitch = false;
    s.indexEvery = 4000;
    s.indexAt = 0;
    s.accelPerLevel = 1.6e6;
    s.viscous = 40;
    s.coulomb = 1e5;
    s.spindle = true;
    return {x, y, z, s};
}

SimCard::SimCard(Clock& clock, SimConfig config)
    : clock_(clock),
      cfg_(config),
      origin_(clock.now()),
      chips_{MotionChip(cfg_.chip), MotionChip(cfg_.chip), MotionChip(cfg_.chip), MotionChip(cfg_.chip)},
      timer_(cfg_.timerClockHz, cfg_.timerPlainReadIsStatus),
      inputs13_(cfg_.generalInputs13 & 0xFF),
      inputs15_(cfg_.generalInputs15 & 0xFF)
{
    for (int n = 0; n < kChips; ++n) {
        axis_[n].pos = cfg_.axes[n].start;
        axis_[n].history.fill(axis_[n].pos);
        // Moving the chip's encoder and home together leaves the chip reading position 0 at power
        // on, wherever the axis starts: X at -1 in shifts both by -40640.
        chips_[n].shiftEncoder(static_cast<long long>(std::floor(axis_[n].pos)));
    }
}

double SimCard::modelTime() const { return origin_ + double(samples_) * cfg_.samplePeriod; }

void SimCard::catchUp()
{
    // target is the count of whole sample periods since sample 0; samples are computed up to it,
    // never past the clock.
    long long target = floorCount((now_ - origin_) / cfg_.samplePeriod);
    while (samples_ < target) {
        // With skipIdle false this stays false, and every sample is computed.
        bool allResting = cfg_.skipIdle;
        for (const Axis& a : axis_)
            allResting = allResting && a.resting;
        if (allResting) { // nothing can change until the host or a fault does something
            skipSamples(target);
            break;
        }
        stepSample();
    }
    // Accesses before this time find nothing new to compute, which is what lets advance() return
    // at once.
    nextSampleAt_ = origin_ + double(samples_ + 1) * cfg_.samplePeriod;
}

void SimCard::skipSamples(long long target)
{
    // Only the last 64 ring slots can be read, and meanVelocity uses the slots of samples_ and
    // samples_ - 63, so writing from target - 63 on is enough.
    long long from = std::max(samples_ + 1, target - kMeanSamples);
    for (Axis& a : axis_)
        for (long long k = from; k <= target; ++k)
            a.history[k % 64] = a.pos;
    samples_ = target;
}

void SimCard::stepSample()
{
    ++samples_;
    for (int n = 0; n < kChips; ++n) {
        Axis& a = axis_[n];
        if (!a.resting) {
            stepAxis(n);
            // A resting axis is not re-examined here; only wake() or a write to its chip's
            // registers sets it moving again.
            a.resting = cfg_.skipIdle && axisResting(n);
        }
        // History is written even for a resting axis so that meanVelocity decays to zero across
        // rests.
        a.history[samples_ % 64] = a.pos;
    }
    if (tracePos_ && samples_ % traceEvery_ == 0) {
        PositionSample s{modelTime(), {}};
        for (int n = 0; n < kChips; ++n) {
            s.counts[n] = axis_[n].pos;
            s.desired[n] = chips_[n].desiredInEncoderFrame();
        }
        posTrace_.push_back(s);
    }
}

bool SimCard::driven(int n) const
{
    const AxisConfig& c = cfg_.axes[n];
    // The spindle motor gets drive only while control bit 0x08 (spindle output) is set; every
    // motor needs power and no e-stop.
    return c.motor && power_ && !controllerDisabled_ && (!c.spindle || (control_ & 0x08));
}

bool SimCard::held(int n) const
{
    const AxisConfig& c = cfg_.axes[n];
    // A braked axis is held unless control bit 0x04 releases the brake.
    return !c.motor || axis_[n].blocked || (c.braked && !(control_ & 0x04));
}

void SimCard::stepAxis(int n)
{
    const AxisConfig& c = cfg_.axes[n];
    Axis& a = axis_[n];
    const double T = cfg_.samplePeriod;
    double before = a.pos;
    if (held(n)) {
        a.vel = 0;
    } else {
        double drive = driven(n) ? chips_[n].drive() * c.accelPerLevel : 0.0;
        double acc;
        if (a.vel == 0)
            acc = std::fabs(drive) <= c.coulomb ? 0.0 : drive - sign(drive) * c.coulomb;
        else
            acc = drive - c.viscous * a.vel - sign(a.vel) * c.coulomb;
        double v = a.vel + acc * T;
        // If a step would reverse the velocity while the drive cannot overcome friction, the load
        // stops at zero instead of oscillating.
        if (a.vel != 0 && sign(v) != sign(a.vel) && std::fabs(drive) <= c.coulomb)
            v = 0; // friction stops the load; it does not push it back
        // Trapezoidal rule: position advances by the mean of old and new velocity.
        a.pos += 0.5 * (a.vel + v) * T;
        a.vel = v;
        if (c.endStops && (a.pos > c.maxCounts || a.pos < c.minCounts)) {
            // Hitting a hard stop clamps the position and kills the velocity.
            a.pos = a.pos > c.maxCounts ? c.maxCounts : c.minCounts;
            a.vel = 0;
        }
    }
    long long idx = 0;
    const long long* index = nullptr;
    if (c.indexEvery > 0 && !a.indexMissing && a.pos != before) {
        // k0 and k1 number the index periods each position lies in; a change means a pulse was
        // crossed. Spindle, every 4000 from 0: 3990 -> 4010 gives k0 = 0, k1 = 1, idx = 4000; the
        // reverse move gives the same pulse through max(). Only one pulse is reported even if a
        // step crosses several.
        const auto k0 = static_cast<double>(floorCount((before - c.indexAt) / c.indexEvery));
        const auto k1 = static_cast<double>(floorCount((a.pos - c.indexAt) / c.indexEvery));
        if (k0 != k1) {
            idx = floorCount(c.indexAt + c.indexEvery * std::max(k0, k1));
            index = &idx;
        }
    }
    chips_[n].sample(floorCount(a.pos), index);
}

bool SimCard::axisResting(int n) const
{
    const Axis& a = axis_[n];
    if (!chips_[n].quiescent() || a.vel != 0)
        return false;
    if (held(n) || !driven(n))
        return true;
    // Driven and free, the axis rests only while its drive stays within Coulomb friction, matching
    // the stiction branch of stepAxis.
    return std::fabs(chips_[n].drive() * cfg_.axes[n].accelPerLevel) <= cfg_.axes[n].coulomb;
}

double SimCard::readSteadyUntil(int reg) const
{
    double until = nextSampleAt_;
    // Even registers 0..6 are chip status; 14 waits for the lock to engage; data and timer
    // registers answer now_; inputs 12, 13, 15 and 14 otherwise hold until the next sample.
    if (reg >= 0 && reg < 8 && !(reg & 1))
        until = std::min(until, chips_[reg / 2].statusSteadyUntil(now_));
    else if (reg == 14 && lockOnSince_ >= 0 && now_ < lockOnSince_ + cfg_.lockEngageTime)
        until = std::min(until, lockOnSince_ + cfg_.lockEngageTime);
    else if (reg < 12 || reg > 15)
        until = now_;
    return until;
}

int SimCard::peek(int reg, double t)
{
    // now_ never moves back, and the clock is not read, so a caller can ask about a time it has
    // not yet reached.
    now_ = std::max(now_, t);
    if (now_ >= nextSampleAt_)
        catchUp();
    if (reg >= 0 && reg < 8 && !(reg & 1))
        return chips_[reg / 2].readStatus(now_);
    return inputValue(reg);
}

int SimCard::read(int reg)
{
    advance();
    double t = now_;
    int v = 0xFF;
    if (reg >= 0 && reg < 8)
        v = (reg & 1) ? chips_[reg / 2].readData(t) : chips_[reg / 2].readStatus(t);
    else if (reg >= 8 && reg <= 11)
        v = timer_.read(t, reg - 8);
    else if (reg >= 12 && reg <= 15)
        v = inputValue(reg);
    if (traceRegs_)
        regTrace_.push_back({t, reg, v, false});
    return v;
}

void SimCard::write(int reg, int value)
{
    advance();
    double t = now_;
    value &= 0xFF;
    if (traceRegs_)
        regTrace_.push_back({t, reg, value, true});
    if (reg >= 0 && reg < 8) {
        MotionChip& chip = chips_[reg / 2];
        if (reg & 1)
            chip.writeData(t, value);
        else
            chip.writeCommand(t, value);
        // A chip access may start a motion, so that axis's cached rest is dropped.
        axis_[reg / 2].resting = false;
    } else if (reg >= 8 && reg <= 11) {
        timer_.write(t, reg - 8, value);
    } else if (reg == 14) {
        int before = control_;
        control_ = value;
        // Momentary and constant enable together pull the drives' contactor in; the constant
        // enable alone holds it; without it the contactor drops.
        if (!(value & 0x02))
            power_ = false;
        else if ((value & 0x01) && !controllerDisabled_)
            power_ = true;
        // The lock time is taken only on the rising edge of 0x40, so rewriting the register with
        // the bit set does not restart the engage delay.
        if (!(value & 0x40))
            lockOnSince_ = -1;
        else if (!(before & 0x40))
            lockOnSince_ = t;
        wake();
    }
}

int SimCard::inputRegister(int reg)
{
    advance();
    return inputValue(reg);
}

int SimCard::inputValue(int reg) const
{
    switch (reg) {
    case 12:
        return homeInputs();
    case 13:
        return inputs13_;
    case 14:
        return controlInputs(now_);
    case 15:
        return inputs15_;
    default:
        return 0xFF;
    }
}

// Home switches normally closed: 1 while the axis is away, 0 on the switch. The overtravel
// switches the same way: 1 inside the travel, 0 near an end stop.
int SimCard::homeInputs() const
{
    int v = 0;
    for (int n = 0; n < kChips; ++n) {
        const AxisConfig& c = cfg_.axes[n];
        const Axis& a = axis_[n];
        // With no switch, or below homeSwitchAt, the input reads closed; a switch fault forces it
        // either way.
        bool closed = !(c.homeSwitch && a.pos >= c.homeSwitchAt);
        if (a.switchFault != SwitchFault::None)
            closed = a.switchFault == SwitchFault::StuckClosed;
        bool inside = !(c.endStops && (a.pos >= c.maxCounts - c.overtravel || a.pos <= c.minCounts + c.overtravel));
        // Bits 0..3 are the home switches, bits 4..7 the overtravel inputs, one per chip.
        v |= (closed ? 1 << n : 0) | (inside ? 0x10 << n : 0);
    }
    return v;
}

int SimCard::controlInputs(double t) const
{
    // The lock reads engaged only after lockEngageTime with the solenoid on, and only while the
    // lock works and the shield is shut.
    bool locked = lockOnSince_ >= 0 && t - lockOnSince_ >= cfg_.lockEngageTime && !lockFails_ && !shieldOpen_;
    return (power_ ? 0 : 0x01)             // controller disabled
           | (shieldOpen_ ? 0x02 : 0)      // the shield's switch
           | (locked ? 0 : 0x04)           // shield not locked
           | ((control_ & 0x08) ? 0 : 0x08) // inverter stopped
           | ((control_ & 0x04) ? 0 : 0x20); // brake engaged
}

bool SimCard::shieldLocked()
{
    advance();
    return !(controlInputs(now_) & 0x04);
}

bool SimCard::timerOutput(int counter)
{
    advance();
    return timer_.output(now_, counter);
}

double SimCard::axisCounts(int axis)
{
    advance();
    return axis_.at(axis).pos;
}

double SimCard::axisPosition(int axis) { return axisCounts(axis) / cfg_.axes.at(axis).countsPerUnit; }

double SimCard::axisVelocity(int axis)
{
    advance();
    return axis_.at(axis).vel;
}

double SimCard::meanVelocity(int axis)
{
    advance();
    const Axis& a = axis_.at(axis);
    // (samples_ + 64 - 63) % 64 is the slot 63 samples back, so the mean spans 63 sample periods.
    double back = a.history[(samples_ + 64 - kMeanSamples) % 64];
    return (a.history[samples_ % 64] - back) / (kMeanSamples * cfg_.samplePeriod);
}

// Counts per second over counts per revolution, times 60: 2000 rpm is 2000 / 60 x 4000 = 133333
// counts/s.
double SimCard::spindleRpm() { return meanVelocity(3) / cfg_.axes[3].countsPerUnit * 60.0; }

void SimCard::setAxisCounts(int axis, double counts)
{
    advance();
    Axis& a = axis_.at(axis);
    long long before = static_cast<long long>(std::floor(a.pos));
    a.pos = counts;
    a.vel = 0;
    a.history.fill(counts);
    // Shifting by the floored difference keeps realCounts() in the chip unchanged, and the filled
    // history makes the mean velocity read 0.
    chips_[axis].shiftEncoder(static_cast<long long>(std::floor(counts)) - before);
    wake();
}

ChipState SimCard::chip(int n)
{
    advance();
    return chips_.at(n).state(now_);
}

void SimCard::setGeneralInputs(int reg, int value)
{
    if (reg == 13)
        inputs13_ = value & 0xFF;
    else if (reg == 15)
        inputs15_ = value & 0xFF;
    else
        throw std::invalid_argument("general inputs are registers 13 and 15");
}

void SimCard::setChipFault(int n, ChipFault f)
{
    advance();
    chips_.at(n).setFault(f);
    wake();
}

void SimCard::setAxisBlocked(int axis, bool blocked)
{
    advance();
    axis_.at(axis).blocked = blocked;
    wake();
}

void SimCard::setHomeSwitchFault(int axis, SwitchFault f) { axis_.at(axis).switchFault = f; }

void SimCard::setIndexMissing(int axis, bool missing) { axis_.at(axis).indexMissing = missing; }

void SimCard::setShieldOpen(bool open)
{
    advance();
    shieldOpen_ = open;
}

void SimCard::setDoorLockFails(bool fails)
{
    advance();
    lockFails_ = fails;
}

void SimCard::setControllerDisabled(bool disabled)
{
    advance();
    controllerDisabled_ = disabled;
    if (disabled)
        power_ = false;
    wake();
}

void SimCard::setTimerStopped(bool stopped)
{
    advance();
    timer_.setStopped(now_, stopped);
}

void SimCard::tracePositions(bool on, int everySamples)
{
    tracePos_ = on;
    // Values below 1 become 1, so the modulo in stepSample never divides by zero.
    traceEvery_ = everySamples < 1 ? 1 : everySamples;
}

void SimCard::clearTrace()
{
    regTrace_.clear();
    posTrace_.clear();
}

} // namespace quorlan::sim
