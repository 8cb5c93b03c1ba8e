#include "station/mtconnect_items.h"
#include "station/shdr.h"

#include "files/file_chooser.h"
#include "servo/faults.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "station/program_buttons.h"
#include "station/startup.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim_station.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorlan::test {
namespace {

const std::filesystem::path kSample = QUORLAN_NC_SAMPLE_DIR;

// The execution state from what the station holds: whether a run is on the stack, its request
// flags and pause reason, the phase, the status line, a wait's reason and how the last run ended.
TEST(MtconnectItems, ExecutionFollowsTheRunsStateTable)
{
    const char* executing = "Program is executing.";
    const char* paused = "Program is paused.  [Resume] to continue,  [Return] to jog.";
    const struct Case {
        bool running, pauseRequested, stopRequested;
        const char* pauseReason;
        Phase phase;
        const char* status;
        const char* waitingFor;
        Execution expected;
        RunEnding ending = RunEnding::None;
    } cases[] = {
        {false, false, false, "", Phase::Idle, "", "", Execution::Ready},
        {true, false, false, "", Phase::Executing, executing, "", Execution::Active},
        // Pause pressed: still executing until the line's motion ends.
        {true, true, false, "", Phase::Executing, "Program will pause after current motion completes.", "",
         Execution::Active},
        {true, true, false, "", Phase::Paused, paused, "", Execution::Interrupted},
        {true, true, false, "", Phase::ToClearance, "Moving to clearance position.", "", Execution::Interrupted},
        {true, true, false, "", Phase::AtClearance, "At clearance position.", "", Execution::Interrupted},
        // A step through the pause runs a line of the program.
        {true, true, false, "", Phase::Stepping, executing, "", Execution::Active},
        {true, true, false, "Paused by M00.", Phase::Paused, paused, "Paused by M00.", Execution::ProgramStopped},
        {true, true, false, "Paused by m0.", Phase::Paused, paused, "", Execution::ProgramStopped},
        {true, true, false, "Paused by M01.", Phase::Paused, paused, "Paused by M01.", Execution::OptionalStop},
        {true, true, false, "Paused by M1.", Phase::Paused, paused, "", Execution::OptionalStop},
        {true, true, false, "Paused for the change to tool #3.", Phase::Paused, paused, "", Execution::ProgramStopped},
        {true, false, false, "", Phase::Executing, executing,
         "Waiting for the index pulse; the encoder shows 0 rpm.", Execution::Wait},
        {true, false, false, "", Phase::Executing, "Waiting for Spindle...", "", Execution::Wait},
        {true, false, false, "", Phase::Executing, "Synchronizing Lathe.  Wait.", "", Execution::Wait},
        // Halt: stopped while the run winds down and after it, until the next Start or load.
        {true, false, true, "", Phase::Halting, "Stopping motions.  Wait.", "", Execution::Stopped},
        {false, false, false, "", Phase::Idle, "", "", Execution::Stopped, RunEnding::Stopped},
        // The stop of an operation that is not a run (Esc in a jog) stops no run.
        {false, false, true, "", Phase::Idle, "", "", Execution::Ready},
        {true, false, false, "", Phase::RunEnded, "Program ended.", "", Execution::ProgramCompleted,
         RunEnding::Completed},
        {false, false, false, "", Phase::Idle, "", "", Execution::ProgramCompleted, RunEnding::Completed},
        // The status line alone says nothing of how a run ended.
        {false, false, false, "", Phase::Idle, "Program ended.", "", Execution::Ready},
    };
    for (const Case& c : cases) {
        SimStation s;
        s.st.run.running = c.running;
        s.st.run.pauseRequested = c.pauseRequested;
        if (c.stopRequested)
            operationStop(s.st).request();
        s.st.run.pauseReason = c.pauseReason;
        s.st.run.lastEnding = c.ending;
        enterPhase(s.st, c.phase);
        s.ui.showStatus(c.status);
        s.st.servo.waitingFor = c.waitingFor;
        EXPECT_EQ(executionText(executionOf(s.st)), executionText(c.expected))
            << static_cast<int>(c.phase) << " / " << c.status << " / " << c.pauseReason;
    }
}

// How a run ended holds after its message is closed, through to the next Start or load.
TEST(MtconnectItems, TheEndOfARunStandsUntilTheNextStartOrLoad)
{
    TempDir dir;
    SimStation s;
    for (const char* f : {"CONTROL.DAT", "default.cfg"})
        std::filesystem::copy_file(kSample / f, dir / f);
    std::filesystem::copy_file(kSample / "SHAFT.CFG", dir / "PART.CFG");
    const auto program = dir / "PART.NC";
    writeText(program, "G01 X-0.2 F20\nG01 Z-1\nG00 X0 Z0\n");
    s.st.programFolder = dir.path();
    startStation(s.st);
    auto load = [&] {
        chooseProgram(s.st, program.string(), "PART.NC");
        ASSERT_TRUE(openChosenProgram(s.st));
    };
    load();

    std::vector<std::string> seen; // while the run executes, once per line
    bool halt = false;
    int lineSeen = 0;
    s.ui.onEvents = [&] {
        if (!s.st.run.running || s.st.run.lineNumber == lineSeen || currentPhase(s.st) != Phase::Executing)
            return;
        lineSeen = s.st.run.lineNumber;
        seen.emplace_back(executionText(executionOf(s.st)));
        if (halt && lineSeen == 2)
            programButton_Click(s.st, 5);
    };
    auto run = [&] {
        seen.clear();
        lineSeen = 0;
        programButton_Click(s.st, 3);
    };

    run();
    EXPECT_EQ(seen, (std::vector<std::string>{"ACTIVE", "ACTIVE", "ACTIVE"}));
    EXPECT_EQ(executionText(executionOf(s.st)), "PROGRAM_COMPLETED");

    halt = true;
    run(); // a new Start leaves the completed run behind
    EXPECT_EQ(seen, (std::vector<std::string>{"ACTIVE", "ACTIVE"}));
    EXPECT_EQ(s.ui.messageTexts().back(), "Program execution aborted.");
    EXPECT_EQ(executionText(executionOf(s.st)), "STOPPED");
    load();
    EXPECT_EQ(executionText(executionOf(s.st)), "READY");
}

TEST(MtconnectItems, ReadsTheMachineInMillimetresAndItsFaultsInTheStationsWords)
{
    SimStation s;
    s.powerUp();
    ItemReader reader;
    linearMoveAndWait(s.st, 20, 20, 1.5, 0, 0); // inches on the factory lathe
    ItemValues v = reader.read(s.st);
    auto item = [&v](std::string_view key) { return v[itemIndexOf(key)]; };
    EXPECT_NEAR(std::stod(item("Xact")), 38.1, 0.001);
    EXPECT_EQ(item("Xact").size(), std::string("38.1000").size());
    EXPECT_EQ(item("estop"), "ARMED");
    EXPECT_EQ(item("Scmd"), "0");
    EXPECT_EQ(item("Sact"), "UNAVAILABLE"); // one encoder reading tells no speed
    EXPECT_EQ(item("Xfault"), "NORMAL||||");

    // The drives' power off: the emergency stop is triggered. A chip that stopped answering is
    // a fault with the station's text; a line end or the separator in it cannot split the line.
    s.card.setControllerDisabled(true);
    s.ui.answers = {AnswerOk};
    reportChipSilent(s.st, AxisZ);
    s.st.servo.faults.shield = "Safety shield | open\nnow";
    v = reader.read(s.st);
    EXPECT_EQ(item("estop"), "TRIGGERED");
    EXPECT_EQ(item("Zfault"), "FAULT||||The servo controller stopped answering on axis #3  (Z-axis).");
    EXPECT_EQ(item("shieldfault"), "FAULT||||Safety shield   open now");

    // Demo mode: the interpreter's positions, nothing read from a card.
    s.st.servo.demoMode = true;
    s.st.pos.targetPosition[AxisZ] = -1;
    s.st.pos.originOffset[AxisZ] = 0.5;
    v = reader.read(s.st);
    EXPECT_EQ(item("Zact"), "-12.7000");
    EXPECT_EQ(item("estop"), "UNAVAILABLE");
    EXPECT_EQ(item("Sact"), "UNAVAILABLE");
}

TEST(Shdr, TimestampsAreUtcWithMilliseconds)
{
    using namespace std::chrono;
    const auto t = sys_days{year{2026} / 12 / 13} + hours{10} + minutes{35} + seconds{1} + milliseconds{23};
    EXPECT_EQ(shdrTimestamp(t), "2026-12-13T10:35:01.023Z");
    EXPECT_EQ(shdrTimestamp(sys_days{year{2027} / 1 / 1} - milliseconds{1}), "2026-12-31T23:59:59.999Z");
}

TEST(Shdr, OnlyTheHeartbeatIsAnswered)
{
    const struct Case {
        const char* line;
        const char* answer;
    } cases[] = {
        {"* PING", "* PONG 10000\n"}, {"* PING  ", "* PONG 10000\n"}, {"* ping", ""},   {"PING", ""},
        {"* PING 1", ""},             {"* PONG 10000", ""},           {"|execution|ACTIVE", ""}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shdrAnswer(c.line), c.answer) << c.line;
}

// After the first lines only changes go out; samples at most once a tenth of a second, a held-back
// sample on a later call; conditions on lines of their own.
TEST(Shdr, TheFeedSendsChangesAndHoldsSamplesBackToTenASecond)
{
    ShdrFeed feed;
    ItemValues v;
    v.fill("UNAVAILABLE");
    v[itemIndexOf("execution")] = "READY";
    v[itemIndexOf("Xact")] = "1.0000";
    v[itemIndexOf("Xfault")] = "NORMAL||||";
    const std::string all = feed.changes(v, 0.0, "T0");
    EXPECT_EQ(all, feed.snapshot("T0"));
    EXPECT_EQ(all.substr(0, 40), "T0|avail|UNAVAILABLE|estop|UNAVAILABLE|m");
    EXPECT_NE(all.find("|execution|READY|"), std::string::npos);
    EXPECT_NE(all.find("\nT0|Xfault|NORMAL||||\n"), std::string::npos);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 6);

