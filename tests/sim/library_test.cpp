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

// A loop polling a status register until it changes: how long the wait took and how many reads.
struct Poll {
    double seconds;
    long reads;
};

Poll pollUntil(Rig& r, int reg, int mask, int want)
{
    const double t0 = r.clock.peek();
    long reads = 1;
    while ((r.lib.inportpci(reg) & mask) != want && reads < 10000000)
        ++reads;
    return {r.clock.peek() - t0, reads};
}

TEST(SimLibrary, SkippedPollsSeeTheChangeTheyWaitForWhenPollingEveryReadDoes)
{
    // A reset (a chip's own time) and a move's end (the trajectory completes at a sample), each
    // waited for read by read and with repeated polls skipped.
    std::array<Poll, 2> reset{}, move{};
    std::array<double, 2> seenAfterSample{};
    for (bool skip : {false, true}) {
        Rig r;
        r.lib.skipRepeatedPolls(skip);
        r.initialise();
        r.lib.outportpci(0, cmd::RESET);
        reset[skip] = pollUntil(r, 0, 0xFF, 0x84);
        r.moveAbsolute(2, 20, 2, -1.0);
        move[skip] = pollUntil(r, 4, status::TrajectoryComplete, status::TrajectoryComplete);
        seenAfterSample[skip] = r.clock.peek() - r.card.modelTime();
    }
    EXPECT_NEAR(reset[1].seconds, reset[0].seconds, 5e-6);
    // The move starts where the samples stand at the start command, which the faster set-up
    // reaches at another point of a sample: the same length within a sample, its end seen just
    // after the sample that completed it.
    EXPECT_NEAR(move[1].seconds, move[0].seconds, kSamplePeriod);
    EXPECT_LT(seenAfterSample[0], 5e-6);
    EXPECT_LT(seenAfterSample[1], 5e-6);
    EXPECT_GT(move[0].seconds, 0.4) << "a move long enough to skip many samples";
    EXPECT_LT(move[1].reads * 50, move[0].reads);
}

TEST(SimLibrary, ReadsThatCodeGoesOnAfterAndLoopsReadingTheTimerAreNotSkipped)
{
    Rig r;
    r.lib.skipRepeatedPolls(true);
    r.initialise();
    r.moveAbsolute(2, 20, 2, -1.0);
    // A few reads of the same answer, then a write: no time but the reads' own.
    double t0 = r.clock.peek();
    for (int i = 0; i < 4; ++i)
        static_cast<void>(r.lib.inportpci(4));
    r.lib.outportpci(14, 0x06);
    EXPECT_LT(r.clock.peek() - t0, 20e-6);
    // A loop that also reads the timer (it changes by itself) runs read by read.
    t0 = r.clock.peek();
    for (int i = 0; i < 100; ++i) {
        static_cast<void>(r.lib.inportpci(4));
        static_cast<void>(r.lib.inportpci(9));
    }
    EXPECT_LT(r.clock.peek() - t0, 1e-3);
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
