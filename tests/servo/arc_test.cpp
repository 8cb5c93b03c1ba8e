// Arc interpolation on the simulated lathe: the tool path the axes really follow, the step count
// and duration set by the card's timer, and the ways an arc ends early.
#include "core/numbers.h"
#include "servo/arc.h"
#include "tests/support/chip_commands.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorlan;
using namespace quorlan::test;
using Lines = std::vector<std::string>;

namespace {

constexpr double kScale = 40640;       // counts per inch on X and Z
constexpr double kTimerTick = 0.0033908; // s between output changes of the simulated timer

struct Point {
    double z, x; // the arc's first and second axis, inches, station coordinates
};

// A powered-up lathe whose Z (first axis) and X (second) stand at 0 in station coordinates.
struct ArcStation {
    SimStation s;
    double z0, x0; // their encoder counts there

    ArcStation()
    {
        s.powerUp();
        z0 = s.card.axisCounts(AxisZ);
        x0 = s.card.axisCounts(AxisX);
    }
    Point tool(double zCounts, double xCounts) const
    {
        return {(zCounts - z0) / kScale, (xCounts - x0) / kScale};
    }
    void arc(Point start, Point centre, Point end, int direction, double accel = 10, double speed = 1)
    {
        arcMove(s.st, accel, speed, AxisZ, AxisX, start.z, start.x, centre.z, centre.x, end.z, end.x,
                direction);
    }
    // Gives both chips time to reach the last point. (Their trajectory-complete flags still stand
    // from before the arc: the steps load positions only, so a wait on them would end at once.)
    void settle()
    {
        s.clock.advance(0.3);
        s.card.advance();
    }
    size_t pointsSent() const { return linesStarting(commandsOf(s.card), "Z LTRJ 0002").size(); }
};

} // namespace

TEST(Arc, AngleOf)
{
    EXPECT_DOUBLE_EQ(angleOf(1, 0), kPi / 2);
    EXPECT_DOUBLE_EQ(angleOf(0, -1), kPi);
    EXPECT_DOUBLE_EQ(angleOf(-1, 0), 3 * kPi / 2);
    EXPECT_DOUBLE_EQ(angleOf(0, 0), 3 * kPi / 2);
    EXPECT_DOUBLE_EQ(angleOf(-1, 1), -kPi / 4);
    EXPECT_DOUBLE_EQ(angleOf(-1, -1), 5 * kPi / 4);
}

