// Nothing freezes and nothing is left switched on: a chip that stops answering ends every wait
// on it, switch-offs reach an open card in demo mode, a spindle is not started against a stop
// request or on a chip that could not be set up, and a crash into an end stop ends a coordinated
// move at once.
#include "config/axis.h"
#include "servo/chip.h"
#include "servo/controller.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/spindle.h"
#include "station/startup.h"
#include "tests/support/chip_commands.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quorlan;
using namespace quorlan::test;
using Lines = std::vector<std::string>;

namespace {

// Control-register bytes written while the trace was on.
std::vector<int> controlBytes(const sim::SimCard& card)
{
    std::vector<int> out;
    for (const auto& a : card.registerTrace())
        if (a.write && a.reg == kControlRegister)
            out.push_back(a.value);
    return out;
}

bool anyWithBit(const std::vector<int>& bytes, int bit)
{
    return std::any_of(bytes.begin(), bytes.end(), [bit](int b) { return b & bit; });
}

// Runs `what`, pressing `inject` on the simulated lathe after `after` simulated seconds (at an
// event pass), and returns the simulated time `what` took.
double timed(SimStation& s, const std::function<void()>& what, double after = -1,
             const std::function<void()>& inject = {})
{
    const double t0 = s.clock.peek();
    bool injected = false;
    s.ui.onEvents = [&] {
        if (!injected && after >= 0 && s.clock.peek() - t0 >= after) {
            injected = true;
            inject();
        }
    };
    what();
    s.ui.onEvents = {};
    return s.clock.peek() - t0;
}

} // namespace

