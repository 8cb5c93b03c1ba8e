#include "config/settings.h"
#include "nc/program_display.h"
#include "station/startup.h"
#include "tools/dryrun/dryrun.h"
#include "nc/run_control.h"
#include "servo/io.h"
#include "tests/nc/nc_fixture.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_dir.h"

namespace quorlan::test {
namespace {

const std::filesystem::path kSample = QUORLAN_NC_SAMPLE_DIR;
using Lines = std::vector<std::string>;

// The summary line without its run time, and the run time.
std::pair<std::string, double> withoutRunTime(const std::string& summary)
{
    const std::string key = "\"run_time_s\": ";
    const size_t at = summary.find(key);
    if (at == std::string::npos)
        return {summary, -1};
    const size_t end = summary.find(',', at);
    return {summary.substr(0, at) + summary.substr(end), std::stod(summary.substr(at + key.size()))};
}

// A program folder with the sample's settings files, a program and its settings, and a station
// on the simulated lathe brought up there as the station comes up.
struct RunRig {
    TempDir dir;
    SimStation sim;
    Station& st = sim.st;
    std::filesystem::path program = dir / "PART.NC";

    explicit RunRig(const std::string& text)
    {
        for (const char* f : {"CONTROL.DAT", "default.cfg"})
            std::filesystem::copy_file(kSample / f, dir / f);
        std::filesystem::copy_file(kSample / "SHAFT.CFG", dir / "PART.CFG");
        writeText(program, text);
        st.programFolder = dir.path();
    }
    RunOutcome run()
    {
        startStation(st);
        st.settings.programBasePath = basePathOf(program.string());
        st.settings.programName = "PART.NC";
        applyProgramSettings(st, LoadMode::Full);
        return runProgram(st, program);
    }
    int homings() const
    {
        const auto& t = sim.ui.statusTrail;
        return static_cast<int>(std::count(t.begin(), t.end(), "Moving machine to home position."));
    }
};

TEST(RunProgram, AnEmptyProgramHomesRunsNoLineAndCompletes)
{
    RunRig rig("");
    EXPECT_EQ(rig.run(), RunOutcome::Completed);
    EXPECT_EQ(rig.sim.ui.messageTexts(), std::vector<std::string>{"Program execution completed."});
    EXPECT_EQ(rig.homings(), 2);
    EXPECT_EQ(rig.st.run.lineNumber, 0);
    EXPECT_EQ(rig.sim.ui.statusText(), "Program ended.");
    EXPECT_EQ(rig.st.program.lines, (std::array<std::string, 3>{"", "", ""}));
}

TEST(RunProgram, AProgramThatIsGoneEndsTheRunAsAborted)
{
    RunRig rig("G00 X1\n");
    std::filesystem::remove(rig.program);
    EXPECT_EQ(rig.run(), RunOutcome::Aborted);
    const auto texts = rig.sim.ui.messageTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("cannot be opened"), std::string::npos);
    EXPECT_EQ(texts[1], "Program execution aborted.");
    EXPECT_EQ(rig.homings(), 0);
}

TEST(RunProgram, ADisabledControllerTheOperatorLeavesOffStartsNoRun)
{
    RunRig rig("G00 X-1\n");
    rig.sim.card.setControllerDisabled(true);
    EXPECT_EQ(rig.run(), RunOutcome::NotStarted);
    const auto texts = rig.sim.ui.messageTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Controller not enabled.  Enable the controller now?");
    EXPECT_EQ(rig.st.run.lineNumber, 0);
    EXPECT_EQ(rig.homings(), 0);
}

TEST(RunProgram, AFailedHomingAbortsTheRunBeforeItsFirstLine)
{
    RunRig rig("G00 X-1\n");
    rig.sim.card.setHomeSwitchFault(0, sim::SwitchFault::StuckOpen);
    EXPECT_EQ(rig.run(), RunOutcome::Aborted);
    EXPECT_EQ(rig.st.run.lineNumber, 0);
    EXPECT_EQ(rig.homings(), 1);
    const auto texts = rig.sim.ui.messageTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Axis 1(X-axis) home switch is open.");
    EXPECT_EQ(texts[1], "Program execution aborted.");
}

TEST(RunProgram, ARefusedPasswordRunsNothingAndSaysNothing)
{
    RunRig rig("G00 X1\n");
    setKey(rig.dir / "CONTROL.DAT", "PASSWORD", " Lathe ");
    rig.sim.ui.passwords.push_back(std::string("nope"));
    EXPECT_EQ(rig.run(), RunOutcome::Aborted);
    EXPECT_TRUE(rig.sim.ui.messageTexts().empty());
    EXPECT_EQ(rig.st.run.lineNumber, 0);
    EXPECT_EQ(rig.homings(), 0);

    RunRig accepted("G04 /1\n");
    setKey(accepted.dir / "CONTROL.DAT", "PASSWORD", " Lathe ");
    accepted.sim.ui.passwords.push_back(std::string("LATHE"));
    EXPECT_EQ(accepted.run(), RunOutcome::Completed);
}

TEST(RunProgram, TheLastToolsOffsetIsTakenOutAtTheEnd)
{
    RunRig rig("G00 X-1 Z-0.5\nM06 T0303\nG00 X-1.2 Z-0.6\n");
    setKey(rig.dir / "PART.CFG", "Home After Run", "N");
    std::array<double, 4> before{};
    rig.sim.ui.onEvents = [&] {
        if (rig.st.run.lineNumber == 1 && before[0] == 0)
            before = rig.st.pos.originOffset; // after homing, before the tool change
    };
    EXPECT_EQ(rig.run(), RunOutcome::Completed);
    EXPECT_EQ(rig.st.modal.currentTool, 3);
    EXPECT_NE(before[0], 0);
    EXPECT_NEAR(rig.st.pos.originOffset[0], before[0], 1e-12);
    EXPECT_NEAR(rig.st.pos.originOffset[2], before[2], 1e-12);
    EXPECT_EQ(rig.homings(), 1);
}

TEST(RunProgram, AStopEndsTheRunBeforeTheNextLineWithoutHomingAfter)
{
    RunRig rig("G00 X-1 Z-0.5\nG00 X-1.5\nG00 X-2\n");
    rig.sim.ui.onEvents = [&] {
        if (rig.st.run.lineNumber == 2)
            operationStop(rig.st).request();
    };
    EXPECT_EQ(rig.run(), RunOutcome::Aborted);
    EXPECT_EQ(rig.st.run.lineNumber, 2);
    EXPECT_EQ(rig.homings(), 1);
    EXPECT_EQ(rig.sim.ui.messageTexts(), std::vector<std::string>{"Program execution aborted."});
    EXPECT_EQ(rig.sim.ui.statusText(), "");
}

TEST(RunProgram, CantThreadEndsTheRunNotTheStation)
{
    RunRig rig("G00 X-0.5 Z-0.1\nG33 X-0.55 Z-1 K0.5 I0.01\nG00 X-1\n");
    rig.sim.ui.answers.push_back(AnswerOk); // run despite the finding at Start
    EXPECT_EQ(rig.run(), RunOutcome::Aborted);
    EXPECT_EQ(rig.st.run.lineNumber, 2);
    EXPECT_EQ(rig.homings(), 1);
    const auto texts = rig.sim.ui.messageTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].substr(0, 13), "Can't thread:");
    EXPECT_EQ(texts[2], "Program execution aborted.");
    // The station goes on: a homing, an operation of its own, works as before.
    OperationScope homing(rig.st, Operation::HomeZeroGoto);
    EXPECT_TRUE(homeAxes(rig.st));
}

