// The two service tests on the simulated lathe in simulated time: the timed run test with its
// report file, and the spindle following-error test.
#include "service/service_tests.h"
#include "servo/io.h"
#include "servo/registers.h"
#include "tests/support/chip_commands.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Builds the report text a passing run is expected to leave: every check reads PASSED and the date
// is the one the scripted wall clock gives, so only the serial and the two times vary between
// tests.
std::string record(const std::string& serial, const std::string& start, const std::string& end)
{
    return crlf({"Serial #:" + serial, "Date:03-04-2025", "Start time:" + start,
                 "End time:" + end, "Test result:PASSED", "Home X:PASSED", "Home Z:PASSED",
                 "Move X:PASSED", "Move Z:PASSED", "Vibration:PASSED", "Spindle:PASSED",
                 "RPM Sync:PASSED", ""});
}

// Each test gets a powered-up simulated station whose program folder is a fresh temporary
// directory, so report files land there and an empty folder means nothing was written.
struct RunTest : ::testing::Test {
    TempDir dir;
    SimStation s;
    std::vector<std::string> times{"10:00:00", "10:05:00"};
    int wallReads = 0;
    // Hands out the scripted times in turn and wraps with the modulo: the first read gives
    // 10:00:00, the second 10:05:00, and a third would give 10:00:00 again. Tests that replace
    // `times` reset `wallReads` so the next run starts from its first entry.
    WallClock wall = [this] {
        const std::string t = times.at(static_cast<size_t>(wallReads++) % times.size());
        return WallTime{"03-04-2025", t};
    };

    RunTest()
    {
        s.st.programFolder = dir.path();
        s.powerUp();
        // Buttons 3 and 4 start enabled so that `expectStoppedMachine` can tell whether the test
        // disabled them and then enabled them again; messages from power-up are cleared so only
        // the test's own are counted.
        s.ui.setProgramButton(3, "&Start", true);
        s.ui.setProgramButton(4, "Pre&view", true);
        s.ui.messages.clear();
    }

    // Spindle speeds commanded, in rpm, as the spindle chip's velocity loads show them.
    Lines spindleLoads()
    {
        Lines out;
        // Each spindle velocity load is the 12-character prefix followed by a number, which is
        // turned back into rpm as value * 60 / (22.347776 * 4000). For example, a load of about
        // 2979703.5 gives 2000.
        for (const auto& l : linesStarting(chipCommands(s.trace.writes), "S LTRJ 1808 "))
            out.push_back(std::to_string(std::lround(std::stod(l.substr(12)) * 60 /
                                                     (22.347776 * 4000))));
        return out;
    }

    // The state every run test must leave, whether it passed or failed: spindle output off, both
    // axes' stop error back at 4000, an empty status line, the service phase left, and Start,
    // Preview and Home/Zero/Goto enabled again.
    void expectStoppedMachine()
    {
        EXPECT_FALSE(s.card.spindleOutputOn());
        EXPECT_EQ(s.card.chip(AxisX).stopError, 4000);
        EXPECT_EQ(s.card.chip(AxisZ).stopError, 4000);
        EXPECT_EQ(s.ui.statusText(), "");
        EXPECT_NE(currentPhase(s.st), Phase::ServiceTest);
        EXPECT_TRUE(s.ui.buttons[3].enabled);
        EXPECT_TRUE(s.ui.buttons[4].enabled);
        EXPECT_TRUE(s.ui.homeZeroGotoEnabled);
    }
};

} // namespace

