#pragma once

#include "core/chip_protocol.h"

#include <array>
#include <cstdint>

namespace quorlan::sim {

enum class ChipFault {
    None,
    BusyStuck, // the busy bit never clears; every write is ignored
    NoReset,   // the chip does not answer: status reads 00 for ever; every write is ignored
};

// Chip command codes.
namespace cmd {
inline constexpr int RESET = kCmdReset, STT = kCmdStart, DFH = kCmdDefineHome, SIP = kCmdSetIndex,
                     UDF = kCmdUpdateFilter, PORT8 = kCmdPort8, PORT12 = kCmdPort12,
                     RDDV = kCmdReadDesiredVelocity, RDDP = kCmdReadDesiredPosition,
                     RDIP = kCmdReadIndexPosition, RDRP = kCmdReadRealPosition,
                     RDRV = kCmdReadRealVelocity, RDSIGS = kCmdReadSignals,
                     RDSUM = kCmdReadIntegrationSum, LPES = kCmdStopError, LPEI = kCmdErrorInterrupt,
                     MSKI = kCmdMaskInterrupts, RSTI = kCmdResetFlags, LFIL = kCmdLoadFilter,
                     LTRJ = kCmdLoadTrajectory, SBPA = kCmdBreakpointAbsolute,
                     SBPR = kCmdBreakpointRelative;
}

// Status byte bits.
namespace status {
inline constexpr int Busy = kStatusBusy, CommandError = kStatusCommandError,
                     TrajectoryComplete = kStatusTrajectoryComplete, IndexPulse = kStatusIndexPulse,
                     Wraparound = kStatusWraparound, PositionError = kStatusPositionError,
                     Breakpoint = kStatusBreakpoint, MotorOff = kStatusMotorOff;
}

struct ChipTiming {
    double busyTime = 20e-6;  // busy after a command byte and after each data word, s
    double resetTime = 1e-3;  // status reads 00 this long after RESET, s
    int resetStatus = 0x84;   // what it reads then: 84h, or C4h for a part that flags its breakpoint
};

// A snapshot of one chip, for tests, tools and the daemon.
struct ChipState {
    int status = 0;                 // the status byte as a read would give it now
    long long desiredPosition = 0;  // counts
    long long realPosition = 0;     // counts
    long long indexPosition = 0;    // counts, latched by the last index pulse after SIP
    long long desiredVelocity = 0;  // counts/sample x 65536, signed
    long long targetPosition = 0;   // counts, where the running position-mode profile ends
    int kp = 0, ki = 0, kd = 0, il = 0, derivativeInterval = 0; // the filter in use
    int stopError = -1;             // LPES threshold, -1 when none loaded
    int errorInterrupt = -1;        // LPEI threshold, -1 when none loaded
    int interruptMask = 0;
    bool velocityMode = false;
    bool moving = false;            // the trajectory generator has not finished
    bool indexArmed = false;        // SIP given, no index pulse since
    int drive = 0;                  // output of the last sample, -127..127
};

// One LM629-style precision motion controller: the host byte protocol with its busy bit and status
// byte, the trajectory generator (position mode with a trapezoidal profile, velocity mode, smooth
// and abrupt stops, motor off), the PID filter and the position-error, index and breakpoint logic.
//
// Host accesses carry their time; the servo side runs once per sample when the card calls sample().
// Positions are kept in counts x 65536 and velocities in counts/sample x 65536, as the chip keeps them,
// so what a host loads is what it reads back.
class MotionChip {
public:
    explicit MotionChip(ChipTiming timing = {});

    // Host side.
    int readStatus(double t) const
    {
        if (fault_ == ChipFault::NoReset || t < resetUntil_)
            return 0x00;
        return flags_ | (busy(t) ? 0x01 : 0);
    }
    int readData(double t);
    void writeCommand(double t, int byte);
    void writeData(double t, int byte);

    // Servo side: one sample with the encoder's count; returns the drive, -127..127 (0 with the
    // motor off). indexAt is the encoder count of an index pulse met during the sample, if any.
    int sample(long long encoder, const long long* indexAt);

