/*
 * Drives the five program buttons through whole runs on a simulated lathe in simulated time,
 * checking captions, status lines, messages and the card's outputs. Each test builds a RunRig,
 * which copies the sample settings into a temporary folder, writes an NC program, loads it and
 * then presses Start. Start does not return until the run is over, so every mid-run press comes
 * from a scripted step. Those steps are tried once per pass of window events. Checks written after
 * start() therefore see the station as the run left it. The RunEndings tests check that every kind
 * of ending leaves spindle, coolant and shield lock off.
 */
#include "config/settings.h"
#include "files/file_chooser.h"
#include "nc/run_control.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/spindle.h"
#include "manual/position_display.h"
#include "station/operation_runner.h"
#include "station/program_buttons.h"
#include "station/startup.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim_station.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace quorlan::test {
namespace {

// The sample folder is fixed at build time by QUORLAN_NC_SAMPLE_DIR, and RunRig copies its
// settings files from there.
const std::filesystem::path kSample = QUORLAN_NC_SAMPLE_DIR;

// The five program buttons as the operator sees them: caption, "+" on, "-" off.
const char* kIdle = "Set&up+ &Edit+ &Start+ Pre&view+ &Quit+";
// Buttons run left to right as press() numbers them, 1 to 5. Starting from kIdle: 1 is Setup or
// Pause, 2 is 1 Step, 3 is Start or Resume, 4 is Preview, Return or Reset, and 5 is Quit or Halt.
const char* kExecuting = "&Pause+ &1 Step+ &Start- Retur&n- &Halt+";
// Differs from kExecuting only in a disabled 1 Step, which is the row after a pause has been
// resumed.
const char* kExecutingAfterPause = "&Pause+ &1 Step- &Start- Retur&n- &Halt+";
// While a single step runs, button 3 is captioned Resume but is disabled, as are Return and 1
// Step.
const char* kOneStep = "&Pause+ &1 Step- &Resume- Retur&n- &Halt+";
const char* kPaused = "&Pause- &1 Step+ &Resume+ Retur&n+ &Quit+";
// During the move to clearance only Return and Quit stay enabled.
const char* kMovingToClearance = "&Pause- &1 Step- &Resume- Retur&n+ &Quit+";
// At clearance, button 1 reads Setup again and button 4 becomes Reset.
const char* kAtClearance = "Set&up+ &1 Step- &Resume+ Rese&t+ &Quit+";
const char* kReturning = "Set&up- &1 Step- &Resume- Rese&t- &Quit+";
const char* kEnded = "Set&up+ &1 Step- &Start+ Retur&n- &Quit+";
// After Halt only Preview and Quit read as enabled, although a Preview press must still start
// nothing while the run unwinds.
const char* kAfterHalt = "Set&up- &1 Step- &Start- Pre&view+ &Quit+";
const char* kPausedStatus = "Program is paused.  [Resume] to continue,  [Return] to jog.";

// A program folder with the sample lathe's settings and a program chosen with File, on the
// simulated lathe in simulated time. The operator acts through a script: at every pass of window
// events the next step's condition is tried, and when it holds its action runs once.
struct RunRig {
    // Declared first because `program` is built from it, and members are initialised in
    // declaration order.
    TempDir dir;
    SimStation sim;
    // These references bind into `sim`, so they must stay declared after it.
    Station& st = sim.st;
    ScriptedOperator& ui = sim.ui;
    std::filesystem::path program = dir / "PART.NC";

    // A scripted operator action: `when` is polled at each events pass, and `then` runs once, the
    // first time `when` holds.
    struct Step {
        std::function<bool()> when;
        std::function<void()> then;
    };
    std::vector<Step> script;
    // Index of the step still waiting; start() checks that it reached the end of `script`.
    size_t next = 0;
    // Counts events passes so that a step waiting forever can be cut off.
    long passes = 0;

    explicit RunRig(const std::string& text)
    {
        // The sample lathe's control and default settings go in unchanged.
        for (const char* f : {"CONTROL.DAT", "default.cfg"})
            std::filesystem::copy_file(kSample / f, dir / f);
        // SHAFT.CFG is renamed after the program so it becomes the part settings file, which tests
        // then edit with setKey.
        std::filesystem::copy_file(kSample / "SHAFT.CFG", dir / "PART.CFG");
        writeText(program, text);
        st.programFolder = dir.path();
        // Tries at most one step per pass. A step's action may press a button that itself leads to
        // more passes of events.
        ui.onEvents = [this] {
            // A script that waits for something that never comes must not hold the test.
            if (++passes == 20'000'000) {
                ADD_FAILURE() << "script stuck at step " << next;
                operationStop(st).request();
            }
            if (next < script.size() && script[next].when()) {
                // The action is copied and `next` advanced before it runs. Any passes the action
                // causes therefore already try the following step rather than rerunning this one.
                auto then = script[next].then;
                ++next;
                then();
            }
        };
    }

