#include "sim/motion_chip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorlan::sim {

namespace {

// The filter's sum is divided by this to give the drive, then limited to the 8-bit sign-magnitude
// output of -127..127. The part takes a higher slice of its sum; with that slice the factory gains
// would need a very stiff motor model. The structure (kp, ki with its limit il, kd over the
// derivative interval) is the part's; the scaling is ours, chosen with the motor models of
// SimConfig so that the factory gains give a tight, well damped loop.
constexpr int kDriveDivisor = 32;
// The integral term is ki x sum / 256, its magnitude limited to il x 16.
constexpr int kIntegralDivisor = 256;
constexpr int kIntegralLimitScale = 16;

constexpr long long kOne = 65536; // 1.0 in the chip's 16-bit fractions
constexpr long long kWrapLimit = 1LL << 30;

int word(const std::array<uint8_t, 16>& b, int at) { return (b[at] << 8) | b[at + 1]; }

long long signedLong(const std::array<uint8_t, 16>& b, int at)
{
    uint32_t v = (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
    return static_cast<int32_t>(v);
}

int popcount(int v)
{
    int n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

long long integralSumLimit(const auto& f)
{
    return f.ki == 0 ? 0 : static_cast<long long>(f.il) * kIntegralLimitScale * kIntegralDivisor / f.ki;
}

} // namespace

MotionChip::MotionChip(ChipTiming timing) : timing_(timing)
{
    doReset(-1.0); // power-on reset
    resetUntil_ = -1.0;
}

bool MotionChip::deaf(double t) const { return fault_ != ChipFault::None || t < resetUntil_ || busy(t); }

void MotionChip::writeCommand(double t, int byte)
{
    if (deaf(t))
        return;
    startCommand(t, byte & 0xFF);
}

void MotionChip::writeData(double t, int byte)
{
    if (deaf(t))
        return;
    if (phase_ != Phase::Writing) { // a write where a read (or nothing) was due
        setFlag(status::CommandError);
        phase_ = Phase::Idle;
        return;
    }
    in_[inCount_++] = static_cast<uint8_t>(byte);
    if (inCount_ % 2 == 0)
        busyUntil_ = t + timing_.busyTime;
    if (inCount_ == 2) { // the control word says how much follows
        int control = word(in_, 0);
        if (command_ == cmd::LFIL)
            inExpected_ = 2 + 2 * popcount(control & 0x0F);
        else if (command_ == cmd::LTRJ)
            inExpected_ = 2 + 4 * popcount(control & 0x2A);
    }
    if (inCount_ >= inExpected_) {
        phase_ = Phase::Idle;
        execute(t);
    }
}

int MotionChip::readData(double t)
{
    if (fault_ != ChipFault::None || t < resetUntil_)
        return 0;
    if (busy(t)) // the buffer as it stands; nothing moves on
        return outIndex_ < outCount_ ? out_[outIndex_] : 0;
    if (phase_ != Phase::Reading) { // a read where a write (or nothing) was due
        setFlag(status::CommandError);
        phase_ = Phase::Idle;
        return 0;
    }
    int b = out_[outIndex_++];
    if (outIndex_ % 2 == 0)
        busyUntil_ = t + timing_.busyTime;
    if (outIndex_ >= outCount_)
        phase_ = Phase::Idle;
    return b;
}

void MotionChip::setReadout(long long value, int bytes)
{
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < bytes; ++i)
        out_[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
    outCount_ = bytes;
    outIndex_ = 0;
    phase_ = Phase::Reading;
}

void MotionChip::startCommand(double t, int code)
{
    command_ = code;
    phase_ = Phase::Idle;
    inCount_ = 0;
    outCount_ = outIndex_ = 0;
    busyUntil_ = t + timing_.busyTime;
    fresh_ = true;
    switch (code) {
    case cmd::RESET:
        doReset(t);
        break;
    case cmd::STT:
        start();
        break;
    case cmd::DFH: { // the real position becomes 0; the error stays what it was
        long long shift = realCounts();
        origin_ += shift;
        pos_ -= shift * kOne;
        target_ -= shift * kOne;
        break;
    }
    case cmd::SIP:
        indexArmed_ = true;
        break;
    case cmd::UDF:
        filter_ = loaded_;
        break;
    case cmd::PORT8:
    case cmd::PORT12:
        break;
    case cmd::RDDV:
        setReadout(vel_, 4);
        break;
    case cmd::RDDP:
        setReadout(desiredCounts(), 4);
        break;
    case cmd::RDIP:
        setReadout(indexPosition_, 4);
        break;
    case cmd::RDRP:
        setReadout(realCounts(), 4);
        break;
    case cmd::RDRV:
        setReadout(realVel_, 2);
        break;
    case cmd::RDSIGS: {
        int sigs = (flags_ & 0xFE) | (indexArmed_ ? 0x01 : 0) | 0x100 // 8-bit output
                   | (stopError_ >= 0 ? 0x200 : 0) | (mode_ == Mode::Hold ? 0x400 : 0)
                   | (mode_ == Mode::Velocity ? 0x800 : 0) | (forward_ ? 0x1000 : 0)
                   | ((flags_ & mask_ & 0x7E) ? 0x8000 : 0);
        setReadout(sigs, 2);
        break;
    }
    case cmd::RDSUM:
        setReadout(sum_, 2);
        break;
    case cmd::LPES:
    case cmd::LPEI:
    case cmd::MSKI:
    case cmd::RSTI:
    case cmd::LFIL:
    case cmd::LTRJ:
        phase_ = Phase::Writing;
        inExpected_ = 2;
        break;
    case cmd::SBPA:
    case cmd::SBPR:
        phase_ = Phase::Writing;
        inExpected_ = 4;
        break;
    default:
        setFlag(status::CommandError);
        break;
    }
}

void MotionChip::execute(double)
{
    fresh_ = true;
    int w = word(in_, 0);
    switch (command_) {
    case cmd::LPES:
        stopError_ = std::min(w, 0x7FFF);
        break;
    case cmd::LPEI:
        errorInterrupt_ = std::min(w, 0x7FFF);
        break;
    case cmd::MSKI:
        mask_ = w;
        break;
    case cmd::RSTI: // each 0 in bits 1-6 clears that flag; motor off is not a flag
        flags_ &= (w & 0x7E) | status::MotorOff;
        if (breakpointHeld_)
            flags_ |= status::Breakpoint;
        break;
    case cmd::LFIL: {
        loaded_.ds = (w >> 8) & 0xFF;
        int at = 2;
        int* coeff[4] = {&loaded_.kp, &loaded_.ki, &loaded_.kd, &loaded_.il};
        for (int bit = 3; bit >= 0; --bit) {
            if (w & (1 << bit)) {
                *coeff[3 - bit] = word(in_, at);
                at += 2;
            }
        }
        break;
    }
    case cmd::LTRJ: {
        buffer_.control = w;
        int at = 2;
        if (w & 0x20) {
            buffer_.accel = signedLong(in_, at);
            at += 4;
        }
        if (w & 0x08) {
            buffer_.velocity = signedLong(in_, at);
            at += 4;
        }
        if (w & 0x02)
            buffer_.position = signedLong(in_, at);
        break;
    }
    case cmd::SBPA:
    case cmd::SBPR:
        breakpoint_ = signedLong(in_, 0) + (command_ == cmd::SBPR ? target_ / kOne : 0);
        breakpointArmed_ = true;
        breakpointHeld_ = false;
        break;
    default:
        break;
    }
}

void MotionChip::doReset(double t)
{
    resetUntil_ = t + timing_.resetTime;
    phase_ = Phase::Idle;
    flags_ = timing_.resetStatus & 0xFE;
    mask_ = 0;
    stopError_ = errorInterrupt_ = -1;
    breakpointArmed_ = false;
    breakpointHeld_ = timing_.resetStatus & status::Breakpoint;
    indexArmed_ = false;
    loaded_ = filter_ = Filter{};
    sum_ = 0;
    lastError_ = derivError_ = derivPrev_ = derivCount_ = 0;
    drive_ = 0;
    buffer_ = Trajectory{};
    mode_ = Mode::Hold;
    forward_ = true;
    origin_ = encoder_;
    pos_ = vel_ = acc_ = vmax_ = target_ = 0;
    motorOff_ = true;
}

void MotionChip::start()
{
    int c = buffer_.control;
    if ((c & 0x20) && mode_ == Mode::Position && vel_ != 0) { // no new acceleration on the move
        setFlag(status::CommandError);
        return;
    }
    buffer_.control &= ~0x0700; // stops and motor off act once
    if (c & 0x100) {
        motorOff_ = true;
        mode_ = Mode::Hold;
        vel_ = 0;
        drive_ = 0;
        setFlag(status::MotorOff | status::TrajectoryComplete);
        return;
    }
    if (motorOff_) { // the loop closes where the motor stands
        motorOff_ = false;
        flags_ &= ~status::MotorOff;
        sum_ = 0;
        lastError_ = derivError_ = derivPrev_ = static_cast<int>(desiredCounts() - realCounts());
        derivCount_ = 0;
    }
    if (c & 0x200) { // abruptly: the profile stops where it is
        vel_ = 0;
        target_ = pos_;
        mode_ = Mode::Hold;
        setFlag(status::TrajectoryComplete);
        return;
    }
    if (c & 0x400) {
        mode_ = Mode::Stopping;
        return;
    }
    if (c & 0x20)
        acc_ = (c & 0x10) ? acc_ + buffer_.accel : buffer_.accel;
    if (c & 0x08)
        vmax_ = (c & 0x04) ? vmax_ + buffer_.velocity : buffer_.velocity;
    acc_ = std::max(acc_, 0LL);
    vmax_ = std::max(vmax_, 0LL);
    // The loaded values are taken over once: a later STT without a new LTRJ runs the same
    // trajectory again (same limits, same target, same mode) and does not add a relative
    // position a second time.
    buffer_.control &= ~0x3F;
    if (c & 0x800) {
        mode_ = Mode::Velocity;
        forward_ = c & 0x1000;
        return;
    }
    mode_ = Mode::Position;
    if (c & 0x02)
        target_ = ((c & 0x01) ? desiredCounts() + buffer_.position : buffer_.position) * kOne;
}

long long MotionChip::desiredCounts() const { return pos_ >> 16; }

void MotionChip::stepTrajectory()
{
    auto approach = [](long long v, long long goal, long long step) {
        return v < goal ? std::min(v + step, goal) : std::max(v - step, goal);
    };
    switch (mode_) {
    case Mode::Hold:
        vel_ = 0;
        return;
    case Mode::Velocity:
        vel_ = approach(vel_, forward_ ? vmax_ : -vmax_, acc_);
        pos_ += vel_;
        return;
    case Mode::Stopping:
        vel_ = approach(vel_, 0, acc_);
        pos_ += vel_;
        if (vel_ == 0) {
            target_ = pos_;
            mode_ = Mode::Hold;
            setFlag(status::TrajectoryComplete);
        }
        return;
    case Mode::Position:
        break;
    }
    long long d = target_ - pos_;
    if (d == 0 && vel_ == 0) {
        mode_ = Mode::Hold;
        setFlag(status::TrajectoryComplete);
        return;
    }
    // Speed towards the target: never above the limit, never more than the acceleration away from
    // the speed of the last sample, and low enough to stop on the target at that acceleration.
    int dir = d > 0 ? 1 : d < 0 ? -1 : (vel_ > 0 ? 1 : -1);
    long long dist = std::llabs(d);
    long long s = vel_ * dir;
    long long brake = static_cast<long long>(std::sqrt(2.0 * double(acc_) * double(dist)));
    long long limit = std::min(vmax_, brake);
    long long next = std::clamp(limit, s - acc_, s + acc_);
    if (dist <= next && s - acc_ <= limit) {
        pos_ = target_;
        vel_ = 0;
        mode_ = Mode::Hold;
        setFlag(status::TrajectoryComplete);
        return;
    }
    vel_ = dir * next;
    pos_ += vel_;
}

int MotionChip::sample(long long encoder, const long long* indexAt)
{
    realVel_ = encoder - encoder_;
    encoder_ = encoder;
    fresh_ = false;
    if (indexAt && indexArmed_) {
        indexPosition_ = *indexAt - origin_;
        indexArmed_ = false;
        setFlag(status::IndexPulse);
    }
    if (motorOff_) { // no loop: the desired position follows the motor
        pos_ = target_ = realCounts() * kOne;
        vel_ = 0;
        drive_ = 0;
        return 0;
    }
    long long before = desiredCounts();
    stepTrajectory();
    long long desired = desiredCounts();
    if (desired < -kWrapLimit || desired >= kWrapLimit || realCounts() < -kWrapLimit || realCounts() >= kWrapLimit)
        setFlag(status::Wraparound);
    if (breakpointArmed_ && (before - breakpoint_) * (desired - breakpoint_) <= 0 && before != desired) {
        breakpointArmed_ = false;
        setFlag(status::Breakpoint);
    }

    int e = static_cast<int>(std::clamp(desired - realCounts(), -32767LL, 32767LL));
    if (stopError_ >= 0 && std::abs(e) > stopError_) {
        motorOff_ = true;
        mode_ = Mode::Hold;
        vel_ = 0;
        drive_ = 0;
        setFlag(status::PositionError | status::MotorOff | status::TrajectoryComplete);
        return 0;
    }
    if (errorInterrupt_ >= 0 && std::abs(e) > errorInterrupt_)
        setFlag(status::PositionError);

    if (filter_.ki == 0) {
        sum_ = 0;
    } else {
        long long lim = integralSumLimit(filter_);
        sum_ = std::clamp(sum_ + e, -lim, lim);
    }
    if (++derivCount_ > filter_.ds) {
        derivPrev_ = derivError_;
        derivError_ = e;
        derivCount_ = 0;
    }
    long long u = static_cast<long long>(filter_.kp) * e + filter_.ki * sum_ / kIntegralDivisor
                  + static_cast<long long>(filter_.kd) * (derivError_ - derivPrev_);
    lastError_ = e;
    drive_ = static_cast<int>(std::clamp(u / kDriveDivisor, -127LL, 127LL));
    return drive_;
}

bool MotionChip::quiescent() const
{
    if (fresh_)
        return false;
    if (motorOff_) // once the desired position has caught up with the motor
        return pos_ == realCounts() * kOne && target_ == pos_ && vel_ == 0;
    bool still = mode_ == Mode::Hold || (mode_ == Mode::Velocity && vmax_ == 0); // zero speed asked
    if (!still || vel_ != 0)
        return false;
    int e = lastError_;
    if (derivError_ != e || derivPrev_ != e)
        return false;
    if (filter_.ki != 0 && e != 0) {
        long long lim = integralSumLimit(filter_);
        if (!(e > 0 ? sum_ >= lim : sum_ <= -lim))
            return false;
    }
    if (errorInterrupt_ >= 0 && std::abs(e) > errorInterrupt_ && !(flags_ & status::PositionError))
        return false;
    return true;
}

ChipState MotionChip::state(double t) const
{
    ChipState s;
    s.status = readStatus(t);
    s.desiredPosition = desiredCounts();
    s.realPosition = realCounts();
    s.indexPosition = indexPosition_;
    s.desiredVelocity = vel_;
    s.targetPosition = target_ / kOne;
    s.kp = filter_.kp;
    s.ki = filter_.ki;
    s.kd = filter_.kd;
    s.il = filter_.il;
    s.derivativeInterval = filter_.ds;
    s.stopError = stopError_;
    s.errorInterrupt = errorInterrupt_;
    s.interruptMask = mask_;
    s.velocityMode = mode_ == Mode::Velocity;
    s.moving = mode_ != Mode::Hold;
    s.indexArmed = indexArmed_;
    s.drive = drive_;
    return s;
}

} // namespace quorlan::sim
