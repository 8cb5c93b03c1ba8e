// The in-process card library over the simulated card.
#include "sim_rig.h"

#include <gtest/gtest.h>

namespace quorlan::sim::test {
namespace {

TEST(SimLibrary, OpensClosesAndReachesTheCardOnlyWhileOpen)
{
    SimClock clock;
    SimCard card(clock);
    SimCardLibrary lib(card, &clock);
    EXPECT_EQ(lib.inportpci(12), -1);
    lib.outportpci(14, 0x20);
    EXPECT_EQ(card.controlRegister(), 0) << "nothing reaches a closed card";
    EXPECT_EQ(lib.closePALLIX(), 1) << "never opened";

    EXPECT_EQ(lib.setupPALLIX(), 0);
    EXPECT_EQ(lib.inportpci(0), 0x84);
    lib.outportpci(14, 0x120); // low byte
    EXPECT_EQ(card.controlRegister(), 0x20);
    EXPECT_EQ(lib.inportpci(16), -1);
    EXPECT_EQ(lib.inportisa(0x300), 0xFF);
    EXPECT_EQ(lib.closePALLIX(), 0);
    EXPECT_EQ(lib.inportpci(0), -1);
    EXPECT_EQ(lib.closePALLIX(), 1);
}

TEST(SimLibrary, AFailedOpenGivesItsText)
{
    SimClock clock;
    SimCard card(clock);
    SimCardLibrary lib(card, &clock);
    lib.failOpen("Quorlan PALLIX Card 0 not found.");
    EXPECT_NE(lib.setupPALLIX(), 0);
    EXPECT_EQ(lib.geterrstr(), "Quorlan PALLIX Card 0 not found.");
    EXPECT_EQ(lib.inportpci(0), -1);
}

TEST(SimLibrary, EachAccessCostsSimulatedTimeSoPollingEnds)
{
    SimClock clock(0.0);
    SimCard card(clock);
    SimCardLibrary lib(card, &clock, 2e-6);
    lib.setupPALLIX();
    double t0 = clock.peek();
    for (int i = 0; i < 1000; ++i)
        lib.inportpci(0);
    EXPECT_NEAR(clock.peek() - t0, 2e-3, 1e-9);
    lib.outportpci(0, cmd::RESET);
    int polls = 0;
    while (lib.inportpci(0) != 0x84 && polls < 100000)
        ++polls;
    EXPECT_NEAR(polls * 2e-6, 1e-3, 1e-5) << "the reset ends by the clock the polls advance";
}

TEST(SimCardRealTime, RunsOnTheMonotonicClockAsTheDaemonServesIt)
{
    // The reset ends 1 ms of real time after the command, whenever the card is next read.
    MonotonicClock clock;
    SimCard card(clock);
    double start = clock.now();
    card.write(0, cmd::RESET);
    int status = card.read(0);
    while (status != 0x84 && clock.now() - start < 1.0)
        status = card.read(0);
    EXPECT_EQ(status, 0x84);
    EXPECT_GE(clock.now() - start, 0.001) << "not before the reset time has passed";
}

} // namespace
} // namespace quorlan::sim::test
