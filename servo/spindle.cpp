#include "servo/spindle.h"

#include "core/machine_constants.h"
#include "core/station.h"
#include "servo/chip.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quorlan {

namespace {

constexpr double kShieldLockSettle = 0.2; // s for the lock solenoid to pull in
constexpr double kRampRpmPerSecond = 400; // the drive's assumed ramp
constexpr double kDemoSpindleWait = 0.5;  // s
constexpr double kDemoSyncWait = 0.1;     // s
constexpr double kIndexTimeout = 15;      // s without an index pulse stops the run
constexpr int kIndexWatchReads = 300000;  // status reads between event passes

// A wait that leaves the status line alone (no countdown).
void plainWait(Station& st, double seconds)
{
    const double start = st.clock.now();
    while (std::fabs(st.clock.now() - start) <= seconds)
        st.clock.rest(0.001);
}

// The spindle's speed as its encoder shows it (rpm), from the turns counted over the last tenth of
// a second or more: what a wait for the spindle tells the operator.
class EncoderSpeed {
public:
    explicit EncoderSpeed(Station& st)
        : st_(st), since_(st.clock.now()), turns_(actualPosition(st, AxisSpindle))
    {
    }
    double rpm()
    {
        const double now = st_.clock.now();
        if (now - since_ >= 0.1) {
            const double turns = actualPosition(st_, AxisSpindle);
            rpm_ = std::fabs(turns - turns_) / (now - since_) * 60;
            since_ = now;
            turns_ = turns;
        }
        return rpm_;
    }

private:
    Station& st_;
    double since_;
    double turns_;
    double rpm_ = 0;
};

std::string rpmText(double rpm)
{
    return std::to_string(static_cast<long>(std::lround(rpm)));
}

// Asks until the shield input clears or the operator cancels; Cancel stops the run.
void waitShield(Station& st, int inputBit, const char* text)
{
    while (!operationStop(st).requested() && controlInputSet(st, inputBit)) {
        st.servo.faults.shield = text;
        if (st.ui.message(text, Buttons::RetryCancel, Icon::Warning) == AnswerCancel)
            operationStop(st).request();
    }
    st.servo.faults.shield.clear();
}

// The safety-shield checks of a start: closed, then locked. False when the operator cancelled
// (the operation is stopped then).
bool shieldClosedAndLocked(Station& st)
{
    waitShield(st, kInDoorClosed, "Safety shield is open!");
    if (operationStop(st).requested())
        return false;
    st.servo.controlImage |= kOutLockSolenoid;
    writeControlImage(st);
    sleepShowing(st, kShieldLockSettle);
    waitShield(st, kInDoorUnlocked, "Safety shield is not fully closed!");
    return !operationStop(st).requested();
}

// Demo mode may have come on while the spindle ran (a chip that would not reset): a stop still
// switches it off on a card that is open.
void switchOffInDemoMode(Station& st, bool stop)
{
    if (stop && switchOffReachesCard(st) &&
        (st.servo.controlImage & (kOutSpindle | kOutLockSolenoid)))
        spindleOff(st);
}

// Sets the chip's velocity for rpm; without a spindle scale, or for a halt, it holds zero. False
// when a start finds a chip that cannot be set up.
bool commandSpindleChip(Station& st, double rpm, bool wasOn)
{
    const AxisSettings& spindle = st.axes[AxisSpindle];
    if (spindle.scale <= 0 || rpm < 0) {
        runVelocity(st, AxisSpindle, 0);
        return true;
    }
    // A start from off begins with a clean chip, even if it stopped on a position error.
    if (rpm > 0 && !wasOn) {
        // A chip that cannot be set up (the operator gave up on it: demo mode from now on) drives
        // no spindle: the spindle is not switched on.
        if (!resetChip(st, AxisSpindle))
            return false;
        loadFilter(st, AxisSpindle, kSpindleStartGains, spindle.gains);
        loadStopError(st, AxisSpindle, kStopErrorSpindle);
        runVelocityWithAccel(st, AxisSpindle, kSpindleStartAccel, 0);
    }
    runVelocity(st, AxisSpindle, rpm / 60);
    return true;
}

// The spindle's ramp from fromRpm to rpm and `extra` seconds more; a start tells what the encoder
// shows meanwhile.
void waitForSpindle(Station& st, double rpm, double fromRpm, double extra, bool starts)
{
    // A negative speed (a stop code, or a negative S word in a program) commands the chip 0: the
    // spindle ramps to 0, not to the size of the number, which could be a wait of minutes.
    const double wait = std::fabs(std::max(rpm, 0.0) - std::fabs(fromRpm)) / kRampRpmPerSecond + extra;
    if (!starts) {
        sleepShowing(st, wait);
        return;
    }
    EncoderSpeed encoder(st);
    sleepShowing(st, wait, [&] {
        return "the encoder shows " + rpmText(encoder.rpm()) + " rpm of " + rpmText(rpm) + ".";
    });
}

} // namespace

