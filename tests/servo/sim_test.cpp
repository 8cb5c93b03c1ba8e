// The servo layer on the simulated lathe, in simulated time.
#include "servo/chip.h"
#include "servo/faults.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "tests/support/chip_trace.h"
#include "tests/support/sim_station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quorlan;
using namespace quorlan::test;
using Lines = std::vector<std::string>;

namespace {

// The writes recorded since the last call, as the chips see them.
Lines tracedWrites(SimStation& s)
{
    Lines l = chipCommands(s.trace.writes);
    s.trace.clear();
    return l;
}

bool contains(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The chip initialisation at start-up of an axis chip (X or Z at 40640 counts per inch).
Lines axisStart(const std::string& c)
{
    return {c + " RESET", c + " MSKI 0", c + " RSTI 0", c + " LPES 4000",
            c + " LFIL 000F 125 15 1000 15", c + " UDF",
            // trajectory limits of 1000 in/s^2 and 1000 in/s, at position 0
            c + " RSTI 0", c + " LTRJ 002A 309701 908213617 0", c + " STT",
            c + " LFIL 000F 125 15 600 15", c + " UDF", c + " LPES 5000"};
}

} // namespace

TEST(SimServo, StartUpInitialisesTheController)
{
    SimStation s;
    s.trace.record = true;
    s.powerUp();

    Lines expected = {"CR 00", "CR 00"}; // brake engaged, then every output off
    for (const char* c : {"X", "Z"}) { // Y has scale 0: untouched
        const Lines a = axisStart(c);
        expected.insert(expected.end(), a.begin(), a.end());
    }
    const Lines spindle = {"S RESET", "S MSKI 0", "S RSTI 0", "S LFIL 000F 125 15 1000 15",
                           "S UDF", "S RSTI 0", "S LTRJ 002A 30483 89391104 0", "S STT",
                           "S LFIL 000F 10 0 30 0", "S UDF", "S LPES 32760",
                           // velocity mode at speed 0
                           "S RSTI 0", "S LTRJ 1828 244 0", "S STT",
                           // servo power (enable pulse, then held), brake released
                           "CR 03", "CR 02", "CR 06"};
    expected.insert(expected.end(), spindle.begin(), spindle.end());
    EXPECT_EQ(tracedWrites(s), expected);

    EXPECT_EQ(s.card.controlRegister(), kOutEnableConstant | kOutBrakeRelease);
    EXPECT_TRUE(s.card.servoPowerOn());
    EXPECT_FALSE(controlInputSet(s.st, kInPowerDisabled));
    EXPECT_TRUE(s.ui.messages.empty());
    const sim::ChipState x = s.card.chip(AxisX);
    EXPECT_EQ(x.kd, 600);
    EXPECT_EQ(x.stopError, 5000);
}

TEST(SimServo, ChipThatNeverAnswersEndsTheInitialisation)
{
    SimStation s;
    s.card.setChipFault(AxisZ, sim::ChipFault::NoReset);
    s.ui.answers = {AnswerRetry, AnswerCancel};
    s.trace.record = true;
    s.powerUp();

    const std::string lost = "Error communicating with the servo controller\n"
                             "Make sure the controller power is turned on. (2)";
    EXPECT_EQ(s.ui.messageTexts(),
              (Lines{lost, lost, "Program will operate in demo mode until restarted."}));
    EXPECT_TRUE(s.st.servo.demoMode);
    EXPECT_TRUE(s.st.servo.cardOpenFailed);
    const Lines writes = tracedWrites(s);
    EXPECT_TRUE(contains(writes, "X LPES 5000")); // X was done before Z
    EXPECT_TRUE(std::none_of(writes.begin(), writes.end(),
                             [](const std::string& l) { return l[0] == 'S'; }));
    EXPECT_FALSE(s.card.servoPowerOn());
    EXPECT_FALSE(s.card.brakeReleased());
}

TEST(SimServo, LinearMoveTravelsAStraightLine)
{
    SimStation s;
    s.powerUp();
    const double x0 = s.card.axisCounts(AxisX), z0 = s.card.axisCounts(AxisZ);
    s.card.tracePositions(true);
    linearMoveAndWait(s.st, 20, 2, -1.5, 0, 2.5);
    s.card.tracePositions(false);

    // Distance of each traced point from the line, in counts: both axes in step all the way.
    const double dx = -1.5 * 40640, dz = 2.5 * 40640, length = std::hypot(dx, dz);
    double worst = 0;
    for (const auto& p : s.card.positionTrace()) {
        const double x = p.counts[AxisX] - x0, z = p.counts[AxisZ] - z0;
        worst = std::max(worst, std::fabs(x * dz - z * dx) / length);
    }
    ASSERT_GT(s.card.positionTrace().size(), 100u);
    EXPECT_LT(worst, 5.0);
    EXPECT_NEAR(s.card.axisCounts(AxisX) - x0, dx, 3);
    EXPECT_NEAR(s.card.axisCounts(AxisZ) - z0, dz, 3);
    EXPECT_NEAR(actualPosition(s.st, AxisX), -1.5, 1e-4);
    EXPECT_DOUBLE_EQ(commandedPosition(s.st, AxisZ), 2.5);
    EXPECT_TRUE(s.ui.messages.empty());
}

TEST(SimServo, AxisWithNoDistanceStaysWhereItIs)
{
    // X is started with Z though nothing was loaded for it: after a relative move on X that
    // start must not repeat the move.
    SimStation s;
    s.powerUp();
    ASSERT_TRUE(moveRelativeAndWait(s.st, AxisX, 10, 1, 0.5));
    const double x = s.card.axisCounts(AxisX);
    linearMoveAndWait(s.st, 10, 1, commandedPosition(s.st, AxisX), 0, -1);
    EXPECT_NEAR(s.card.axisCounts(AxisX), x, 3);
    EXPECT_NEAR(actualPosition(s.st, AxisZ), -1, 1e-4);
}

TEST(SimServo, PositionErrorWhileWaiting)
{
    for (const Answer answer : {AnswerYes, AnswerNo}) {
        SCOPED_TRACE(answer);
        SimStation s;
        s.powerUp();
        // a position worth keeping
        ASSERT_TRUE(moveRelativeAndWait(s.st, AxisZ, 20, 2, 1.25));

        s.card.setAxisBlocked(AxisX, true); // the slide jams
        s.trace.record = true;
        s.ui.answers = {AnswerOk, answer}; // the message, then the question
        const bool moved = moveRelativeAndWait(s.st, AxisX, 20, 2, -1);

        EXPECT_FALSE(moved);
        EXPECT_EQ(s.ui.messageTexts(),
                  (Lines{"Position error on axis #1  (X-axis)", "Re-enable the controller?"}));
        EXPECT_TRUE(s.st.run.pauseRequested);
        const Lines writes = tracedWrites(s);
        ASSERT_GE(writes.size(), 2u);
        // Brake first, then every output off.
        const auto off = std::find(writes.begin(), writes.end(), "CR 02");
        ASSERT_NE(off, writes.end());
        EXPECT_EQ(*(off + 1), "CR 00");
        if (answer == AnswerNo) {
            EXPECT_TRUE(operationStop(s.st).requested());
            EXPECT_EQ(s.card.controlRegister(), 0);
            EXPECT_FALSE(s.card.servoPowerOn());
            continue;
        }
        // Re-enabled without RESET of the axis chips: their positions survive.
        EXPECT_FALSE(operationStop(s.st).requested());
        EXPECT_EQ(s.ui.splashRuns, 1);
        EXPECT_FALSE(s.st.servo.rewarmRequested);
        EXPECT_FALSE(contains(writes, "X RESET"));
        EXPECT_FALSE(contains(writes, "Z RESET"));
        EXPECT_TRUE(contains(writes, "S RESET"));
        EXPECT_EQ(s.card.controlRegister(), kOutEnableConstant | kOutBrakeRelease);
        EXPECT_NEAR(actualPosition(s.st, AxisZ), 1.25, 1e-4);
        EXPECT_NEAR(commandedPosition(s.st, AxisX), actualPosition(s.st, AxisX), 1e-4);

        s.card.setAxisBlocked(AxisX, false);
        const double x = actualPosition(s.st, AxisX);
        EXPECT_TRUE(moveRelativeAndWait(s.st, AxisX, 20, 2, -0.5));
        EXPECT_NEAR(actualPosition(s.st, AxisX), x - 0.5, 1e-4);
    }
}

TEST(SimServo, ControllerDisabledUntilTheOperatorEnablesIt)
{
    SimStation s;
    s.powerUp();
    ASSERT_TRUE(moveRelativeAndWait(s.st, AxisX, 20, 2, -0.75));
    s.card.setControllerDisabled(true); // the emergency stop is pressed

    // Yes cannot bring the power back while it is pressed; the question comes again.
    s.ui.answers = {AnswerYes, AnswerNo};
    EXPECT_EQ(ensureControllerEnabled(s.st), ControllerCheck::LeftDisabled);
    EXPECT_EQ(s.ui.messageTexts(), Lines(2, "Controller not enabled.  Enable the controller now?"));
    EXPECT_FALSE(s.card.servoPowerOn());

    s.card.setControllerDisabled(false); // released
    s.ui.answers = {AnswerYes};
    EXPECT_EQ(ensureControllerEnabled(s.st), ControllerCheck::ReEnabled);
    EXPECT_TRUE(s.card.servoPowerOn());
    EXPECT_TRUE(s.card.brakeReleased());
    EXPECT_EQ(s.ui.splashRuns, 2);
    EXPECT_NEAR(actualPosition(s.st, AxisX), -0.75, 1e-4); // re-enabled without RESET

    EXPECT_EQ(ensureControllerEnabled(s.st), ControllerCheck::Enabled); // nothing asked
    EXPECT_EQ(s.ui.messages.size(), 3u);
}