    // True when another sample with the same encoder count would change nothing: the card may then
    // skip samples while the axis stands still.
    bool quiescent() const;

    ChipState state(double t) const;
    // The earliest time after t at which the status byte may read differently with no host
    // access and no sample in between: the end of the busy time or of the reset.
    double statusSteadyUntil(double t) const
    {
        if (fault_ != ChipFault::None) // stuck: only a sample changes it
            return 1e300;
        if (t < resetUntil_)
            return resetUntil_;
        return t < busyUntil_ ? busyUntil_ : 1e300;
    }
    int drive() const { return drive_; }
    // The desired position with its fraction, in the encoder's counts (not the chip's).
    double desiredInEncoderFrame() const { return double(pos_) / 65536 + double(origin_); }
    // The encoder and the chip's home move together: the chip sees no change of position.
    void shiftEncoder(long long delta)
    {
        encoder_ += delta;
        origin_ += delta;
    }
    void setFault(ChipFault f) { fault_ = f; }
    ChipFault fault() const { return fault_; }

private:
    enum class Phase { Idle, Writing, Reading };
    enum class Mode { Hold, Position, Velocity, Stopping };

    struct Filter {
        int kp = 0, ki = 0, kd = 0, il = 0, ds = 0;
    };
    struct Trajectory { // the LTRJ buffer, taken over by STT
        int control = 0;
        long long accel = 0, velocity = 0, position = 0; // raw values as loaded
    };

    bool busy(double t) const { return fault_ == ChipFault::BusyStuck || t < busyUntil_; }
    bool deaf(double t) const; // writes are ignored now
    void startCommand(double t, int code);
    void execute(double t);
    void doReset(double t);
    void start();
    void setReadout(long long value, int bytes);
    void stepTrajectory();
    long long desiredCounts() const;
    long long realCounts() const { return encoder_ - origin_; }
    void setFlag(int bits) { flags_ |= bits; }

    ChipTiming timing_;
    ChipFault fault_ = ChipFault::None;

    // Host protocol.
    double busyUntil_ = -1.0;
    double resetUntil_ = -1.0;
    int command_ = -1;
    Phase phase_ = Phase::Idle;
    std::array<uint8_t, 16> in_{};
    int inCount_ = 0;
    int inExpected_ = 0;
    std::array<uint8_t, 4> out_{};
    int outCount_ = 0;
    int outIndex_ = 0;

    // Status and thresholds.
    int flags_ = 0; // bits 1 to 7
    int mask_ = 0;
    int stopError_ = -1;
    int errorInterrupt_ = -1;
    bool breakpointArmed_ = false;
    // A part that reads C4h after RESET keeps flagging its breakpoint (0, reached) until one is
    // loaded: RSTI cannot clear bit 6, and the status after it reads C0h.
    bool breakpointHeld_ = false;
    long long breakpoint_ = 0;
    bool indexArmed_ = false;
    long long indexPosition_ = 0;

    // Filter: loaded by LFIL, in use after UDF.
    Filter loaded_, filter_;
    long long sum_ = 0;
    int lastError_ = 0;
    int derivError_ = 0;  // error at the last derivative sample
    int derivPrev_ = 0;   // the one before it
    int derivCount_ = 0;
    int drive_ = 0;
    bool fresh_ = true;   // a host command changed something since the last sample

    // Trajectory generator.
    Trajectory buffer_;
    Mode mode_ = Mode::Hold;
    bool forward_ = true;
    long long pos_ = 0;    // desired position, counts x 65536
    long long vel_ = 0;    // desired velocity, counts/sample x 65536
    long long acc_ = 0;    // acceleration in use
    long long vmax_ = 0;   // velocity limit in use
    long long target_ = 0; // position-mode target, counts x 65536
    bool motorOff_ = true;

    long long encoder_ = 0;
    long long realVel_ = 0; // counts in the last sample
    long long origin_ = 0; // encoder count of the chip's home
};

} // namespace quorlan::sim
