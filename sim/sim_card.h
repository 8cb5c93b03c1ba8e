#pragma once

#include "core/clock.h"
#include "core/machine_constants.h"
#include "core/settings_data.h"
#include "sim/interval_timer.h"
#include "sim/motion_chip.h"

#include <array>
#include <vector>

namespace quorlan::sim {

inline constexpr int kChips = 4;
inline constexpr int kMeanSamples = 63;

// One axis of the lathe behind a chip: the motor and load, the encoder, the end stops, the
// switches. Positions are encoder counts in the machine's own frame: 0 is where the home switch
// opens, so the travel below the switch is negative.
//
// Motor and load: the drive (-127..127) commands a current-mode amplifier, so it sets the
// acceleration, against viscous and Coulomb friction (the load sticks while the drive stays below
// the Coulomb friction). Integrated once per sample, which is plenty at these rates.
struct AxisConfig {
    bool motor = true;            // a motor and encoder behind the chip (Y on a lathe has none)
    double countsPerUnit = 40640; // for the accessors in machine units (spindle: per revolution)
    double start = 0;             // power-on position, counts
    bool endStops = true;         // the slide meets hard stops at minCounts and maxCounts
    double minCounts = 0, maxCounts = 0;
    double overtravel = 0;        // the overtravel input opens this close to an end stop, counts
    bool homeSwitch = true;
    double homeSwitchAt = 0;      // the switch opens at and above this position, counts
    double indexEvery = 0;        // encoder index pulse every so many counts (0: none)
    double indexAt = 0;           // position of one index pulse, counts
    double accelPerLevel = 128000; // counts/s^2 per drive level
    double viscous = 20;          // 1/s: deceleration per unit of speed
    double coulomb = 2e5;         // counts/s^2
    bool braked = false;          // held while the axis brake is engaged
    bool spindle = false;         // runs only while the spindle output is on
};

struct SimConfig {
    double samplePeriod = kSamplePeriod; // s, the chips' servo sample
    ChipTiming chip{};
    double timerClockHz = 1.8432e6; // the timer's crystal
    // A plain read of a timer counter (nothing latched) answers the counter's status byte, whose
    // bit 7 is the counter's output: the diagnostics' tick check reads register 9 that way and
    // expects about 147 output periods a second. False: the count's low byte, as on a bare 8254.
    bool timerPlainReadIsStatus = true;
    double lockEngageTime = 0.05;   // s from the lock solenoid on to the lock feedback
    bool skipIdle = true;           // skip samples in which nothing can change (false: compute them)
    int generalInputs13 = 0;        // register 13 (inputs 8 to 15)
    int generalInputs15 = 0;        // register 15 (inputs 0 to 7)
    std::array<AxisConfig, kChips> axes = latheAxes();

    // X and Z with their home switches at the positive ends of travel, 6 in of X and 16 in of Z
    // below them, 40640 counts per inch; no Y motor; the spindle with 4000 counts and one index a
    // revolution. Motor constants give the factory gains (kFactoryAxisGains and
    // kFactorySpindleGains) a tight, well damped loop: following errors of a few counts at
    // 150 in/min and 2000 rpm.
    static std::array<AxisConfig, kChips> latheAxes();
};

// An axis's travel as the station's settings give it: its end stops measured from where its home
// switch opens, in units of `countsPerUnit` encoder counts.
AxisTravel travelOf(const AxisConfig& axis, double countsPerUnit);

enum class SwitchFault { None, StuckOpen, StuckClosed };

struct RegisterAccess {
    double time;
    int reg;
    int value;
    bool write;
};

struct PositionSample {
    double time;
    std::array<double, kChips> counts; // encoder positions, machine frame
    std::array<double, kChips> desired{}; // the chips' desired positions, the same frame, with their fractions
};

// The servo card and the lathe behind it, at register level: four motion chips (registers 0-7),
// the interval timer (8-11; the station uses 8, 9 and 11), the home and overtravel inputs (12), general inputs (13, 15), the
// control register and control inputs (14). Every access first brings the model to the clock's
// time, in whole samples; stretches in which nothing moves are skipped at once.
class SimCard {
public:
    explicit SimCard(Clock& clock, SimConfig config = {});

    int read(int reg);              // registers 0..15, returns 0..255 (0xFF where nothing answers)
    void write(int reg, int value); // low byte written

