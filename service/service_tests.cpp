#include "service/service_tests.h"

#include "config/settings.h"
#include "core/file_write.h"
#include "core/machine_constants.h"
#include "core/numbers.h"
#include "core/station.h"
#include "core/text.h"
#include "servo/chip.h"
#include "servo/homing.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/spindle.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>


namespace quorlan {

namespace {

constexpr double kSpindleStepSeconds = 2;     // run-up at each speed before watching
constexpr double kSpindleWatchSeconds = 10;   // following error shown for this long per speed
constexpr double kSpindleWatchPeriod = 0.01;  // s between readings
constexpr double kEventPeriod = 0.01;         // s between event passes in a plain wait
constexpr int kLooseStopError = 40640;        // counts: the shaking moves must not trip the chips
constexpr double kPositionTolerance = 0.02;   // units between two homings
constexpr int kShakeMoves = 100;

bool stopped(const Station& st)
{
    return st.manual.testStopRequested || operationStop(st).requested();
}

// A wait that lets window events run and ends early when the test is stopped.
void waitWithEvents(Station& st, double seconds)
{
    const double start = st.clock.now();
    while (!stopped(st) && st.clock.now() - start < seconds) {
        letEventsIn(st);
        st.clock.rest(kEventPeriod);
    }
}

// A number in the general format: as many digits as it needs, no separators.
// However a test ends, the spindle does not keep running.
void stopSpindleAfterTest(Station& st)
{
    if (st.servo.demoMode)
        return;
    const bool chipTurning =
        st.axes[AxisSpindle].scale > 0 && readDesiredVelocity(st, AxisSpindle) != 0;
    if (!(st.servo.controlImage & kOutSpindle) && !chipTurning)
        return;
    // setSpindleRpm leaves the chip alone after a stop request; the test does not.
    if (operationStop(st).requested() && st.axes[AxisSpindle].scale > 0)
        runVelocity(st, AxisSpindle, 0);
    double rpm = kSpindleStop;
    setSpindleRpm(st, rpm, false);
}

// While a test runs: Start, Preview, Home, Zero and Goto are out, and so is a second test. A
// chip fault reported meanwhile requests a pause (reportAxisError); that request belongs to the
// test and ends with it.
class TestRunning {
public:
    explicit TestRunning(Station& st)
        : st_(st), phase_(st, Phase::ServiceTest), pausedBefore_(st.run.pauseRequested)
    {
        st_.run.pauseRequested = false;
        st_.ui.setHomeZeroGotoEnabled(false);
    }
    ~TestRunning()
    {
        st_.ui.setHomeZeroGotoEnabled(true);
        st_.run.pauseRequested = pausedBefore_;
    }
    TestRunning(const TestRunning&) = delete;
    TestRunning& operator=(const TestRunning&) = delete;

private:
    Station& st_;
    PhaseScope phase_;
    bool pausedBefore_;
};

std::string trimBlanks(const std::string& s)
{
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

} // namespace

bool spindleFollowingErrorTest(Station& st, bool manualControlAllowed)
{
    if (!manualControlAllowed || currentPhase(st) == Phase::ServiceTest)
        return true;
    if (st.ui.message("Run SPINDLE error test??", Buttons::YesNo) != AnswerYes)
        return false;
    OperationScope op(st, Operation::ServiceTest);
    TestRunning running(st);
    st.manual.testStopRequested = false;
    std::mt19937 random(static_cast<std::uint32_t>(std::fmod(st.clock.now() * 1e3, 4294967296.0)));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::string noted = st.ui.statusText();
    const double maxRpm = st.settings.maxSpindleRpm;
    const double minRpm = st.settings.minSpindleRpm;

    for (bool first = true; !stopped(st); first = false) {
        double rpm = first ? maxRpm : minRpm + std::trunc((maxRpm - minRpm) * unit(random));
        setSpindleRpm(st, rpm, true);
        showStatus(st, "Running spindle following error test.  Click quit to stop.");
        waitWithEvents(st, kSpindleStepSeconds);
        const double start = st.clock.now();
        while (!stopped(st) && st.clock.now() - start < kSpindleWatchSeconds) {
            // Without a card there is no chip to read.
            const double error = st.servo.demoMode ? 0 : followingErrorCounts(st, AxisSpindle);
            // No error reads "0", not "-0".
            showStatus(st, "Spindle following error = " + generalNumber(error == 0 ? 0.0 : -error) +
                               ".   Must not exceed 32500!");
            letEventsIn(st);
            waitSeconds(st, kSpindleWatchPeriod);
        }
    }
    stopSpindleAfterTest(st);
    showStatus(st, noted);
    return true;
}

WallTime localWallTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32], time[64];
    std::strftime(date, sizeof date, "%m-%d-%Y", &local);
    std::strftime(time, sizeof time, "%X", &local);
    return {date, time};
}