double chipRpm(Station& st)
{
    const AxisSettings& spindle = st.axes[AxisSpindle];
    if (spindle.scale == 0)
        return 0;
    return 60 * readDesiredVelocity(st, AxisSpindle) / spindle.velocityFactor;
}

namespace {

// What a call asks of the spindle.
enum class SpindleRequest {
    Speed,     // run at rpm; 0 stops, a negative rpm brings the chip to zero velocity
    Halt,      // the chip to zero velocity at once, outputs kept, no wait
    QuietStop, // a stop without the status text
};

void driveSpindle(Station& st, double& rpm, bool noWait, SpindleRequest request)
{
    const bool speed = request == SpindleRequest::Speed;
    const bool demo = st.servo.demoMode;
    if (speed && rpm > 0 && !st.settings.ignoreSafetyShield && !demo && !shieldClosedAndLocked(st)) {
        haltSpindleChip(st);
        return;
    }
    if (speed && rpm > 0 && rpm < st.settings.minSpindleRpm)
        rpm = st.settings.minSpindleRpm;
    if (speed && rpm > st.settings.maxSpindleRpm)
        rpm = st.settings.maxSpindleRpm;
    // Halt and a negative speed hold the chip at zero; a stop (0, or the quiet one) switches off.
    const bool stop = (speed && rpm == 0) || request == SpindleRequest::QuietStop;

    const std::string noted = st.ui.statusText();
    if (speed && rpm >= 0)
        showStatus(st, "Waiting for Spindle...");
    const bool wasOn = st.servo.controlImage & kOutSpindle;
    if (demo) {
        plainWait(st, kDemoSpindleWait);
        showStatus(st, noted);
        switchOffInDemoMode(st, stop);
        return;
    }

    const AxisSettings& spindle = st.axes[AxisSpindle];
    const double currentRpm = chipRpm(st);
    const bool run = speed && rpm > 0;
    // With a stop requested the spindle is neither commanded nor switched on.
    const bool starts =
        !operationStop(st).requested() && commandSpindleChip(st, speed ? rpm : 0, wasOn) && run;
    if (starts) {
        spindleOn(st);
    } else if (run) {
        // Nothing started: the shield lock set for the start goes off with the spindle off.
        if (!wasOn && (st.servo.controlImage & kOutLockSolenoid) && !operationStop(st).requested())
            spindleOff(st);
    }
    // s beyond the ramp time: a stop waits longer for a spindle that was running.
    const double extra = run ? 1 : wasOn ? 1.5 : 0.5;

    // No wait for a spindle that was not started.
    if ((stop || !noWait) && spindle.scale != 0 && !(run && !starts))
        waitForSpindle(st, stop ? 0 : rpm, currentRpm, extra, starts);
    showStatus(st, noted);
    if (stop)
        spindleOff(st);
    // One fault check of every chip; a fault is reported there.
    if (spindle.scale > 0 && !operationStop(st).requested())
        static_cast<void>(waitAxisDone(st, -1));
}

} // namespace

void setSpindleRpm(Station& st, double& rpm, bool noWait)
{
    driveSpindle(st, rpm, noWait, SpindleRequest::Speed);
}

void haltSpindleChip(Station& st)
{
    double rpm = 0;
    driveSpindle(st, rpm, true, SpindleRequest::Halt);
}

void stopSpindleQuietly(Station& st)
{
    double rpm = 0;
    driveSpindle(st, rpm, false, SpindleRequest::QuietStop);
}

void syncSpindle(Station& st)
{
    const std::string noted = st.ui.statusText();
    showStatus(st, "Synchronizing Lathe.  Wait.");
    if (st.servo.demoMode)
        waitSeconds(st, kDemoSyncWait);
    else
        waitSpindleIndex(st, AxisSpindle);
    showStatus(st, noted);
}

void waitSpindleIndex(Station& st, int axis)
{
    if (st.axes.at(static_cast<size_t>(axis)).scale == 0)
        return;
    const double start = st.clock.now();
    EncoderSpeed encoder(st);
    WaitReason told(st, [&] {
        return "Waiting for the index pulse; the encoder shows " + rpmText(encoder.rpm()) + " rpm.";
    });
    for (;;) {
        // Arm the capture with the index flag seen clear, so that a set flag means a new pulse.
        for (;;) {
            clearChipFlags(st, axis);
            sendCommand(st, axis, kCmdSetIndex);
            sendCommand(st, axis, kCmdSetIndex);
            waitNotBusy(st, chipCommandRegister(axis));
            const int status = readChipStatus(st, axis);
            if (operationStop(st).requested() || !(status & kStatusIndexPulse))
                break;
        }
        bool seen = false;
        for (int i = 0; i < kIndexWatchReads && !operationStop(st).requested() && !seen; ++i)
            seen = readChipStatus(st, axis) & kStatusIndexPulse;
        // A pulse seen on the last round is a success, however late it came.
        if (!seen && std::fabs(st.clock.now() - start) > kIndexTimeout)
            operationStop(st).request();
        if (!seen)
            told.look();
        letEventsIn(st);
        if (operationStop(st).requested() || seen)
            return;
    }
}

} // namespace quorlan