// Speed 1 in/s, acceleration 10 in/s^2. Every arc is checked against the path the simulated
// axes really took: the distance from the circle, the angle swept and the point reached.
TEST(Arc, ToolFollowsTheCircle)
{
    // in: the largest distance of the tool from the circle. Each chip plans to stop at every new
    // point, so it trails by v^2 / (2 x 4 x acceleration) of its own speed v: the two axes trail
    // by different amounts except where their speeds match, and the tool cuts up to about
    // 0.0025 in inside or outside the circle at 1 in/s and 10 in/s^2.
    constexpr double kTolerance = 0.003;
    const double d = 0.02;                // rad: too short an arc to reach the speed
    struct Case {
        const char* what;
        Point start, centre, end;
        int direction;
        double sweep;  // rad, signed
        size_t steps;
    };
    const Case cases[] = {
        // The profile: 0.1 s up to speed, deceleration from pi/2 s, 1.6708 s in all.
        {"quarter circle, angle shrinking", {0, 0}, {0, -1}, {1, -1}, -1, -kPi / 2, 492},
        {"quarter circle, angle growing", {0, 0}, {0, -1}, {-1, -1}, 1, kPi / 2, 492},
        {"start on the end point: a full circle", {0, 0}, {0, -0.25}, {0, 0}, 1, 2 * kPi, 492},
        {"a triangle profile", {0, 0}, {0, -1}, {-std::sin(d), std::cos(d) - 1}, 1, d, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArcStation a;
        a.s.card.traceRegisters(true);
        a.s.card.tracePositions(true);
        const double t0 = a.s.clock.peek();
        a.arc(c.start, c.centre, c.end, c.direction);
        const double took = a.s.clock.peek() - t0;
        a.settle();

        EXPECT_EQ(a.pointsSent(), c.steps);
        EXPECT_NEAR(took, c.steps * kTimerTick, 2 * kTimerTick);
        const double radius = std::hypot(c.start.z - c.centre.z, c.start.x - c.centre.x);
        double worst = 0, swept = 0;
        double last = std::atan2(c.start.x - c.centre.x, c.start.z - c.centre.z);
        for (const auto& p : a.s.card.positionTrace()) {
            const Point t = a.tool(p.counts[AxisZ], p.counts[AxisX]);
            worst = std::max(worst, std::fabs(std::hypot(t.z - c.centre.z, t.x - c.centre.x) - radius));
            const double angle = std::atan2(t.x - c.centre.x, t.z - c.centre.z);
            swept += std::remainder(angle - last, 2 * kPi);
            last = angle;
        }
        EXPECT_LT(worst, kTolerance);
        EXPECT_NEAR(swept, c.sweep, 0.002);
        const Point reached = a.tool(a.s.card.axisCounts(AxisZ), a.s.card.axisCounts(AxisX));
        EXPECT_NEAR(reached.z, c.end.z, 0.0002);
        EXPECT_NEAR(reached.x, c.end.x, 0.0002);
        EXPECT_TRUE(a.s.ui.messages.empty());
    }
}

TEST(Arc, QuarterCircleTakesItsProfileTime)
{
    ArcStation a;
    const double t0 = a.s.clock.peek();
    a.arc({0, 0}, {0, -1}, {1, -1}, -1);
    EXPECT_NEAR(a.s.clock.peek() - t0, 1.67, 0.01);
}

TEST(Arc, EndsEarly)
{
    struct Case {
        const char* what;
        std::function<void(ArcStation&)> atEvent100;
        Lines messages;
    };
    const Case cases[] = {
        {"a stop request ends it after the current step",
         [](ArcStation& a) { operationStop(a.s.st).request(); }, {}},
        {"a timer that stops ticking ends it at the last point sent",
         [](ArcStation& a) { a.s.card.setTimerStopped(true); },
         {"The servo card's interval timer has stopped."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArcStation a;
        a.s.card.traceRegisters(true);
        double eventAt = 0;
        a.s.ui.onEvents = [&] {
            if (a.s.ui.eventPasses == 100) {
                c.atEvent100(a);
                eventAt = a.s.clock.peek();
            }
        };
        a.arc({0, 0}, {0, -1}, {1, -1}, -1);
        const double endedAfter = a.s.clock.peek() - eventAt;
        a.settle();

        // One event pass before the stepping, then one after each step.
        EXPECT_EQ(a.pointsSent(), 99u);
        EXPECT_EQ(a.s.ui.messageTexts(), c.messages);
        for (const auto& m : a.s.ui.messages) {
            EXPECT_EQ(m.buttons, Buttons::Ok);
            EXPECT_EQ(m.icon, Icon::Warning);
        }
        EXPECT_TRUE(operationStop(a.s.st).requested());
        if (c.messages.empty())
            EXPECT_LT(endedAfter, 0.001);
        else
            EXPECT_NEAR(endedAfter, kTimerStoppedAfter, 0.01);
        // The axes stand at the last point sent.
        const Lines sent = linesStarting(commandsOf(a.s.card), "X LTRJ 0002");
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ("X LTRJ 0002 " + std::to_string(a.s.card.chip(AxisX).desiredPosition), sent.back());
    }
}

TEST(Arc, NoPathNoMotion)
{
    struct Case {
        const char* what;
        int second;
        Point start;
        double accel, speed;
    };
    const Case cases[] = {
        {"zero radius", AxisX, {0, -1}, 10, 1},
        {"zero acceleration", AxisX, {0, 0}, 0, 1},
        {"zero speed", AxisX, {0, 0}, 10, 0},
        {"negative acceleration", AxisX, {0, 0}, -10, 1},
        {"an absent axis", AxisY, {0, 0}, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArcStation a;
        a.s.card.traceRegisters(true);
        arcMove(a.s.st, c.accel, c.speed, AxisZ, c.second, c.start.z, c.start.x, 0, -1, 1, -1, -1);
        EXPECT_TRUE(a.s.card.registerTrace().empty());
        EXPECT_FALSE(operationStop(a.s.st).requested());
        EXPECT_TRUE(a.s.ui.messages.empty());
    }
}

TEST(Arc, DemoModeStepsWithoutTheCard)
{
    ArcStation a;
    a.s.st.servo.demoMode = true;
    a.s.card.traceRegisters(true);
    const int passes = a.s.ui.eventPasses;
    const double t0 = a.s.clock.peek();
    a.arc({0, 0}, {0, -1}, {1, -1}, -1);
    // 1.6708 s of profile in steps of 0.0102 s, and the pass before them.
    EXPECT_EQ(a.s.ui.eventPasses - passes, 1 + 164);
    EXPECT_LT(a.s.clock.peek() - t0, 0.001);
    for (const auto& access : a.s.card.registerTrace())
        EXPECT_GE(access.reg, 8) << "no chip is addressed";
}