std::optional<std::string> reportFileName(const std::string& serialAsTyped)
{
    const std::string serial = trimBlanks(serialAsTyped);
    if (serial.empty())
        return std::nullopt;
    for (unsigned char c : serial)
        if (!(std::isalnum(c) && c < 0x80) && c != '-' && c != '_')
            return std::nullopt;
    return "SERIAL" + serial + ".TXT";
}

std::string runTestRecord(const std::string& serialAsTyped, const std::string& date,
                          const std::string& startTime, const std::string& endTime)
{
    const auto first = serialAsTyped.find_first_not_of(' ');
    const std::string serial = first == std::string::npos ? "" : serialAsTyped.substr(first);
    std::string r;
    auto line = [&r](const std::string& text) { r += text + "\r\n"; };
    line("Serial #:" + serial);
    line("Date:" + date);
    line("Start time:" + startTime);
    line("End time:" + endTime);
    line("Test result:PASSED");
    for (const char* item :
         {"Home X:", "Home Z:", "Move X:", "Move Z:", "Vibration:", "Spindle:", "RPM Sync:"})
        line(std::string(item) + "PASSED");
    line("");
    return r;
}

Attempt<> appendRecord(const std::filesystem::path& file, const std::string& record)
{
    return appendToFile(file, record, kSettingsFileMode);
}

namespace {

// What the operator asked of a run test.
struct RunTestOrder {
    double minutes;
    std::string serial;   // as typed
    std::string fileName; // of the report
};

// The minutes and the serial number; nullopt when the operator backs out or the test cannot run.
std::optional<RunTestOrder> askRunTest(Station& st)
{
    if (st.servo.demoMode) {
        // Nothing would move, and a record would certify a machine the test never ran.
        st.ui.message("The run test needs the servo card: in demo mode nothing moves.",
                      Buttons::Ok, Icon::Information);
        return std::nullopt;
    }
    const auto minutes = st.ui.input("How many minutes?", "Test", "40");
    if (!minutes)
        return std::nullopt;
    const double duration = numberValue(*minutes);
    if (!(duration > 0))
        return std::nullopt;
    for (;;) {
        const auto answer = st.ui.input("Enter serial number", "Enter serial number", "");
        if (!answer)
            return std::nullopt; // Cancel: the operator can always back out
        if (answer->empty())
            continue;
        if (const auto name = reportFileName(*answer))
            return RunTestOrder{duration, *answer, *name};
        st.ui.message("A serial number is made of letters, digits, \"-\" and \"_\" only.",
                      Buttons::Ok, Icon::Warning);
    }
}

// The rounds of a run test: homing, shaking, vibration, traverses with the spindle on, spindle
// speeds. Every step is skipped once the test has ended.
class RunTestRounds {
public:
    explicit RunTestRounds(Station& st)
        : st_(st), s_(st.settings), homeSpeed_(s_.homeSpeed / 60),
          rapid_((s_.maxSpeed + 20) / 60), medium_((s_.maxSpeed + 10) / 60)
    {
    }

    // A reported chip fault requests a pause: it fails the test, also when the operator
    // re-enabled the controller, so that no record certifies a machine that faulted.
    bool ended() const { return stopped(st_) || failed_ || st_.run.pauseRequested; }

    void round()
    {
        homeAndCompare();
        const double ox = st_.pos.originOffset[AxisX];
        const double oz = st_.pos.originOffset[AxisZ];
        move(s_.jogAccel, rapid_, ox - 2.5, oz - 8);
        shakeAndVibrate(ox, oz);
        move(s_.jogAccel, rapid_, ox, oz);
        traverseWithSpindle(ox, oz);
        stepSpindleSpeeds();
    }

private:
    // Homes X and Z; a home that differs from the last round's tells the operator.
    void homeAndCompare()
    {
        for (int axis : {AxisX, AxisZ}) {
            if (ended())
                break;
            const bool homed = homeAxis(st_, axis, s_.homeAccel, homeSpeed_,
                                        st_.axes[static_cast<std::size_t>(axis)].homeBackoff);
            failed_ = failed_ || !homed;
        }
        if (ended())
            return;
        const double x = commandedPosition(st_, AxisX);
        const double z = commandedPosition(st_, AxisZ);
        if (haveKept_ && std::fabs(keptX_ - x) > kPositionTolerance)
            st_.ui.message("loss of position on X, or problem with X home switch");
        if (haveKept_ && std::fabs(keptZ_ - z) > kPositionTolerance)
            st_.ui.message("loss of position on Z, or problem with Z home switch");
        keptX_ = x, keptZ_ = z, haveKept_ = true;
    }