    // Brings the model to the clock's time. Every accessor below does this first.
    void advance()
    {
        now_ = clock_.now();
        if (now_ >= nextSampleAt_) // else still inside the same sample: nothing to compute
            catchUp();
    }
    double modelTime() const;       // time of the last sample computed, clock seconds
    long long samples() const { return samples_; } // samples computed so far

    // The earliest clock time at which a read of `reg` may answer differently when nothing is
    // written before: the next sample, a chip's busy or reset time ending, the shield lock
    // engaging. The time of this access for registers that change continuously (the timer) and
    // for data reads, which move on with each read.
    double readSteadyUntil(int reg) const;
    // What a read of a status or input register would answer at clock time t (not before the
    // last access), with no effect and no trace, and without reading the clock.
    int peek(int reg, double t);

    const SimConfig& config() const { return cfg_; }

    // The lathe.
    double axisCounts(int axis);    // encoder position, counts, machine frame
    double axisPosition(int axis);  // the same in machine units (spindle: revolutions)
    double axisVelocity(int axis);  // counts/s, this sample
    double meanVelocity(int axis);  // counts/s over the last kMeanSamples samples (about 22 ms)
    double spindleRpm();            // as a tachometer shows it: the mean velocity
    // Puts an axis somewhere else, at rest, with its encoder: the chip sees no change of position
    // (as if the lathe had been switched on there).
    void setAxisCounts(int axis, double counts);

    // The chips and the card's registers as they stand (no protocol effect).
    ChipState chip(int n);
    int controlRegister() const { return control_; }
    bool servoPowerOn() const { return power_; }
    bool brakeReleased() const { return control_ & 0x04; }
    bool spindleOutputOn() const { return control_ & 0x08; }
    bool coolantOn() const { return control_ & 0x20; }
    bool shieldLocked();
    int inputRegister(int reg);     // 12..15 read sides, without a register access
    bool timerOutput(int counter);

    // Inputs and faults.
    void setGeneralInputs(int reg, int value);   // reg 13 or 15
    void setChipFault(int n, ChipFault f);
    void setAxisBlocked(int axis, bool blocked); // the axis cannot move (a crash, a jammed slide)
    void setHomeSwitchFault(int axis, SwitchFault f);
    void setIndexMissing(int axis, bool missing);
    void setShieldOpen(bool open);
    void setDoorLockFails(bool fails);
    void setControllerDisabled(bool disabled);   // the drives' power cannot come on (e-stop)
    void setTimerStopped(bool stopped);

    // Trace. Register accesses are recorded while enabled; positions every `everySamples`
    // samples computed while enabled (stretches skipped as idle add nothing).
    void traceRegisters(bool on) { traceRegs_ = on; }
    void tracePositions(bool on, int everySamples = 1);
    const std::vector<RegisterAccess>& registerTrace() const { return regTrace_; }
    const std::vector<PositionSample>& positionTrace() const { return posTrace_; }
    void clearTrace();

private:
    struct Axis {
        double pos = 0; // counts
        double vel = 0; // counts/s
        std::array<double, 64> history{}; // positions of the last samples, by sample number
        bool blocked = false;
        bool indexMissing = false;
        SwitchFault switchFault = SwitchFault::None;
        bool resting = false; // cached: chip quiescent and the load at rest
    };

    void catchUp();
    void stepSample();
    void skipSamples(long long target); // nothing moves until then
    void stepAxis(int n);
    bool axisResting(int n) const;
    bool driven(int n) const; // the drive reaches the motor
    bool held(int n) const;   // the load cannot move
    int inputValue(int reg) const;
    int homeInputs() const;
    int controlInputs(double t) const;
    void wake() { for (auto& a : axis_) a.resting = false; }

    Clock& clock_;
    SimConfig cfg_;
    double origin_;         // clock time of sample 0
    double now_ = 0;        // clock time of the current access
    double nextSampleAt_ = 0; // clock time at which the next sample is due
    long long samples_ = 0; // samples computed
    std::array<MotionChip, kChips> chips_;
    std::array<Axis, kChips> axis_{};
    IntervalTimer timer_;

    int control_ = 0;
    bool power_ = false;
    double lockOnSince_ = -1; // clock time the lock solenoid came on, -1 while off
    bool shieldOpen_ = false;
    bool lockFails_ = false;
    bool controllerDisabled_ = false;
    int inputs13_, inputs15_;

    bool traceRegs_ = false;
    bool tracePos_ = false;
    int traceEvery_ = 1;
    std::vector<RegisterAccess> regTrace_;
    std::vector<PositionSample> posTrace_;
};

} // namespace quorlan::sim