// Start reads the program through after the password and before anything moves: a thread on
// line 4 that cannot be cut is named in one OK/Cancel message. Cancel ends the run there with the
// spindle still and no axis moved, and says nothing more; OK runs as before, up to that thread.
TEST(RunProgram, StartShowsWhatThePreflightFoundAndCancelMovesNothing)
{
    const std::string program =
        "G00 X-0.5 Z-0.1\nG01 X-0.6 F10\nG00 X-0.5\nG33 X-0.55 Z-1 K0.5 I0.01\nG00 X-1\n";
    RunRig cancelled(program);
    int motions = 0;
    bool spindleOn = false;
    cancelled.st.run.onMotion = [&](const MotionRecord&) { ++motions; };
    cancelled.sim.ui.onMessage = [&](const std::string&) {
        spindleOn = spindleOn || (cancelled.st.servo.controlImage & kOutSpindle) != 0;
    };
    const double x = cancelled.sim.card.axisPosition(AxisX);
    const double z = cancelled.sim.card.axisPosition(AxisZ);
    EXPECT_EQ(cancelled.run(), RunOutcome::Aborted);
    const auto texts = cancelled.sim.ui.messageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Read through before the start, the program has:\r\nLine 4: Can't "
                             "thread:  rpm=500  feed=250  LEAD=0.5",
                             0),
              0u)
        << texts[0];
    EXPECT_EQ(cancelled.sim.ui.messages[0].buttons, Buttons::OkCancel);
    EXPECT_EQ(motions, 0);
    EXPECT_FALSE(spindleOn);
    EXPECT_EQ(cancelled.sim.card.spindleRpm(), 0);
    EXPECT_EQ(cancelled.homings(), 0);
    EXPECT_EQ(cancelled.st.run.lineNumber, 0);
    EXPECT_EQ(cancelled.sim.card.axisPosition(AxisX), x);
    EXPECT_EQ(cancelled.sim.card.axisPosition(AxisZ), z);
    EXPECT_EQ(cancelled.sim.ui.programButtonCaption(3), "&Start");
    EXPECT_TRUE(cancelled.sim.ui.programButtonEnabled(3));

    RunRig ok(program);
    ok.sim.ui.answers.push_back(AnswerOk);
    EXPECT_EQ(ok.run(), RunOutcome::Aborted);
    EXPECT_EQ(ok.st.run.lineNumber, 4);
    const auto okTexts = ok.sim.ui.messageTexts();
    ASSERT_EQ(okTexts.size(), 3u);
    EXPECT_EQ(okTexts[0], texts[0]);
    EXPECT_EQ(okTexts[1].substr(0, 13), "Can't thread:");
    EXPECT_EQ(okTexts[2], "Program execution aborted.");
}

