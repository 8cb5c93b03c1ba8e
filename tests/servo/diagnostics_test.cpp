// The diagnostics tab's logic on the simulated card.
#include "servo/diagnostics.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "tests/support/sim_station.h"

#include <gtest/gtest.h>

using namespace quorlan;
using namespace quorlan::test;

namespace {

struct Diagnostics : ::testing::Test {
    SimStation s;
    DiagnosticsState d;

    void SetUp() override
    {
        s.powerUp();
        programIntervalTimer(s.st);
        loadControlBoxes(s.st, d);
    }
};

TEST_F(Diagnostics, TimerProgrammedAsTheTabExpectsAndItsTickRateMeasured)
{
    s.trace.record = true;
    s.trace.clear();
    programIntervalTimer(s.st);
    const std::vector<std::pair<int, int>> expected = {{11, 22}, {8, 50}, {11, 86}, {9, 250}};
    ASSERT_EQ(s.trace.writes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::make_pair(s.trace.writes[i].reg, s.trace.writes[i].value), expected[i]);

    // The card's crystal divided by 50 and 250 gives 147.5 cycles a second: 5.5 times that.
    const double ticks = measureTimerTicks(s.st);
    EXPECT_NEAR(ticks, 811, 15);
    ASSERT_TRUE(diagnosticsPass(s.st, d, true));
    EXPECT_TRUE(d.tickInRange);
    EXPECT_EQ(d.tickCaption.rfind("Timer tick 8", 0), 0u) << d.tickCaption;

    // A stuck output: every wait runs out its 0.1 s, one cycle in about 0.1 s.
    s.card.setTimerStopped(true);
    const double start = s.clock.peek();
    EXPECT_NEAR(measureTimerTicks(s.st), 55, 6);
    EXPECT_LT(s.clock.peek() - start, 0.35);
    diagnosticsPass(s.st, d, true);
    EXPECT_FALSE(d.tickInRange);

    for (auto [value, inRange] : {std::pair{750.0, false}, {750.5, true}, {949.5, true}, {950.0, false}})
        EXPECT_EQ(tickRateInRange(value), inRange) << value;
}

TEST_F(Diagnostics, PassShowsEveryInputAndDrivesTheControlRegisterFromTheBoxes)
{
    s.card.setGeneralInputs(15, 0x21);
    s.card.setGeneralInputs(13, 0x80);
    d.control[2] = false; // the brake engaged from here
    d.control[5] = true;  // coolant on
    ASSERT_TRUE(diagnosticsPass(s.st, d, true));
    EXPECT_TRUE(d.inputsLow[0]);
    EXPECT_TRUE(d.inputsLow[5]);
    EXPECT_FALSE(d.inputsLow[1]);
    EXPECT_TRUE(d.inputsHigh[7]);
    EXPECT_EQ(s.st.servo.controlImage, 0x22);
    EXPECT_EQ(s.card.controlRegister(), 0x22);
    EXPECT_FALSE(s.card.brakeReleased());
    EXPECT_TRUE(s.card.coolantOn());
    const int back = s.card.inputRegister(14);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(d.ctrlInputs[static_cast<size_t>(i)], ((back >> i) & 1) != 0) << i;
    const int home = s.card.inputRegister(12);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(d.home[static_cast<size_t>(i)], ((home >> i) & 1) != 0) << i;
}

TEST_F(Diagnostics, PositionsRelativeToTheProgramOrigin)
{
    ASSERT_TRUE(moveRelativeAndWait(s.st, AxisX, 20, 2, -0.5));
    s.st.pos.originOffset[AxisX] = -0.25;
    diagnosticsPass(s.st, d, true);
    EXPECT_EQ(d.positions[0], "-0.2500");
    EXPECT_EQ(d.positions[1], "0.0000");
}

TEST_F(Diagnostics, NothingTouchesTheCardInDemoModeOrOnAnotherTab)
{
    s.trace.clear();
    EXPECT_FALSE(diagnosticsPass(s.st, d, false));
    s.st.servo.demoMode = true;
    EXPECT_FALSE(diagnosticsPass(s.st, d, true));
    programIntervalTimer(s.st);
    EXPECT_FALSE(toggleControlBox(s.st, d, 3)); // no shield check without a card
    EXPECT_EQ(s.trace.reads + s.trace.writeCount, 0);
    EXPECT_EQ(d.positions[0], "0.0000");
}

TEST_F(Diagnostics, SpindleOnlyBehindAClosedLockedShield)
{
    // The spindle is refused with the shield open; IGNORE SAFETY SHIELD lets it on.
    s.card.setShieldOpen(true);
    auto why = toggleControlBox(s.st, d, 3);
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("safety shield is open"), std::string::npos);
    EXPECT_FALSE(d.control[3]);
    s.st.settings.ignoreSafetyShield = true;
    EXPECT_FALSE(toggleControlBox(s.st, d, 3));
    EXPECT_TRUE(d.control[3]);
    EXPECT_TRUE(d.control[6]); // the lock goes on with it
    s.st.settings.ignoreSafetyShield = false;

    // The lock stays while the spindle runs.
    why = toggleControlBox(s.st, d, 6);
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("spindle is switched on"), std::string::npos);
    EXPECT_TRUE(d.control[6]);

    // A shield that opens with the spindle box set: the pass switches the spindle off.
    diagnosticsPass(s.st, d, true);
    EXPECT_FALSE(d.control[3]);
    EXPECT_FALSE(s.card.spindleOutputOn());
    EXPECT_NE(d.notice.find("safety shield is open"), std::string::npos);

    // Closed shield: on, with the lock; off again; then the lock may go.
    s.card.setShieldOpen(false);
    EXPECT_FALSE(toggleControlBox(s.st, d, 3));
    diagnosticsPass(s.st, d, true);
    EXPECT_TRUE(s.card.spindleOutputOn());
    EXPECT_TRUE(s.card.controlRegister() & kOutLockSolenoid);
    EXPECT_TRUE(d.notice.empty());
    EXPECT_FALSE(toggleControlBox(s.st, d, 3));
    EXPECT_FALSE(toggleControlBox(s.st, d, 6));
    diagnosticsPass(s.st, d, true);
    EXPECT_EQ(s.card.controlRegister() & (kOutSpindle | kOutLockSolenoid), 0);
}

} // namespace