    // Start-up, then File with this program chosen.
    void load()
    {
        // Start-up comes before choosing the program; a failed open stops only load(), with an
        // assertion failure.
        startStation(st);
        chooseProgram(st, program.string(), "PART.NC");
        ASSERT_TRUE(openChosenProgram(st));
    }
    // Button numbers match row()'s order, 1 to 5.
    void press(int button) { programButton_Click(st, button); }
    // Start is only valid from the idle row. press(3) returns after the whole run, when every
    // script step should have fired.
    void start()
    {
        ASSERT_EQ(row(), kIdle);
        press(3);
        EXPECT_EQ(next, script.size()) << "script steps not reached";
    }

    // Builds the same caption-and-flag form as the kIdle constants. For example, an enabled
    // "&Pause" gives "&Pause+", and buttons are joined by single spaces.
    std::string row() const
    {
        std::string out;
        for (int b = 1; b <= 5; ++b)
            out += (b > 1 ? " " : "") + ui.buttons[b].caption + (ui.buttons[b].enabled ? "+" : "-");
        return out;
    }
    // Position in program coordinates: the commanded position less the origin offset, so after
    // "G00 X-1" this is about -1.
    double programX() { return commandedPosition(st, AxisX) - st.pos.originOffset[AxisX]; }
    double programZ() { return commandedPosition(st, AxisZ) - st.pos.originOffset[AxisZ]; }
    // How many times a status line was shown over the whole trail, not just the current one.
    int count(const std::string& status) const
    {
        const auto& t = ui.statusTrail;
        return static_cast<int>(std::count(t.begin(), t.end(), status));
    }
    // Whether the spindle output was ever switched on since the trace was cleared.
    bool spindleSwitchedOn() const
    {
        for (const auto& w : sim.trace.writes)
            if (w.reg == kControlRegister && (w.value & kOutSpindle))
                return true;
        return false;
    }
};

const char* kFourMoves = "M03 S800\n"
                         "G00 X-1 Z-0.5\n"
                         "G01 Z-1.5 F20\n"
                         "G01 Z-2\n"
                         "G00 X-0.5\n";

TEST(RunButtons, PauseReturnAndTwoResumesWalkThePhasesAndComeBackToThePoint)
{
    RunRig rig(kFourMoves);
    rig.load();
    double clearanceX = 0;
    // Pause, Return to clearance, Resume back to the paused point, then Resume the run. Each step
    // waits on the row or the status line that the previous press should bring.
    rig.script = {
        {[&] { return rig.st.run.lineNumber == 3; },
         [&] {
             EXPECT_EQ(rig.row(), kExecuting);
             EXPECT_EQ(rig.ui.statusText(), "Program is executing.");
             EXPECT_FALSE(rig.ui.jogPanelInFront);
             EXPECT_FALSE(rig.ui.fileEnabled);
             rig.press(1);
             EXPECT_EQ(rig.ui.statusText(), "Program will pause after current motion completes.");
         }},
        {[&] { return rig.row() == kPaused; },
         [&] {
             // The line that was moving finished first, then the spindle stopped.
             EXPECT_EQ(rig.st.run.lineNumber, 3);
             EXPECT_NEAR(rig.programZ(), -1.5, 1e-3);
             EXPECT_LT(rig.sim.card.spindleRpm(), 5);
             EXPECT_EQ(rig.ui.statusText(), kPausedStatus);
             EXPECT_FALSE(rig.ui.jogPanelInFront);
             EXPECT_EQ(rig.ui.beeps, 1);
             ASSERT_TRUE(rig.st.pos.highestX);
             // The clearance X is the highest X seen, taken here so the clearance move can be
             // checked against it.
             clearanceX = *rig.st.pos.highestX;
             // Button 4 is Return in the paused row and starts the move to clearance.
             rig.press(4);
         }},
        {[&] { return rig.ui.statusText() == "Moving to clearance position."; },
         [&] {
             EXPECT_EQ(rig.row(), kMovingToClearance);
             EXPECT_TRUE(rig.ui.jogPanelInFront);
         }},
        {[&] { return rig.ui.statusText() == "At clearance position."; },
         [&] {
             EXPECT_EQ(rig.row(), kAtClearance);
             EXPECT_TRUE(rig.st.run.atClearance);
             EXPECT_NEAR(rig.programX(), clearanceX, 1e-3);
             // Clearance is at program Z 0 with X at the recorded highest X.
             EXPECT_NEAR(rig.programZ(), 0, 1e-3);
             // Resume at clearance first returns to the paused point and does not yet run the
             // program.
             rig.press(3);
         }},
        {[&] { return rig.ui.statusText() == "Returning to position."; },
         [&] { EXPECT_EQ(rig.row(), kReturning); }},
        {[&] { return rig.row() == kPaused; },
         [&] {
             // Back where the run paused, and paused again.
             EXPECT_NEAR(rig.programX(), -1, 1e-3);
             EXPECT_NEAR(rig.programZ(), -1.5, 1e-3);
             EXPECT_EQ(rig.st.run.lineNumber, 3);
             rig.press(3);
         }},
        {[&] { return rig.row() == kExecutingAfterPause; },
         [&] {
             EXPECT_EQ(rig.ui.statusText(), "Program is executing.");
             // The spindle comes back at the programmed S800.
             EXPECT_NEAR(rig.sim.card.spindleRpm(), 800, 10); // restarted at selectedRpm
         }},
    };
    // Checked at the moment the completion message shows, before the station goes back to idle.
    rig.ui.onMessage = [&](const std::string& text) {
        if (text == "Program execution completed.") {
            EXPECT_EQ(rig.row(), kEnded);
            EXPECT_EQ(rig.ui.statusText(), "Program ended.");
        }
    };
    rig.start();
    EXPECT_EQ(rig.ui.messageTexts(), std::vector<std::string>{"Program execution completed."});
    // The run went on to the last line after both resumes.
    EXPECT_EQ(rig.st.run.lineNumber, 5);
    EXPECT_EQ(rig.row(), kIdle);
    EXPECT_TRUE(rig.ui.jogPanelInFront);
    EXPECT_TRUE(rig.ui.fileEnabled);
    EXPECT_FALSE(rig.st.run.running);
}

TEST(RunButtons, OneStepWhilePausedRunsExactlyOneLineAndPausesAgain)
{
    RunRig rig(kFourMoves);
    rig.load();
    rig.script = {
        {[&] { return rig.st.run.lineNumber == 2; }, [&] { rig.press(1); }},
        {[&] { return rig.row() == kPaused; },
         [&] {
             EXPECT_EQ(rig.st.run.lineNumber, 2);
             // 1 Step while paused runs one line.
             rig.press(2);
         }},
        {[&] { return rig.row() == kOneStep; },
         [&] { EXPECT_EQ(rig.ui.statusText(), "Executing one step."); }},
        {[&] { return rig.row() == kPaused; },
         [&] {
             // One line later it pauses again, and each pause beeps, giving 2.
             EXPECT_EQ(rig.st.run.lineNumber, 3);
             EXPECT_EQ(rig.ui.beeps, 2);
             // Resume runs the rest so the run completes.
             rig.press(3);
         }},
    };
    rig.start();
    EXPECT_EQ(rig.ui.messageTexts(), std::vector<std::string>{"Program execution completed."});
}

TEST(RunButtons, OneStepWhileExecutingPausesAfterTheLine)
{
    RunRig rig(kFourMoves);
    rig.load();
    rig.script = {
        {[&] { return rig.st.run.lineNumber == 2 && rig.row() == kExecuting; },
         [&] {
             // 1 Step while executing only asks for a pause; it does not ask for a step.
             rig.press(2);
             EXPECT_TRUE(rig.st.run.pauseRequested);
             EXPECT_FALSE(rig.st.run.stepRequested);
         }},
        {[&] { return rig.row() == kPaused; },
         [&] {
             EXPECT_EQ(rig.st.run.lineNumber, 2);
             rig.press(3);
         }},
        {[&] { return rig.row() == kExecutingAfterPause; }, [] {}},
    };
    rig.start();
    EXPECT_EQ(rig.st.run.lineNumber, 5);
}

TEST(RunButtons, ResetAtClearanceAbortsTheRunAfterItsQuestion)
{
    RunRig rig(kFourMoves);
    rig.load();
    rig.script = {
        {[&] { return rig.st.run.lineNumber == 2; }, [&] { rig.press(1); }},
        {[&] { return rig.row() == kPaused; }, [&] { rig.press(4); }},
        {[&] { return rig.row() == kAtClearance; },
         [&] {
             // Answers are taken in order by the next question, so this Cancel goes to the first
             // Reset.
             rig.ui.answers.push_back(AnswerCancel);
             rig.press(4); // Cancel: nothing happens
             // A cancelled Reset leaves the stop unrequested.
             EXPECT_FALSE(operationStop(rig.st).requested());
             rig.ui.answers.push_back(AnswerOk);
             rig.press(4);
             // Confirming Reset requests the operation stop, which aborts the run.
             EXPECT_TRUE(operationStop(rig.st).requested());
         }},
    };
    rig.start();
    const auto question = "Rewind the program to the beginning?";
    EXPECT_EQ(rig.ui.messageTexts(),
              (std::vector<std::string>{question, question, "Program execution aborted."}));
    EXPECT_EQ(rig.ui.messages[0].buttons, Buttons::OkCancel);
    EXPECT_EQ(rig.ui.messages[0].icon, Icon::Question);
    // The run ended at the line where it paused.
    EXPECT_EQ(rig.st.run.lineNumber, 2);
    // Only the homing before the run shows this status; an aborted run does not home afterwards.
    EXPECT_EQ(rig.count("Moving machine to home position."), 1); // none after the run
    EXPECT_EQ(rig.row(), kIdle);
    // The stop request that Reset raised is cleared by the time Start returns.
    EXPECT_FALSE(operationStop(rig.st).requested()); // Start clears it after the run
}

TEST(RunButtons, QuitWhilePausedEndsTheRunWithoutAMessage)
{
    RunRig rig(kFourMoves);
    rig.load();
    rig.script = {
        {[&] { return rig.st.run.lineNumber == 2; }, [&] { rig.press(1); }},
        {[&] { return rig.row() == kPaused; },
         [&] {
             rig.ui.answers.push_back(AnswerOk);
             // Button 5 reads Quit while paused, and the OK answer confirms its question.
             rig.press(5);
             EXPECT_TRUE(rig.st.run.quitRequested);
         }},
    };
    rig.start();
    // Quit ends the run with its question only, with no completion or abort message after it.
    EXPECT_EQ(rig.ui.messageTexts(), std::vector<std::string>{"Quit execution of toolpath?"});
    EXPECT_EQ(rig.st.run.lineNumber, 2);
    // The quit request is cleared once the run is over.
    EXPECT_FALSE(rig.st.run.quitRequested);
    // Quitting a run does not close the window.
    EXPECT_EQ(rig.ui.closeRequests, 0);
    EXPECT_EQ(rig.row(), kIdle);
    // Quit with no run closes the main window.
    rig.press(5);
    EXPECT_EQ(rig.ui.closeRequests, 1);
}

TEST(RunButtons, HaltMidMoveStopsTheAxesAtOnceAndNothingElseStartsInsideTheRun)
{
    RunRig rig("M03 S800\nG01 X-1 Z-0.2 F20\nG01 Z-2 F10\nG00 X-0.5\n");
    rig.load();
    rig.script = {
        {[&] { return rig.st.run.lineNumber == 3 && rig.programZ() < -0.6; },
         [&] {
             // Halt takes effect at once. The row, stop request and status are checked straight
             // after the press, not after a pass.
             rig.press(5);
             EXPECT_EQ(rig.row(), kAfterHalt);
             EXPECT_TRUE(operationStop(rig.st).requested());
             // The status line is blank, while the trail shows the motion stop was announced.
             EXPECT_EQ(rig.ui.statusText(), "");
             EXPECT_GE(rig.count("Stopping motions.  Wait."), 1);
             // Preview reads on, but no preview may start inside the run, nor a program load.
             rig.press(4);
             EXPECT_NE(currentPhase(rig.st), Phase::Previewing);
             EXPECT_FALSE(fileButtonAllowed(rig.st));
         }},
    };
    rig.start();
    EXPECT_EQ(rig.ui.messageTexts(), std::vector<std::string>{"Program execution aborted."});
    EXPECT_EQ(rig.st.run.lineNumber, 3);
    // Stopped abruptly well short of Z-2: at 10 per minute the slide hardly moves on.
    EXPECT_GT(rig.programZ(), -0.7);
    EXPECT_LT(rig.sim.card.spindleRpm(), 5);
    // The preview was cleared once, by Start, and the refused Preview press added none.
    EXPECT_EQ(rig.ui.previewClears, 1); // only Start's
    // Once the run is over, File is allowed again.
    EXPECT_TRUE(fileButtonAllowed(rig.st));
}

// The spindle's run-up lets the display run (the position display's timer here) and nothing
// else: a press made meanwhile waits for the run-up to end, and no operation starts from a timer.
TEST(RunButtons, TheSpindleRunUpKeepsTheDisplayMovingWhilePressesWait)
{
    RunRig rig("M03 S800\nG01 X-1 Z-0.2 F20\nG00 X-0.5\n");
    rig.load();
    // Reads the output image the station keeps, not the card, so this is the ordered spindle
    // output.
    const auto spindleOn = [&] { return (rig.st.servo.controlImage & kOutSpindle) != 0; };
    int displayPasses = 0;
    std::set<std::string> countdownSeen; // the status line as each display pass found it
    bool admittedInDisplay = false;
    // Stands in for the position display's timer. It counts passes only while the spindle is on
    // and before the script step has fired, which is the run-up.
    rig.ui.onDisplay = [&] {
        if (!spindleOn() || rig.next > 0)
            return;
        ++displayPasses;
        posupdate_Timer(rig.st);
        // Collects each distinct status seen, so a moving countdown yields many distinct lines.
        countdownSeen.insert(rig.ui.statusText());
        // Neither a jog nor a home, zero or goto operation may be admitted from inside a display
        // pass during the run-up.
        admittedInDisplay = admittedInDisplay || runnerAdmits(rig.st, Operation::Jog) ||
                            runnerAdmits(rig.st, Operation::HomeZeroGoto);
    };
    double rpmAtPress = -1;
    rig.script = {
        {spindleOn, [&] { rpmAtPress = rig.sim.card.spindleRpm(); }},
    };
    rig.start();
    // The run-up of 800 rpm is 2 s of ramp and 1 s more, after 0.8 s for the relays: looked at
    // every 10 ms.
    EXPECT_GT(displayPasses, 300);
    EXPECT_GT(countdownSeen.size(), 25u) << "the countdown moves between display passes";
    EXPECT_FALSE(admittedInDisplay);
    EXPECT_NEAR(rpmAtPress, 800, 10) << "the press landed inside the run-up";
    EXPECT_EQ(rig.ui.messageTexts(), std::vector<std::string>{"Program execution completed."});
}

TEST(RunButtons, HaltDuringHomingBeforeTheRunExecutesNoLine)
{
    RunRig rig(kFourMoves);
    rig.load();
    // Halts as soon as homing before the run is announced.
    rig.script = {
        {[&] { return rig.ui.statusText() == "Moving machine to home position."; },
         [&] { rig.press(5); }},
    };
    rig.start();
    // No program line ran.
    EXPECT_EQ(rig.st.run.lineNumber, 0);
    EXPECT_EQ(rig.ui.messageTexts().back(), "Program execution aborted.");
    // No homing after the run: the last homing status is the one Halt cut short.
    const auto& t = rig.ui.statusTrail;
    // Everything after the Halt's announcement must show neither an ended run nor a fresh homing.
    const auto halt = std::find(t.begin(), t.end(), "Stopping motions.  Wait.");
    ASSERT_NE(halt, t.end());
    EXPECT_EQ(std::find(halt, t.end(), "Program ended."), t.end());
    EXPECT_EQ(std::count(halt, t.end(), "Moving machine to home position."), 0);
}

// Spindle Mode 1 starts the spindle at the run's start: not for a run that executes nothing.
TEST(RunButtons, ARunThatExecutesNothingNeverStartsTheSpindle)
{
    // Each case sets a reason for the run to execute nothing, and gives the messages expected from
    // it.
    struct Case {
        const char* name;
        const char* text;
        bool refusePassword;
        bool removeFile;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"refused password", "G00 X-1\n", true, false, {}},
        {"missing file", "G00 X-1\n", false, true, {"", "Program execution aborted."}},
        {"empty file", "", false, false, {"Program execution completed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig(c.text);
        // Spindle Mode 1 is the mode that would switch the spindle on at the run's start.
        setKey(rig.dir / "PART.CFG", "Spindle Mode", "1");
        if (c.refusePassword) {
            setKey(rig.dir / "CONTROL.DAT", "PASSWORD", "Lathe");
            // Queued as the operator's answer to the password prompt.
            rig.ui.passwords.push_back(std::string("nope"));
        }
        rig.load();
        // A selected speed is set so that Mode 1 would have something to start.
        rig.st.manual.selectedRpm = 900;
        // The file goes after loading, so only the open at Start fails.
        if (c.removeFile)
            std::filesystem::remove(rig.program);
        // Clearing after load keeps only the run's own writes in the trace.
        rig.sim.trace.clear();
        rig.sim.trace.record = true;
        rig.start();
        EXPECT_FALSE(rig.spindleSwitchedOn());
        EXPECT_EQ(rig.st.run.lineNumber, 0);
        auto texts = rig.ui.messageTexts();
        ASSERT_EQ(texts.size(), c.messages.size());
        if (c.removeFile) {
            // Only the first message's gist is checked for the missing file.
            EXPECT_NE(texts[0].find("cannot be opened"), std::string::npos);
        }
        if (!texts.empty()) {
            EXPECT_EQ(texts.back(), c.messages.back());
        }
        // The password is asked only when CONTROL.DAT sets one.
        EXPECT_EQ(rig.ui.passwordAsked, c.refusePassword ? 1 : 0);
    }

    // The same run with the right password starts the spindle and runs its line.
    RunRig rig("G00 X-1\n");
    setKey(rig.dir / "PART.CFG", "Spindle Mode", "1");
    setKey(rig.dir / "CONTROL.DAT", "PASSWORD", "Lathe");
    // The answer differs from the stored "Lathe" by case and surrounding spaces, and the test
    // expects it to be accepted.
    rig.ui.passwords.push_back(std::string(" lathe "));
    rig.load();
    rig.st.manual.selectedRpm = 900;
    rig.sim.trace.clear();
    rig.sim.trace.record = true;
    rig.start();
    EXPECT_TRUE(rig.spindleSwitchedOn());
    EXPECT_EQ(rig.st.run.lineNumber, 1);
}

TEST(RunButtons, WithSpindleModeZeroResumeRestartsTheSpindleThePauseStopped)
{
    RunRig rig("G00 X-1 Z-0.5\nG01 Z-1 F20\nG01 Z-1.5\n");
    // Spindle Mode 0: the program itself starts no spindle, so the speed comes from the manual
    // start below.
    setKey(rig.dir / "PART.CFG", "Spindle Mode", "0");
    rig.load();
    double rpm = 1000; // started by hand before the run
    // Started by hand before the run, at 1000 rpm.
    setSpindleRpm(rig.st, rpm, false);
    ASSERT_NEAR(rig.sim.card.spindleRpm(), 1000, 10);
    rig.script = {
        {[&] { return rig.st.run.lineNumber == 1; }, [&] { rig.press(1); }},
        {[&] { return rig.row() == kPaused; },
         [&] {
             // Pause stopped the spindle even though the program never started it.
             EXPECT_LT(rig.sim.card.spindleRpm(), 5);
             rig.press(3);
         }},
        {[&] { return rig.st.run.lineNumber == 2; },
         [&] { EXPECT_NEAR(rig.sim.card.spindleRpm(), 1000, 10); }},
    };
    rig.start();
    EXPECT_EQ(rig.ui.messageTexts().back(), "Program execution completed.");
}

TEST(RunButtons, TheLastToolsOffsetComesOutAsM06PutItIn)
{
    RunRig rig("G00 X-1 Z-0.5\nM06 T0303\nG00 X-1.2 Z-0.6\n");
    // With no homing after the run, the final offsets are left as the run ends them.
    setKey(rig.dir / "PART.CFG", "Home After Run", "N");
    rig.load();
    std::array<double, 4> before{};
    rig.script = {
        {[&] { return rig.st.run.lineNumber == 1; },
         [&] { before = rig.st.pos.originOffset; }},
        // The tool's offset changes in the settings while the run is on.
        {[&] { return rig.st.run.lineNumber == 3; },
         [&] {
             // Tool 3's offsets are edited after M06 has already applied them.
             setKey(rig.dir / "PART.CFG", "Tool 3 Offset", "0.250");
             setKey(rig.dir / "PART.CFG", "Tool 3 Z Offset", "-0.700");
         }},
    };
    rig.start();
    EXPECT_EQ(rig.ui.messageTexts().back(), "Program execution completed.");
    EXPECT_NEAR(rig.st.pos.originOffset[AxisX], before[AxisX], 1e-12);
    EXPECT_NEAR(rig.st.pos.originOffset[AxisZ], before[AxisZ], 1e-12);
    // The edited value was read: -3.5 plus the new 0.250 gives -3.25.
    EXPECT_NEAR(rig.st.settings.toolOffsets[3].x, -3.5 + 0.25, 1e-12); // the new value is read
}

TEST(RunButtons, SetupAtClearanceOpensTheDialogAndReloadsPaused)
{
    RunRig rig(kFourMoves);
    rig.load();
    rig.script = {
        {[&] { return rig.st.run.lineNumber == 2; },
         [&] {
             rig.press(2); // 1 Step while executing: a pause
         }},
        {[&] { return rig.row() == kPaused; }, [&] { rig.press(4); }},
        {[&] { return rig.row() == kAtClearance; },
         [&] {
             // Setup at clearance opens the setup dialog for the loaded program.
             rig.press(1);
             EXPECT_EQ(rig.ui.setupCaptions, std::vector<std::string>{"Setup - [PART.NC]"});
             // A Paused load keeps the run's captions.
             EXPECT_EQ(rig.row(), kAtClearance);
             // Resume from clearance returns to the paused point and pauses there.
             rig.press(3);
         }},
        {[&] { return rig.row() == kPaused; }, [&] { rig.press(3); }},
    };
    rig.start();
    EXPECT_EQ(rig.ui.messageTexts().back(), "Program execution completed.");
}

// The station's process ends where the window closed; the test unwinds from there instead.
struct ProcessEnded {};

TEST(RunButtons, ClosingDuringARunStopsTheMachineAndClosesTheCard)
{
    RunRig rig("M03 S800\nG01 X-1 Z-0.2 F20\nG01 Z-2 F10\n");
    rig.load();
    double z = 0;
    rig.script = {
        {[&] { return rig.st.run.lineNumber == 3 && rig.programZ() < -0.5; },
         [&] {
             // Closing the window mid-feed. The library is closed and every output is off before
             // the call returns.
             closeDuringOperation(rig.st);
             EXPECT_FALSE(rig.sim.library.isOpen());
             EXPECT_EQ(rig.sim.card.controlRegister(), 0); // every output off
             // Two simulated seconds after the close, Z is recorded as the resting point.
             rig.sim.clock.advance(2);
             z = rig.sim.card.axisPosition(AxisZ);
             // Unwinds out of the nested events pass and the Start press.
             throw ProcessEnded{};
         }},
    };
    // The throw has to reach the test through Start's press.
    EXPECT_THROW(rig.press(3), ProcessEnded);
    // The slide stopped where the close found it.
    rig.sim.clock.advance(2);
    // Two more seconds leave Z unchanged, so the slide is not coasting.
    EXPECT_NEAR(rig.sim.card.axisPosition(AxisZ), z, 1e-3);
}


// Whatever ends a run, nothing it switched on stays on: spindle, coolant and shield lock off.
// A program that switches the spindle and the coolant on and never off again.
const char* kWetCut = "M03 S800\n"
                      "M08\n"
                      "G00 X-1 Z-0.5\n"
                      "G01 Z-1.5 F20\n"
                      "G01 Z-2\n"
                      "G00 X-0.5\n";
// A thread no speed can cut: the pre-flight lists it, the run stops at it.
const char* kUncuttableThread = "M03 S800\n"
                                "M08\n"
                                "G00 X0.6 Z0.2\n"
                                "G33 X0.45 Z-1 K10 I0.01 Q\n";

// One way of ending a run, with the expected last message and servo power state.
struct Ending {
    const char* what;
    std::string program;
    // The operator's part: answers queued, a script of presses.
    std::function<void(RunRig&)> act;
    std::string lastMessage; // empty: none at all after the run's start
    bool servoPowerOn;       // as the ending leaves it
};

TEST(RunEndings, EveryWayARunEndsLeavesSpindleCoolantAndShieldLockOff)
{
    auto atLine4 = [](RunRig& r) { return r.st.run.lineNumber == 4 && r.programZ() < -0.7; };
    // Builds a two-step script: Pause mid-feed, then `atPause` once the paused row shows. `r` must
    // outlive the script, which it does as the loop's local rig.
    auto pauseThen = [atLine4](RunRig& r, std::function<void()> atPause) {
        r.script = {{[&r, atLine4] { return atLine4(r); }, [&r] { r.press(1); }},
                    {[&r] { return r.row() == kPaused; }, atPause}};
    };
    const Ending endings[] = {
        {"end of the file", kWetCut, [](RunRig&) {}, "Program execution completed.", true},
        {"M30", std::string(kWetCut) + "M30\n", [](RunRig&) {}, "Program execution completed.",
         true},
        {"M02 with lines after it", std::string(kWetCut) + "M02\nG00 X-0.6\n", [](RunRig&) {},
         "Program execution completed.", true},
        {"Halt during a feed", kWetCut,
         [atLine4](RunRig& r) {
             r.script = {{[&r, atLine4] { return atLine4(r); },
                          [&r] {
                              r.press(5);
                              // The coolant is off as soon as Halt returns, not only at the run's
                              // end.
                              EXPECT_FALSE(r.sim.card.coolantOn()) << "with the Halt itself";
                          }}};
         },
         "Program execution aborted.", true},
        {"Quit while paused", kWetCut,
         [pauseThen](RunRig& r) {
             pauseThen(r, [&r] {
                 r.ui.answers.push_back(AnswerOk);
                 r.press(5);
             });
         },
         "Quit execution of toolpath?", true},
        {"Reset at the clearance position", kWetCut,
         [pauseThen, atLine4](RunRig& r) {
             pauseThen(r, [&r] { r.press(4); });
             // A third step confirms Reset once the move to clearance is done.
             r.script.push_back({[&r] { return r.row() == kAtClearance; },
                                 [&r] {
                                     r.ui.answers.push_back(AnswerOk);
                                     r.press(4);
                                 }});
         },
         "Program execution aborted.", true},
        {"a fault, re-enable declined", kWetCut,
         [atLine4](RunRig& r) {
             r.script = {{[&r, atLine4] { return atLine4(r); },
                          [&r] { r.sim.card.setAxisBlocked(AxisZ, true); }}};
             // OK acknowledges the fault and No declines re-enabling it, so servo power stays off.
             r.ui.answers = {AnswerOk, AnswerNo};
         },
         "Program execution aborted.", false},
        {"a thread that cannot be cut", kUncuttableThread,
         [](RunRig& r) { r.ui.answers = {AnswerOk}; }, "Program execution aborted.", true},
        {"the pre-flight refused", kUncuttableThread, [](RunRig& r) { r.ui.answers = {AnswerCancel}; },
         "", true},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        RunRig rig(e.program);
        rig.load();
        // Left on from before: a refused start switches off as any other ending does.
        orderCoolant(rig.st, true);
        e.act(rig);
        rig.start();
        const auto texts = rig.ui.messageTexts();
        // An empty lastMessage means only the pre-flight message is expected.
        if (e.lastMessage.empty())
            EXPECT_EQ(texts.size(), 1u) << "only the pre-flight's findings";
        else
            EXPECT_EQ(texts.empty() ? "" : texts.back(), e.lastMessage);
        EXPECT_FALSE(rig.sim.card.spindleOutputOn());
        EXPECT_FALSE(rig.sim.card.coolantOn());
        EXPECT_FALSE(rig.sim.card.controlRegister() & kOutLockSolenoid);
        // The order is cleared too, not just the output, so a later run does not bring the coolant
        // back.
        EXPECT_FALSE(rig.st.servo.coolantOrdered) << "the next run starts dry";
        // Only the declined re-enable leaves servo power off.
        EXPECT_EQ(rig.sim.card.servoPowerOn(), e.servoPowerOn);
        EXPECT_LT(rig.sim.card.spindleRpm(), 5);
    }
}

TEST(RunEndings, ClosingTheWindowInTheMiddleOfAFeedSwitchesEverythingOff)
{
    RunRig rig(kWetCut);
    rig.load();
    rig.script = {{[&] { return rig.st.run.lineNumber == 4 && rig.programZ() < -0.7; },
                   [&] {
                       // The coolant M08 switched on is still running when the window closes.
                       ASSERT_TRUE(rig.sim.card.coolantOn());
                       closeDuringOperation(rig.st);
                       EXPECT_EQ(rig.sim.card.controlRegister(), 0)
                           << "brake on, servo power, spindle, coolant and shield lock off";
                       EXPECT_FALSE(rig.sim.library.isOpen());
                   }}};
    rig.start();
}

// Resume puts back what the program had switched on before the next move: after a pause, and
// after a fault's re-enable, which switched every output off.
TEST(RunEndings, ResumeBringsTheSpindleAndTheCoolantBackBeforeTheNextMove)
{
    // Runs once with a Pause and once with a fault whose re-enable is accepted.
    for (bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "after a fault's re-enable" : "after Pause");
        RunRig rig(kWetCut);
        rig.load();
        bool resumed = false;
        int movesAfter = 0;
        // Only the first motion after Resume is checked: spindle and coolant must already be back
        // and near speed.
        rig.st.run.onMotion = [&](const MotionRecord&) {
            if (resumed && movesAfter++ == 0) {
                EXPECT_TRUE(rig.sim.card.coolantOn());
                EXPECT_TRUE(rig.sim.card.spindleOutputOn());
                EXPECT_GT(rig.sim.card.spindleRpm(), 700);
            }
        };
        rig.script = {
            {[&] { return rig.st.run.lineNumber == 4 && rig.programZ() < -0.7; },
             [&] {
                 if (!fault) {
                     rig.press(1);
                     return;
                 }
                 // Instead of a pause, a blocked Z raises a fault. OK acknowledges it and Yes
                 // accepts re-enabling, which leads to the paused row.
                 rig.sim.card.setAxisBlocked(AxisZ, true);
                 rig.ui.answers = {AnswerOk, AnswerYes};
             }},
            {[&] { return rig.row() == kPaused; },
             [&] {
                 EXPECT_FALSE(rig.sim.card.coolantOn()) << "the coolant stops with the spindle";
                 EXPECT_FALSE(rig.sim.card.spindleOutputOn());
                 // The coolant order survives the pause even though the output is off, and Resume
                 // uses it to switch the coolant back.
                 EXPECT_TRUE(rig.st.servo.coolantOrdered);
                 // Z is unblocked before Resume so the run can finish.
                 rig.sim.card.setAxisBlocked(AxisZ, false);
                 resumed = true;
                 rig.press(3);
             }},
        };
        rig.start();
        EXPECT_GT(movesAfter, 0);
        EXPECT_EQ(rig.ui.messageTexts().back(), "Program execution completed.");
        // The completed run still switches the coolant off at its end.
        EXPECT_FALSE(rig.sim.card.coolantOn());
    }
}

// The card stops answering in the middle of a feed (pulled, an I/O error, the virtual card's
// daemon gone): the run stops, the operator is told why, once, and no wait holds on the card.
TEST(RunEndings, ACardThatStopsAnsweringMidFeedEndsTheRunAndIsToldOnce)
{
    RunRig rig(kWetCut);
    rig.load();
    // The reason is passed through as it stands; the expected message is a fixed prefix followed
    // by it.
    const std::string reason = " Failed sending a message to the kernel plugin module (PALLIX). "
                               "Error 0x20000009 - The virtual card has gone away";
    double lostAt = 0;
    rig.script = {{[&] { return rig.st.run.lineNumber == 4 && rig.programZ() < -0.7; },
                   [&] {
                       // Simulated time when the card is lost, so the time to the end can be
                       // measured.
                       lostAt = rig.sim.clock.peek();
                       rig.sim.library.loseCard(reason);
                   }}};
    rig.start();
    EXPECT_EQ(rig.ui.messageTexts(),
              (std::vector<std::string>{"The servo card stopped answering: Failed sending a message "
                                        "to the kernel plugin module (PALLIX). Error 0x20000009 - "
                                        "The virtual card has gone away",
                                        "Program execution aborted."}));
    // Less than 15 s of machine time from the loss to the run's end, so no wait holds on the card.
    EXPECT_LT(rig.sim.clock.peek() - lostAt, 15) << "s of machine time from the loss to the end";
    // The loss must not switch the station into demo mode.
    EXPECT_FALSE(rig.st.servo.demoMode) << "not entered silently";
    EXPECT_EQ(rig.row(), kIdle);
    // The window goes on answering: a tick of the position display waits on no chip.
    const double before = rig.sim.clock.peek();
    // A display tick after the loss costs under 0.5 simulated seconds and repeats no message.
    posupdate_Timer(rig.st);
    EXPECT_LT(rig.sim.clock.peek() - before, 0.5);
    EXPECT_EQ(rig.ui.messageTexts().size(), 2u) << "told once";
}

} // namespace
} // namespace quorlan::test