TEST(RunProgram, ACleanProgramStartsWithoutAMessage)
{
    RunRig rig("G00 X-0.5 Z-0.1\nG33 X-0.55 Z-1 K0.05 I0.01\nG00 X-1\n");
    EXPECT_EQ(rig.run(), RunOutcome::Completed);
    EXPECT_EQ(rig.sim.ui.messageTexts(), std::vector<std::string>{"Program execution completed."});
}

// A pause the program asks for says, after half a second, which line asked: M00, M01 or a tool
// change. The paused text stays in front; the Pause button's pause adds nothing.
TEST(RunProgram, APauseTheProgramAskedForSaysWhy)
{
    RunRig rig("G00 X-0.5 Z-0.1\nM01\nM06 T0202\nG00 X-1\n");
    setKey(rig.dir / "PART.CFG", "Pause Mode", "Y");
    setKey(rig.dir / "PART.CFG", "Home After Run", "N");
    const std::string paused = "Program is paused.  [Resume] to continue,  [Return] to jog.";
    double pausedAt = -1;
    int pauses = 0;
    bool pressPause = false;
    rig.sim.ui.onEvents = [&] {
        if (!rig.st.run.pauseRequested) {
            if (pressPause) // Pause, pressed by the operator on the last line
                rig.st.run.pauseRequested = true;
            pressPause = false;
            return;
        }
        if (pausedAt < 0)
            pausedAt = rig.sim.clock.peek();
        if (rig.sim.clock.peek() - pausedAt > 0.7) { // Resume
            rig.st.run.pauseRequested = false;
            pausedAt = -1;
            pressPause = ++pauses == 2;
        }
    };
    EXPECT_EQ(rig.run(), RunOutcome::Completed);
    Lines told;
    for (const auto& t : rig.sim.ui.statusTrail)
        if (t.rfind(paused, 0) == 0 && t != paused)
            told.push_back(t);
    EXPECT_EQ(told, (Lines{paused + "   Paused by M01.",
                           paused + "   Paused for the change to tool #2."}));
    EXPECT_EQ(pauses, 3);
}