TEST(SafeStop, AChipThatStopsAnsweringEndsEveryWaitOnIt)
{
    struct Case {
        const char* what;
        int chip;
        double injectAfter; // s into the operation; -1: before it
        std::function<void(Station&)> operation;
        std::string axisText;
    };
    const Case cases[] = {
        {"a move's load meets it (the busy wait of a command)", AxisX, -1,
         [](Station& st) { linearMoveAndWait(st, 20, 2, -0.5, 0, -0.5); }, "axis #1  (X-axis)"},
        {"it stops in the middle of a move, which it still completes; the next move meets it",
         AxisZ, 0.2,
         [](Station& st) {
             linearMoveAndWait(st, 20, 2, -0.5, 0, -1);
             linearMoveAndWait(st, 20, 2, -0.25, 0, -0.5);
         },
         "axis #3  (Z-axis)"},
        {"it stops while another axis is waited for", AxisZ, 0.1,
         [](Station& st) {
             moveRelative(st, AxisZ, 20, 1, -2);
             // 5 s: longer than the limit
             EXPECT_FALSE(moveRelativeAndWait(st, AxisX, 20, 0.2, -1));
         },
         "axis #3  (Z-axis)"},
        {"a running spindle's chip, met by the stop", AxisSpindle, -1,
         [](Station& st) {
             double rpm = 0;
             setSpindleRpm(st, rpm, false);
         },
         "axis #4  (S-axis)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimStation s;
        s.powerUp();
        if (c.chip == AxisSpindle) {
            s.st.settings.ignoreSafetyShield = true;
            s.st.settings.maxSpindleRpm = 2000;
            double rpm = 1200;
            setSpindleRpm(s.st, rpm, true);
            ASSERT_TRUE(s.card.spindleOutputOn());
        }
        auto die = [&] { s.card.setChipFault(c.chip, sim::ChipFault::BusyStuck); };
        if (c.injectAfter < 0)
            die();
        const double took = timed(s, [&] { c.operation(s.st); }, c.injectAfter, die);

        // About the limit once, not once per poll of the dead chip.
        EXPECT_LT(took, std::max(c.injectAfter, 0.0) + 2 * kChipAnswerLimit);
        ASSERT_EQ(s.ui.messages.size(), 1u) << ::testing::PrintToString(s.ui.messageTexts());
        EXPECT_EQ(s.ui.messages[0].text, "The servo controller stopped answering on " +
                                             c.axisText +
                                             ".\nThe machine was stopped.  Make sure the "
                                             "controller power is turned on.");
        EXPECT_EQ(s.ui.messages[0].icon, Icon::Warning);
        EXPECT_EQ(s.ui.messages[0].buttons, Buttons::Ok);
        EXPECT_TRUE(operationStop(s.st).requested());
        EXPECT_EQ(s.card.controlRegister(), 0) << "brake on, servo power, spindle and coolant off";
        EXPECT_FALSE(s.card.servoPowerOn());

        // From now on the dead chip costs nothing and is not reported again.
        const double again = timed(s, [&] {
            loadAbsoluteMove(s.st, c.chip, 10, 1, 0.25);
            EXPECT_FALSE(waitAxisDone(s.st, c.chip));
            commandedPosition(s.st, c.chip);
        });
        EXPECT_LT(again, 0.1);
        EXPECT_EQ(s.ui.messages.size(), 1u);

        // A re-initialisation gives the chip a fresh try: still dead, it is reported as such.
        s.ui.answers = {AnswerOk};
        EXPECT_FALSE(c.chip == AxisSpindle ? resetChip(s.st, c.chip) : resumeChip(s.st, c.chip));
        EXPECT_EQ(s.ui.messages.size(), c.chip == AxisSpindle ? 3u : 2u);
    }
}

TEST(SafeStop, NoCardOpenAndNoDemoModeEndsInsteadOfPollingForEver)
{
    SimStation s;
    s.powerUp();
    s.library.closePALLIX(); // every read answers -1: busy, and no flag ever clears
    const double took = timed(s, [&] { linearMoveAndWait(s.st, 20, 2, -0.5, 0, -0.5); });
    EXPECT_LT(took, 3 * kChipAnswerLimit);
    ASSERT_FALSE(s.ui.messages.empty());
    EXPECT_EQ(s.ui.messages[0].text.rfind("The servo controller stopped answering on axis #1", 0),
              0u);
    EXPECT_TRUE(operationStop(s.st).requested());
}

TEST(SafeStop, DemoModeRunVelocityTouchesNoChip)
{
    SimStation s;
    s.library.closePALLIX();
    s.st.servo.demoMode = true;
    s.trace.clear();
    runVelocity(s.st, AxisSpindle, 10);
    EXPECT_EQ(s.trace.reads + s.trace.writeCount, 0);
    EXPECT_TRUE(s.ui.messages.empty());
}

TEST(SafeStop, ADeadChipDoesNotStopTheShutdown)
{
    SimStation s;
    s.powerUp();
    s.st.settings.ignoreSafetyShield = true;
    s.st.settings.maxSpindleRpm = 2000;
    double rpm = 1200;
    setSpindleRpm(s.st, rpm, true);
    s.card.setChipFault(AxisSpindle, sim::ChipFault::BusyStuck);
    s.card.setChipFault(AxisX, sim::ChipFault::BusyStuck);

    // The window's close stops the spindle, then the station shuts down.
    const double took = timed(s, [&] {
        stopSpindleQuietly(s.st);
        shutdownStation(s.st);
    });
    EXPECT_LT(took, 2 * kChipAnswerLimit);
    EXPECT_EQ(s.card.controlRegister(), 0);
    EXPECT_FALSE(s.library.isOpen()) << "the card is closed";
}

// A spindle start whose chip will not reset: the operator gives up on it and demo mode comes on
// with the card open and outputs on. The spindle must not be switched on, and every switch-off
// from then on, the shutdown's close included, must reach the card.
TEST(SafeStop, AfterACancelledSpindleResetEverySwitchOffReachesTheCard)
{
    SimStation s;
    s.powerUp();
    s.st.settings.maxSpindleRpm = 2000;
    s.st.servo.controlImage |= kOutCoolant; // M08 before the spindle start
    writeControlImage(s.st);
    s.card.setChipFault(AxisSpindle, sim::ChipFault::NoReset);
    s.card.traceRegisters(true);
    s.ui.answers = {AnswerCancel, AnswerOk};
    double rpm = 1200;
    setSpindleRpm(s.st, rpm, false);

    EXPECT_TRUE(s.st.servo.demoMode);
    EXPECT_EQ(s.ui.messageTexts(),
              (Lines{"Error communicating with the servo controller\nMake sure the controller "
                     "power is turned on. (3)",
                     "Program will operate in demo mode until restarted."}));
    EXPECT_FALSE(anyWithBit(controlBytes(s.card), kOutSpindle)) << "the spindle never came on";
    EXPECT_FALSE(s.card.controlRegister() & kOutLockSolenoid) << "nothing turns: shield unlocked";

    struct Step {
        const char* what;
        int on;   // outputs switched on before it, as a chip fault would find them
        int left; // the control register after it
        std::function<void(Station&)> call;
    };
    const Step steps[] = {
        {"spindle stop", kOutSpindle | kOutLockSolenoid | kOutCoolant, kOutCoolant,
         [](Station& st) {
             double stop = 0;
             setSpindleRpm(st, stop, false);
         }},
        {"brake", kOutBrakeRelease | kOutCoolant, kOutCoolant, [](Station& st) { engageBrake(st); }},
        {"all outputs off", kOutCoolant | kOutEnableConstant, 0,
         [](Station& st) { allOutputsOff(st); }},
        {"stopMachine", kOutBrakeRelease | kOutCoolant, 0, [](Station& st) { stopMachine(st); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        s.st.servo.controlImage = step.on;
        writeControlImage(s.st);
        step.call(s.st);
        EXPECT_EQ(s.card.controlRegister(), step.left);
    }
    s.st.servo.controlImage = kOutCoolant;
    writeControlImage(s.st);
    shutdownStation(s.st);
    EXPECT_EQ(s.card.controlRegister(), 0);
    EXPECT_FALSE(s.library.isOpen());
    EXPECT_FALSE(s.st.servo.cardOpen);
}

TEST(SafeStop, WithoutAnOpenCardDemoModeSwitchesNothing)
{
    SimStation s;
    s.library.closePALLIX();
    s.st.servo.cardOpen = false;
    s.st.servo.demoMode = true;
    s.st.servo.controlImage = kOutSpindle | kOutCoolant;
    s.trace.clear();
    const double t0 = s.clock.peek();
    stopMachine(s.st);
    double stop = 0;
    setSpindleRpm(s.st, stop, false);
    EXPECT_EQ(s.trace.writeCount, 0);
    EXPECT_NEAR(s.clock.peek() - t0, 0.5, 0.01) << "the demo spindle wait only";
}

TEST(SafeStop, WithAStopRequestedTheSpindleIsNeitherCommandedNorSwitchedOn)
{
    SimStation s;
    s.powerUp();
    s.st.settings.ignoreSafetyShield = true; // else the shield check ends the call first
    s.st.settings.maxSpindleRpm = 2000;
    operationStop(s.st).request();
    s.card.traceRegisters(true);
    double rpm = 1200;
    const double took = timed(s, [&] { setSpindleRpm(s.st, rpm, false); });
    EXPECT_TRUE(linesStarting(commandsOf(s.card), "S ").size() <= 1u) << "at most the speed read";
    EXPECT_TRUE(linesStarting(commandsOf(s.card), "S LTRJ").empty());
    EXPECT_FALSE(anyWithBit(controlBytes(s.card), kOutSpindle));
    EXPECT_LT(took, 0.1) << "no relay wait, no ramp wait";
}

// X driven into its end stop with Z moving along by a small share: the crash is reported at once
// and the move ends there, whatever share Z has.
TEST(SafeStop, ACrashIntoAnEndStopEndsTheCoordinatedMoveAtOnce)
{
    struct Case {
        const char* what;
        double x, z; // chip targets: X starts at -1 in, 5 in above its end stop
    };
    const Case cases[] = {
        {"X alone", -50, 0},
        {"Z a small share", -50, -0.05},
        {"Z a tiny share", -99999, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimStation s;
        s.powerUp();
        s.ui.answers = {AnswerOk, AnswerNo};
        const double took = timed(s, [&] { linearMoveAndWait(s.st, 20, 2, c.x, 0, c.z); });
        EXPECT_EQ(s.ui.messageTexts(),
                  (Lines{"Position error on axis #1  (X-axis)", "Re-enable the controller?"}));
        EXPECT_NEAR(s.card.axisPosition(AxisX), -6, 1e-3);
        // 5 in at 2 in/s, the ramp, and the stop error's 5000 counts: no waiting on for Z.
        EXPECT_LT(took, 4.0);
        EXPECT_FALSE(s.card.servoPowerOn());
    }
}

// Z driven into its end stop while X, waited for first, creeps: the check of every chip in X's
// wait reports Z at once.
TEST(SafeStop, ACrashOfTheAxisNotWaitedForIsReportedAtOnce)
{
    SimStation s;
    s.powerUp();
    s.ui.answers = {AnswerOk, AnswerNo};
    const double took = timed(s, [&] { linearMoveAndWait(s.st, 20, 2, -1.05, 0, -50); });
    EXPECT_EQ(s.ui.messageTexts(),
              (Lines{"Position error on axis #3  (Z-axis)", "Re-enable the controller?"}));
    EXPECT_LT(took, 10.0); // 12 in at 2 in/s would be 6 s; X alone would take 50 times longer
}
