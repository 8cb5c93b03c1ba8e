// The interval timer as the station programs and samples it.
#include "sim_rig.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorlan::sim::test {
namespace {

// Counter 0 divides the crystal by 50, counter 1 divides that by 250, both square waves.
void programTick(Rig& r)
{
    r.lib.outportpci(11, 0x16);
    r.lib.outportpci(8, 50);
    r.lib.outportpci(11, 0x56);
    r.lib.outportpci(9, 250);
}

// Counter 1's output as the arc samples it: the read-back command, then bit 7 of register 9.
int tickBit(Rig& r)
{
    r.lib.outportpci(11, 0xE4);
    return (r.lib.inportpci(9) >> 7) & 1;
}

// Times of the output's changes over `span` seconds, sampled every 20 us.
std::vector<double> edges(Rig& r, double span)
{
    std::vector<double> t;
    int last = tickBit(r);
    for (double end = r.clock.peek() + span; r.clock.peek() < end;) {
        r.wait(20e-6);
        int b = tickBit(r);
        if (b != last)
            t.push_back(r.clock.peek());
        last = b;
    }
    return t;
}

TEST(IntervalTimer, CounterOneOutputChangesEvery3_39ms)
{
    Rig r;
    programTick(r);
    std::vector<double> t = edges(r, 0.1);
    ASSERT_GE(t.size(), 28u);
    const double half = 50.0 * 250.0 / 2.0 / 1.8432e6; // 3.3908 ms
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_NEAR(t[i] - t[i - 1], half, 30e-6) << "edge " << i;
}

TEST(IntervalTimer, StatusByteCarriesModeAndAccessAndTheFaultStopsTheOutput)
{
    Rig r;
    programTick(r);
    r.wait(0.001);
    r.lib.outportpci(11, 0xE4);
    EXPECT_EQ(r.lib.inportpci(9) & 0x7F, 0x16) << "low byte only, mode 3, binary, count loaded";

    r.card.setTimerStopped(true);
    EXPECT_TRUE(edges(r, 0.05).empty());
    r.card.setTimerStopped(false);
    EXPECT_GE(edges(r, 0.05).size(), 14u);
}

TEST(IntervalTimer, PlainReadsOfRegister9FitTheDiagnosticsTickWindow)
{
    // The diagnostics count full cycles of bit 7 of register 9 over 0.1 s and scale by 5.5.
    Rig r;
    programTick(r);
    int cycles = 0;
    int last = (r.lib.inportpci(9) >> 7) & 1;
    double start = r.clock.peek();
    while (r.clock.peek() - start < 0.1) {
        r.wait(10e-6);
        int b = (r.lib.inportpci(9) >> 7) & 1;
        if (last == 1 && b == 0)
            ++cycles;
        last = b;
    }
    double value = 5.5 * cycles / 0.1;
    EXPECT_GT(value, 750);
    EXPECT_LT(value, 950);
}

TEST(IntervalTimer, BareCountReadsAndTheCountLatch)
{
    SimConfig cfg;
    cfg.timerPlainReadIsStatus = false;
    Rig r(cfg);
    r.lib.outportpci(11, 0x34); // counter 0, low then high byte, mode 2
    r.lib.outportpci(8, 0x10);
    r.lib.outportpci(8, 0x27); // 10000
    r.wait(0.001);              // about 1843 crystal edges
    r.lib.outportpci(11, 0x00); // latch counter 0
    r.wait(0.001);
    int lo = r.lib.inportpci(8);
    int hi = r.lib.inportpci(8);
    EXPECT_NEAR((hi << 8) | lo, 10000 - 1843, 5);
}

} // namespace
} // namespace quorlan::sim::test
