// Homing on the simulated lathe: the three phases, where the axis really ends up, and the ways a
// homing fails.
#include "config/axis.h"
#include "servo/homing.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "tests/support/chip_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quorlan;
using namespace quorlan::test;
using Lines = std::vector<std::string>;

namespace {

constexpr double kScale = 40640;           // counts per inch of the simulated X
constexpr double kSpeed = 80.0 / 60;       // in/s, the factory Home Speed
constexpr double kAccel = 70;              // in/s^2, the factory Home Accel

std::string ltrj(int word, std::initializer_list<double> longs)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "X LTRJ %04X", word);
    std::string s = buf;
    for (double v : longs)
        s += " " + std::to_string(static_cast<long long>(std::nearbyint(v)));
    return s;
}

} // namespace

// The simulated switches sit at the positive end of travel. A reversed scale puts the switch in
// the approach direction of a positive backoff, so both signs home against the same switch.
TEST(Homing, ApproachCreepBackoffAndZero)
{
    struct Case {
        double backoff;
        double scale;
    };
    for (const Case c : {Case{-0.1, kScale}, Case{0.1, -kScale}}) {
        SCOPED_TRACE(c.backoff);
        SimStation s;
        setAxisScale(s.st, AxisX, c.scale);
        s.powerUp();
        s.card.traceRegisters(true);
        EXPECT_TRUE(homeAxis(s.st, AxisX, kAccel, kSpeed, c.backoff));
        EXPECT_TRUE(s.ui.messages.empty());
        const double vf = 22.347776 * kScale, af = 0.007620591616 * kScale;
        // Approach toward the switch at full speed, creep back at 1/20 of it and half the
        // acceleration, then the backoff distance, which here lies below the switch.
        const Lines expected = {
            ltrj(0x1828, {af * kAccel, vf * kSpeed}),
            ltrj(0x0400, {}),
            ltrj(0x0828, {af * kAccel / 2, vf * kSpeed / 20}),
            ltrj(0x0400, {}),
            ltrj(0x002B, {af * kAccel / 2, vf * kSpeed, -0.1 * kScale}),
        };
        EXPECT_EQ(linesStarting(commandsOf(s.card), "X LTRJ"), expected);
        // The switch opens at 0 counts: the axis stands the backoff distance below it.
        EXPECT_NEAR(s.card.axisCounts(AxisX), -0.1 * kScale, 10);
        EXPECT_TRUE(homeSwitchClosed(s.st, AxisX));
        EXPECT_NEAR(commandedPosition(s.st, AxisX) - s.st.pos.originOffset[AxisX], 0, 1e-9);
        EXPECT_EQ(s.st.pos.targetPosition[AxisX], 0);
    }
}

TEST(Homing, Failures)
{
    constexpr double kUntouched = 123.0;
    struct Case {
        const char* what;
        std::function<void(SimStation&)> setup;
        std::vector<Answer> answers;
        Lines messages;
        bool homed;
        bool originSet;
    };
    const Case cases[] = {
        {"on the switch already: nothing moves",
         [](SimStation& s) { s.card.setAxisCounts(AxisX, 0.01 * kScale); }, {},
         {"Axis 1(X-axis) home switch is open."}, false, false},
        {"the chip ends its trajectory before the switch opens",
         [](SimStation& s) {
             s.ui.onEvents = [&s, once = true]() mutable {
                 if (std::exchange(once, false))
                     stopAxis(s.st, AxisX, 0);
             };
         },
         {}, {"Error: Axis 1, end of trajectory during homeswitch approach."}, false, true},
        {"a stop request",
         [](SimStation& s) { s.ui.onEvents = [&s] { operationStop(s.st).request(); }; }, {}, {},
         false, true},
        {"a switch that never opens: the slide meets its end stop, not re-enabled",
         [](SimStation& s) { s.card.setHomeSwitchFault(AxisX, sim::SwitchFault::StuckClosed); },
         {AnswerOk, AnswerNo},
         {"Position error on axis #1  (X-axis)", "Re-enable the controller?",
          "Error: Axis 1, status 164 during homeswitch approach."},
         false, true},
        {"the same, re-enabled: the wait goes on until the chip completes",
         [](SimStation& s) { s.card.setHomeSwitchFault(AxisX, sim::SwitchFault::StuckClosed); },
         {AnswerOk, AnswerYes},
         {"Position error on axis #1  (X-axis)", "Re-enable the controller?",
          "Error: Axis 1, status 164 during homeswitch approach.",
          "Error: Axis 1, end of trajectory during homeswitch approach."},
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimStation s;
        s.powerUp();
        s.st.pos.originOffset[AxisX] = kUntouched;
        c.setup(s);
        s.ui.answers.assign(c.answers.begin(), c.answers.end());
        s.card.traceRegisters(true);
        EXPECT_EQ(homeAxis(s.st, AxisX, kAccel, kSpeed, -0.1), c.homed);
        EXPECT_EQ(s.ui.messageTexts(), c.messages);
        const Lines moves = linesStarting(commandsOf(s.card), "X LTRJ");
        if (c.originSet) {
            EXPECT_NE(s.st.pos.originOffset[AxisX], kUntouched);
            EXPECT_EQ(s.st.pos.targetPosition[AxisX], 0);
            // The approach ends in a smooth stop; no creep, no backoff move.
            EXPECT_EQ(moves.front().substr(0, 11), "X LTRJ 1828");
            EXPECT_EQ(moves.back(), "X LTRJ 0400");
            EXPECT_TRUE(linesStarting(moves, "X LTRJ 0828").empty());
            EXPECT_TRUE(linesStarting(moves, "X LTRJ 002B").empty());
        } else {
            EXPECT_EQ(s.st.pos.originOffset[AxisX], kUntouched);
            EXPECT_TRUE(moves.empty());
        }
    }
}

TEST(Homing, AbsentAxisAndDemoModeDoNothing)
{
    SimStation s;
    s.powerUp();
    s.st.pos.originOffset = {1, 2, 3, 4};
    s.card.traceRegisters(true);
    EXPECT_TRUE(homeAxis(s.st, AxisY, kAccel, kSpeed, 0.1)); // no Y on a lathe: callers go on
    s.st.servo.demoMode = true;
    EXPECT_TRUE(homeAxis(s.st, AxisX, kAccel, kSpeed, 0.1));
    EXPECT_TRUE(s.card.registerTrace().empty());
    EXPECT_EQ(s.st.pos.originOffset, (std::array<double, 4>{1, 2, 3, 4}));
}