// Surrounding spaces are trimmed, so " 12 " and "12" name the same file. A path separator, an
// inner space, a tab, a dot, or an empty or blank entry gives no name. In the record only the
// leading spaces of the serial are dropped: "  12 " is written as "12 ".
TEST(RunTestReport, FileNameAndRecord)
{
    struct Case {
        const char* typed;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {" 12 ", "SERIAL12.TXT"}, {"A-b_9", "SERIALA-b_9.TXT"}, {"12", "SERIAL12.TXT"},
        {"../12", std::nullopt},  {"12/x", std::nullopt},        {"1 2", std::nullopt},
        {"   ", std::nullopt},    {"", std::nullopt},            {"12\t", std::nullopt},
        {"\xC3\xA9", std::nullopt}, {"12.TXT", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reportFileName(c.typed), c.name) << '"' << c.typed << '"';
    EXPECT_EQ(runTestRecord("  12 ", "03-04-2025", "9:58:01 AM", "10:40:12 AM"),
              record("12 ", "9:58:01 AM", "10:40:12 AM"));
}

TEST_F(RunTest, AShortTestPassesWritesItsRecordAndASecondAppends)
{
    // Inputs answer the prompts in order, minutes first and then the serial number; 0.01 minutes
    // is short enough for a single cycle.
    s.ui.inputs = {std::string("0.01"), std::string(" 12 ")};
    bool blockedMeanwhile = true;
    double lowestZ = 0, lowestX = 0;
    // Runs on every event pass during the test, recording whether the station stayed blocked
    // throughout and how far each axis travelled below zero.
    s.ui.onEvents = [&] {
        blockedMeanwhile = blockedMeanwhile && currentPhase(s.st) == Phase::ServiceTest &&
                           !s.ui.buttons[3].enabled && !s.ui.buttons[4].enabled &&
                           !s.ui.homeZeroGotoEnabled;
        lowestX = std::min(lowestX, s.card.axisPosition(AxisX));
        lowestZ = std::min(lowestZ, s.card.axisPosition(AxisZ));
    };
    s.trace.record = true;
    timedRunTest(s.st, true, wall);

    EXPECT_EQ(s.ui.messageTexts(), Lines{"Test Passed!"});
    EXPECT_EQ(readText(dir / "SERIAL12.TXT"), record("12 ", "10:00:00", "10:05:00"));
    EXPECT_EQ(s.ui.prompts, (Lines{"How many minutes?", "Enter serial number"}));
    EXPECT_EQ(s.ui.proposals[0], "40");
    EXPECT_EQ(s.ui.statusTrail.front(), "Running test started at 10:00:00");
    EXPECT_TRUE(blockedMeanwhile);
    expectStoppedMachine();
    // One cycle: homed 0.1 in below the switches (at 0 on the lathe), out to 2.52 in X and 8.02
    // in Z below that, the spindle through its speeds down to MIN SPINDLE RPM and off.
    EXPECT_NEAR(s.card.axisPosition(AxisX), -0.1, 0.001);
    EXPECT_NEAR(s.card.axisPosition(AxisZ), -0.1, 0.001);
    EXPECT_NEAR(lowestX, -0.1 - 2.52, 0.01);
    EXPECT_NEAR(lowestZ, -0.1 - 8.02, 0.01);
    EXPECT_EQ(spindleLoads(), (Lines{"2000", "1500", "1000", "600", "0"}));
    EXPECT_GT(s.clock.peek(), 0.6);

    // The second run uses the serial "12" without spaces, which names the same file, so its record
    // must be appended after the first and leave the first intact.
    s.ui.inputs = {std::string("0.01"), std::string("12")};
    times = {"11:00:00", "11:05:00"};
    wallReads = 0;
    timedRunTest(s.st, true, wall);
    EXPECT_EQ(s.ui.messageTexts(), (Lines{"Test Passed!", "Test Passed!"}));
    EXPECT_EQ(readText(dir / "SERIAL12.TXT"),
              record("12 ", "10:00:00", "10:05:00") + record("12", "11:00:00", "11:05:00"));
}

TEST_F(RunTest, AJogArrowStopsTheTestWhichFailsAndWritesNothing)
{
    struct Case {
        const char* when;
        std::function<bool(RunTest&)> now;
    };
    // Each case waits for a different moment. A stop error above 5000 on X is taken as the sign
    // that the slides are shaking.
    const Case cases[] = {
        {"while the slides shake", [](RunTest& t) { return t.s.card.chip(AxisX).stopError > 5000; }},
        {"while the spindle runs", [](RunTest& t) { return t.s.card.spindleOutputOn(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        s.ui.messages.clear();
        // Five minutes is 300 s, so finishing within 150 s of simulated time shows that the stop
        // cut the test short.
        s.ui.inputs = {std::string("5"), std::string("12")};
        bool pressed = false;
        const double start = s.clock.peek();
        s.ui.onEvents = [&] {
            if (!pressed && c.now(*this)) {
                s.st.manual.testStopRequested = true; // what a jog arrow press does
                pressed = true;
            }
        };
        timedRunTest(s.st, true, wall);
        EXPECT_TRUE(pressed);
        EXPECT_EQ(s.ui.messageTexts(), Lines{"Test Failed!"});
        EXPECT_FALSE(fs::exists(dir / "SERIAL12.TXT"));
        expectStoppedMachine();
        EXPECT_LT(s.clock.peek() - start, 150); // well before the 5 minutes were up
    }
}

// A jammed X slide: while homing (answered No: the run is stopped), or on the first move out
// (answered Yes: the controller is re-enabled, and the test still fails).
TEST_F(RunTest, AFaultFailsTheTestWhateverTheAnswer)
{
    struct Case {
        Answer reenable;
        bool jamAfterHoming;
        const char* afterwards; // the message after the re-enable question
    };
    // Each case runs on a fresh station so that a jam does not carry over. In the first, X is
    // blocked from the start, so homing fails. In the second, X is blocked only once Z has an
    // origin offset, that is, after homing.
    for (const Case c : {Case{AnswerNo, false, "Error: Axis 1, status 164 during homeswitch approach."},
                         Case{AnswerYes, true, "Test Failed!"}}) {
        SCOPED_TRACE(c.reenable);
        SimStation fresh;
        fresh.st.programFolder = dir.path();
        fresh.powerUp();
        fresh.card.setAxisBlocked(AxisX, !c.jamAfterHoming);
        fresh.ui.onEvents = [&] {
            if (c.jamAfterHoming && fresh.st.pos.originOffset[AxisZ] != 0)
                fresh.card.setAxisBlocked(AxisX, true);
        };
        fresh.ui.inputs = {std::string("0.01"), std::string("12")};
        // The first answer acknowledges the position error message; the second answers the
        // re-enable question, and only No requests an operation stop.
        fresh.ui.answers = {AnswerOk, c.reenable};
        timedRunTest(fresh.st, true, wall);
        const Lines shown = fresh.ui.messageTexts();
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown[0], "Position error on axis #1  (X-axis)");
        EXPECT_EQ(shown[1], "Re-enable the controller?");
        EXPECT_EQ(shown[2], c.afterwards);
        EXPECT_EQ(shown.back(), "Test Failed!");
        EXPECT_EQ(operationStop(fresh.st).requested(), c.reenable == AnswerNo);
        EXPECT_FALSE(fresh.st.run.pauseRequested); // the test's own, ended with it
        EXPECT_FALSE(fs::exists(dir / "SERIAL12.TXT"));
        EXPECT_FALSE(fresh.card.spindleOutputOn());
    }
}

TEST_F(RunTest, NoTestWithoutMinutesOrASerialNumberThatNamesAFile)
{
    // Minutes that are no duration: nothing more is asked.
    for (auto minutes : {std::optional<std::string>("0"), std::optional<std::string>(""),
                         std::optional<std::string>("abc"), std::optional<std::string>("-1"),
                         std::optional<std::string>()}) {
        s.ui.prompts.clear();
        // Each of these minute values, and Cancel (the empty optional), ends the test after the
        // first prompt.
        s.ui.inputs = {minutes};
        timedRunTest(s.st, true, wall);
        EXPECT_EQ(s.ui.prompts, Lines{"How many minutes?"});
    }
    // Serial numbers that would lead the file elsewhere are asked again; an empty answer is
    // asked again without a word; Cancel ends without a test.
    s.ui.prompts.clear();
    // Six prompts in all: the minutes and five serial answers. "../12", "1 2" and the blank "  "
    // each bring the message, giving three, while the empty answer is asked again silently and
    // Cancel ends the test.
    s.ui.inputs = {std::string("0.01"), std::string("../12"), std::string(""),
                   std::string("1 2"), std::string("  "), std::nullopt};
    timedRunTest(s.st, true, wall);
    EXPECT_EQ(s.ui.prompts.size(), 6u);
    EXPECT_EQ(s.ui.messageTexts(),
              Lines(3, "A serial number is made of letters, digits, \"-\" and \"_\" only."));
    EXPECT_TRUE(s.ui.statusTrail.empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // Not while manual control is blocked, nor while a test runs, nor in demo mode.
    s.ui.prompts.clear();
    s.ui.messages.clear();
    // The false argument stands for blocked manual control. Inside the ServiceTest phase both
    // tests return without asking anything, and the spindle test still returns true there.
    timedRunTest(s.st, false, wall);
    enterPhase(s.st, Phase::ServiceTest);
    timedRunTest(s.st, true, wall);
    EXPECT_TRUE(spindleFollowingErrorTest(s.st, true));
    enterPhase(s.st, Phase::Idle);
    EXPECT_TRUE(s.ui.prompts.empty());
    EXPECT_TRUE(s.ui.messages.empty());
    s.st.servo.demoMode = true;
    timedRunTest(s.st, true, wall);
    EXPECT_TRUE(s.ui.prompts.empty());
    EXPECT_EQ(s.ui.messageTexts(),
              Lines{"The run test needs the servo card: in demo mode nothing moves."});
}

TEST_F(RunTest, ARecordThatCannotBeWrittenIsReportedInsteadOfAPass)
{
    // The folder does not exist, so appending fails; the message names the full report path
    // followed by the system's error text.
    s.st.programFolder = dir / "missing";
    s.ui.inputs = {std::string("0.01"), std::string("12")};
    timedRunTest(s.st, true, wall);
    EXPECT_EQ(s.ui.messageTexts(),
              Lines{"The test passed, but its record could not be added to " +
                    (dir / "missing" / "SERIAL12.TXT").string() + ": No such file or directory."});
}

TEST(SpindleTest, MaxThenRandomSpeedsWithTheFollowingErrorUntilAJogArrowStopsIt)
{
    SimStation s;
    s.powerUp();
    showStatus(s.st, "Ready");
    s.card.traceRegisters(true);
    // The scripted Yes answers the confirmation question; after 1500 readings the stop flag is set
    // just as a jog arrow press would set it.
    s.ui.answers = {AnswerYes};
    int readings = 0;
    bool blockedMeanwhile = true;
    s.ui.onEvents = [&] {
        blockedMeanwhile = blockedMeanwhile && currentPhase(s.st) == Phase::ServiceTest;
        if (s.ui.statusText().rfind("Spindle following error = ", 0) == 0 && ++readings == 1500)
            s.st.manual.testStopRequested = true;
    };
    EXPECT_TRUE(spindleFollowingErrorTest(s.st, true));

    EXPECT_EQ(s.ui.messageTexts(), Lines{"Run SPINDLE error test??"});
    EXPECT_EQ(s.ui.messages[0].buttons, Buttons::YesNo);
    EXPECT_TRUE(blockedMeanwhile);
    Lines speeds;
    for (const auto& l : linesStarting(commandsOf(s.card), "S LTRJ 1808 "))
        speeds.push_back(l.substr(12));
    ASSERT_EQ(speeds.size(), 3u); // two speeds, then the stop
    // The same load-to-rpm conversion as `spindleLoads`: the first speed must be 2000 rpm, and the
    // second a whole number of rpm from 600 up to, but not including, 2000.
    const double first = std::stod(speeds[0]) * 60 / (22.347776 * 4000);
    const double second = std::stod(speeds[1]) * 60 / (22.347776 * 4000);
    EXPECT_NEAR(first, 2000, 0.01);
    EXPECT_GE(second, 600 - 0.01);
    EXPECT_LT(second, 2000);
    EXPECT_NEAR(second, std::round(second), 0.01); // a whole number of rpm
    EXPECT_EQ(speeds[2], "0");

    // "Spindle following error = " + a whole number + ".   Must not exceed 32500!"
    auto isReading = [](const std::string& t) {
        const std::string head = "Spindle following error = ", tail = ".   Must not exceed 32500!";
        if (t.rfind(head, 0) != 0 || t.size() <= head.size() + tail.size() ||
            t.compare(t.size() - tail.size(), tail.size(), tail) != 0)
            return false;
        std::string number = t.substr(head.size(), t.size() - head.size() - tail.size());
        if (number[0] == '-')
            number.erase(0, 1);
        return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    };
    int running = 0, shown = 0;
    for (const auto& t : s.ui.statusTrail) {
        running += t == "Running spindle following error test.  Click quit to stop.";
        shown += isReading(t);
    }
    // The running message appears twice in the status trail, and the status shown before the test
    // ("Ready") is back once it ends.
    EXPECT_EQ(running, 2);
    EXPECT_GE(shown, 1500);
    EXPECT_EQ(s.ui.statusText(), "Ready");
    EXPECT_FALSE(s.card.spindleOutputOn());
    EXPECT_NE(currentPhase(s.st), Phase::ServiceTest);
}

TEST(SpindleTest, NoEndsTheKeyAndDemoModeCanBeStopped)
{
    SimStation s;
    s.powerUp();
    s.card.traceRegisters(true);
    // With no Yes scripted, the test returns false, sends no spindle command and shows no status.
    EXPECT_FALSE(spindleFollowingErrorTest(s.st, true));
    EXPECT_TRUE(linesStarting(commandsOf(s.card), "S ").empty());
    EXPECT_TRUE(s.ui.statusTrail.empty());

    s.st.servo.demoMode = true;
    s.ui.answers = {AnswerYes};
    s.ui.onEvents = [&] {
        if (s.ui.statusText().rfind("Spindle following error", 0) == 0)
            s.st.manual.testStopRequested = true;
    };
    EXPECT_TRUE(spindleFollowingErrorTest(s.st, true));
    // In demo mode the reading is 0; it is the second-to-last status entry because one more status
    // follows once the test stops.
    EXPECT_EQ(s.ui.statusTrail[s.ui.statusTrail.size() - 2],
              "Spindle following error = 0.   Must not exceed 32500!");
}