    EXPECT_EQ(feed.changes(v, 0.01, "T1"), "");
    v[itemIndexOf("Xact")] = "1.5000";
    v[itemIndexOf("execution")] = "ACTIVE";
    EXPECT_EQ(feed.changes(v, 0.05, "T2"), "T2|execution|ACTIVE\n");
    EXPECT_EQ(feed.changes(v, 0.10, "T3"), "T3|Xact|1.5000\n");
    v[itemIndexOf("Xact")] = "2.0000";
    v[itemIndexOf("Xfault")] = "FAULT||||Position error";
    EXPECT_EQ(feed.changes(v, 0.15, "T4"), "T4|Xfault|FAULT||||Position error\n");
    EXPECT_EQ(feed.changes(v, 0.20, "T5"), "T5|Xact|2.0000\n");
    // A new listener gets what was sent last; after a reset everything goes out again.
    EXPECT_NE(feed.snapshot("T6").find("|Xact|2.0000|"), std::string::npos);
    feed.reset();
    EXPECT_EQ(std::count_if(kMtconnectItems.begin(), kMtconnectItems.end(),
                            [out = feed.changes(v, 0.21, "T7")](const DataItemSpec& i) {
                                return out.find("|" + std::string(i.key) + "|") != std::string::npos;
                            }),
              static_cast<long>(kMtconnectItemCount));
}

} // namespace
} // namespace quorlan::test
