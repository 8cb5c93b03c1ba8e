#include "core/scripted_operator.h"
#include "core/station.h"
#include "servo/faults.h"
#include "servo/registers.h"
#include "sim/sim_card.h"
#include "sim/sim_library.h"
#include "tests/support/fake_card.h"

#include <gtest/gtest.h>

using namespace quorlan;
using namespace quorlan::test;

namespace {
struct RegFixture : ::testing::Test {
    SimClock clock{1e-4};
    ScriptedOperator ui;
    FakeCard card;
    Station st{clock, ui, card, "."};
};
} // namespace

TEST_F(RegFixture, PrimitivesFollowThePnpChoice)
{
    EXPECT_EQ(readRegister(st, 12), -1); // no card open: -1, whose bit 0 reads as busy
    card.open = true;
    card.registers[12] = 0x5A;
    EXPECT_EQ(readRegister(st, 12), 0x5A);
    writeRegister(st, 14, 0x41);
    st.settings.pnp = false;
    readRegister(st, 3);
    writeRegister(st, 3, 7);
    EXPECT_EQ(card.calls, (std::vector<std::string>{"inportpci 12", "inportpci 12", "outportpci 14 65",
                                                    "inportisa 3", "outportisa 3 7"}));
}

TEST_F(RegFixture, WaitNotBusy)
{
    st.servo.demoMode = true;
    waitNotBusy(st, 0);
    EXPECT_TRUE(card.calls.empty()); // demo mode reads nothing

    st.servo.demoMode = false;
    card.open = true;
    card.registers[0] = 0x84;
    waitNotBusy(st, 0);
    EXPECT_EQ(card.calls.size(), 1u);

    // A busy bit that never clears: given up after 3 s only with the timeout enabled.
    card.registers[0] = 0x01;
    st.servo.busyTimeoutEnabled = true;
    const double t0 = clock.peek();
    waitNotBusy(st, 0);
    EXPECT_GT(clock.peek() - t0, 3.0);
    EXPECT_LT(clock.peek() - t0, 3.1);
}

TEST_F(RegFixture, WaitSecondsCountsDownOnTheStatusLine)
{
    ui.showStatus("Homing");
    ui.statusTrail.clear();
    waitSeconds(st, 0.2);
    EXPECT_TRUE(ui.statusTrail.empty()); // short waits change nothing on screen

    const double t0 = clock.peek();
    waitSeconds(st, 1.5);
    EXPECT_GE(clock.peek() - t0, 1.5);
    ASSERT_EQ(ui.statusTrail.size(), 17u);
    EXPECT_EQ(ui.statusTrail.front(), "Homing   (1.5)");
    EXPECT_EQ(ui.statusTrail[15], "Homing   (0.0)");
    EXPECT_EQ(ui.statusTrail.back(), "Homing"); // restored

    // With another window active the countdown starts from an empty text and nothing is restored.
    ui.active = false;
    ui.statusTrail.clear();
    waitSeconds(st, 0.5);
    EXPECT_EQ(ui.statusTrail.front(), "   (0.5)");
    EXPECT_EQ(ui.statusTrail.back(), "   (0.0)");
}

// A card lost in the middle of a wait for a chip is told once, as lost: the wait ends at the read
// that found it, and the all-ones status it reads is no chip fault of its own.
TEST(CardLost, TheWaitThatFindsItEndsThereAndNothingElseIsReported)
{
    SimClock clock{1e-6};
    ScriptedOperator ui;
    sim::SimCard simCard(clock);
    sim::SimCardLibrary library(simCard, &clock);
    Station st{clock, ui, library, "."};
    ASSERT_EQ(library.setupPALLIX(), 0);
    st.servo.cardOpen = true;
    library.loseCard("The card is gone");
    const double start = clock.peek();
    waitNotBusy(st, chipCommandRegister(AxisX));
    EXPECT_LT(clock.peek() - start, 1.0);
    reportAxisError(st, AxisZ, readRegister(st, chipCommandRegister(AxisZ)));
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"The servo card stopped answering: The card is gone"});
    EXPECT_TRUE(operationStop(st).requested());
    EXPECT_FALSE(st.servo.demoMode);
}