// Halt keeps its meaning inside a thread: everything stops at once. In the cut it leaves the tool
// in the groove, and the end of the run says so; during the return it does not.
TEST(RunProgram, HaltInAThreadsCutSaysTheThreadIsLikelySpoiled)
{
    const struct {
        MotionKind haltAfter;
        std::string message;
    } cases[] = {
        {MotionKind::Thread,
         "Program execution aborted.\r\nHalted in pass 2 of 6 of the thread on line 2: the tool "
         "stopped in the groove while the spindle ran down, so the thread is likely spoiled. Check "
         "it before cutting it again."},
        {MotionKind::Rapid, "Program execution aborted."},
    };
    for (const auto& c : cases) {
        RunRig rig("G00 X0.5 Z0.1\nG33 X0.45 Z-1 K0.05 I0.01\n");
        int seen = 0;
        bool halted = false;
        rig.st.run.onMotion = [&](const MotionRecord& m) {
            if (m.line == 2 && m.kind == c.haltAfter)
                ++seen;
        };
        rig.sim.ui.onEvents = [&] {
            if (seen == 2 && !halted) {
                halted = true;
                haltRun(rig.st);
            }
        };
        EXPECT_EQ(rig.run(), RunOutcome::Aborted);
        EXPECT_TRUE(halted);
        EXPECT_EQ(rig.sim.ui.messageTexts(), Lines{c.message});
    }
}

TEST(DryRun, ExtentsTakeTheSweptPartOfEachArc)
{
    TempDir dir;
    for (const char* f : {"CONTROL.DAT", "default.cfg"})
        std::filesystem::copy_file(kSample / f, dir / f);
    std::filesystem::copy_file(kSample / "SHAFT.CFG", dir / "HALF.CFG");
    writeText(dir / "HALF.NC", "G00 X-1 Z-1\nG02 X-1 Z-2 R0.5\n");
    DryRunOptions options;
    options.program = dir / "HALF.NC";
    options.settingsFolder = dir.path();
    const DryRunResult r = dryRun(options);
    EXPECT_EQ(r.outcome, RunOutcome::Completed);
    // The half circle from Z-1 to Z-2 about X-1, Z-1.5, clockwise: down to on the way.
    EXPECT_NEAR(r.xMin, -1.5, 1e-9);
    EXPECT_NEAR(r.xMax, -1, 1e-9);
    EXPECT_NEAR(r.zMin, -2, 1e-9);
    EXPECT_NEAR(r.zMax, 0, 1e-9); // the first leg, X alone from home at Z0
    EXPECT_EQ(dryRunText(r).substr(0, 5), "    1");
}

// The sample part program, run as quorlan-dryrun runs it, must command exactly the motions
// of its committed output. The run time may move a little with the simulated servo loop.
TEST(DryRun, TheSampleProgramMakesItsCommittedMotions)
{
    TempDir dir;
    for (const char* f : {"CONTROL.DAT", "default.cfg", "SHAFT.CFG", "SHAFT.NC"})
        std::filesystem::copy_file(kSample / f, dir / f);
    DryRunOptions options;
    options.program = dir / "SHAFT.NC";
    options.settingsFolder = dir.path();
    const DryRunResult result = dryRun(options);
    EXPECT_EQ(result.outcome, RunOutcome::Completed);

    const std::string got = dryRunJson(result);
    const std::string want = readText(kSample / "SHAFT.expected.jsonl");
    const auto split = [](const std::string& s) {
        const auto cut = s.rfind("{\"summary\"");
        return std::pair{s.substr(0, cut), s.substr(cut)};
    };
    const auto [gotMotions, gotSummary] = split(got);
    const auto [wantMotions, wantSummary] = split(want);
    EXPECT_EQ(gotMotions, wantMotions);
    const auto [gotRest, gotTime] = withoutRunTime(gotSummary);
    const auto [wantRest, wantTime] = withoutRunTime(wantSummary);
    EXPECT_EQ(gotRest, wantRest);
    EXPECT_GT(wantTime, 0);
    EXPECT_NEAR(gotTime, wantTime, 0.01 * wantTime);
}

} // namespace
} // namespace quorlan::test