    // Short fast moves to and fro, then the vibration pattern, with stop errors loose enough
    // that the shaking does not trip the chips.
    void shakeAndVibrate(double ox, double oz)
    {
        bool loosened = false;
        if (!ended()) {
            loadStopError(st_, AxisX, kLooseStopError);
            loadStopError(st_, AxisZ, kLooseStopError);
            loosened = true;
        }
        for (int i = 0; i < kShakeMoves && !ended(); ++i) {
            move(2400, s_.maxSpeed, ox - 2.52, oz - 8.02);
            move(2400, s_.maxSpeed, ox - 2.5, oz - 8);
        }
        vibrate();
        if (loosened) {
            loadStopError(st_, AxisX, kStopErrorAfterReset);
            loadStopError(st_, AxisZ, kStopErrorAfterReset);
        }
    }

    // Out and back along 90 directions, at two radii.
    void vibrate()
    {
        for (double r : {0.005, 0.01}) {
            for (double angle = 0; angle <= 2 * kPi && !ended(); angle += kPi / 45) {
                const double dx = r * std::cos(angle), dz = r * std::sin(angle);
                relativeLinearMoveAndWait(st_, 80, s_.maxSpeed, dx, 0, dz);
                if (!ended())
                    relativeLinearMoveAndWait(st_, 80, s_.maxSpeed, -dx, 0, -dz);
            }
        }
    }

    // Three rounds of traverses along both axes and the diagonal, the spindle at 2000 rpm.
    void traverseWithSpindle(double ox, double oz)
    {
        spindle(2000);
        for (int pass = 0; pass < 3; ++pass) {
            move(s_.jogAccel, medium_, ox, oz - 8);
            move(s_.jogAccel, medium_, ox - 2.5, oz - 8);
            move(s_.jogAccel, medium_, ox, oz - 8);
            move(s_.jogAccel, medium_, ox, oz);
            move(s_.jogAccel, medium_, ox - 2.5, oz - 8);
            move(s_.jogAccel, medium_, ox, oz);
        }
    }

    // Down through the speeds, the index pulse found at each, then the spindle stopped.
    void stepSpindleSpeeds()
    {
        sync();
        spindle(1500);
        sync();
        spindle(1000);
        sync();
        spindle(s_.minSpindleRpm);
        sync();
        spindle(kSpindleStop);
    }

    void spindle(double rpm)
    {
        if (!ended())
            setSpindleRpm(st_, rpm, false);
    }
    void sync()
    {
        if (!ended())
            syncSpindle(st_);
    }
    void move(double acceleration, double speed, double x, double z)
    {
        if (!ended())
            linearMoveAndWait(st_, acceleration, speed, x, 0, z);
    }

    Station& st_;
    const Settings& s_;
    const double homeSpeed_;
    const double rapid_;
    const double medium_;
    bool failed_ = false;
    bool haveKept_ = false; // the positions found at the last round's homing
    double keptX_ = 0, keptZ_ = 0;
};

// The record appended to the serial number's report file, and "Test Passed!".
void recordPassedTest(Station& st, const RunTestOrder& order, const std::string& startTime,
                      const WallTime& now)
{
    const std::filesystem::path file = settingsFolderOf(st) / order.fileName;
    const auto added = appendRecord(file, runTestRecord(order.serial, now.date, startTime, now.time));
    if (added)
        st.ui.message("Test Passed!");
    else
        st.ui.message("The test passed, but its record could not be added to " + file.string() +
                          ": " + added.why() + ".",
                      Buttons::Ok, Icon::Warning);
}

} // namespace

void timedRunTest(Station& st, bool manualControlAllowed, const WallClock& wall)
{
    if (!manualControlAllowed || currentPhase(st) == Phase::ServiceTest)
        return;
    const std::optional<RunTestOrder> order = askRunTest(st);
    if (!order)
        return;

    OperationScope op(st, Operation::ServiceTest);
    TestRunning running(st);
    const double start = st.clock.now();
    const std::string startTime = wall().time;
    showStatus(st, "Running test started at " + startTime);
    st.manual.testStopRequested = false;
    RunTestRounds test(st);
    do
        test.round();
    while (!test.ended() && st.clock.now() - start <= 60 * order->minutes);

    const bool passed = !test.ended();
    stopSpindleAfterTest(st);
    if (passed)
        recordPassedTest(st, *order, startTime, wall());
    else
        st.ui.message("Test Failed!");
    showStatus(st, "");
}

} // namespace quorlan
