// The lathe behind the card: the path the tool really takes, the switches, the outputs and inputs.
#include "sim_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorlan::sim::test {
namespace {

// Encoder counts per inch of slide travel, as in the chip tests, where -4064 counts is 0.1 in.
constexpr double kInch = 40640;

// Loads and starts X and Z as the station's coordinated move does: each axis gets its share of
// the path speed and acceleration, the words rounded up, X loaded and started before Z.
void coordinatedMove(Rig& r, double accel, double speed, double dx, double dz)
{
    // Each axis gets the fraction |d|/len of the path speed and acceleration. For dx = -1.5 and dz
    // = -4.0, len is about 4.272, so X gets 0.351 and Z gets 0.936.
    double len = std::hypot(dx, dz);
    for (auto [n, d] : {std::pair{0, dx}, std::pair{2, dz}}) {
        long long a = static_cast<long long>(std::ceil(0.007620591616 * kInch * accel * std::fabs(d) / len));
        long long v = static_cast<long long>(std::ceil(22.347776 * kInch * speed * std::fabs(d) / len));
        // Targets are absolute, counted from each chip's current desired position, and the
        // distance is rounded to whole counts.
        long long target = r.card.chip(n).desiredPosition + std::llround(d * kInch);
        r.host.commandWords(n, cmd::RSTI, {0});
        // The acceleration word is capped at the velocity word.
        r.host.loadTrajectory(n, 0x2A, {std::min(a, v), v, target});
    }
    // X is started before Z; the traced path then has to stay within 5 counts of the line despite
    // the gap.
    r.host.command(0, cmd::STT);
    r.host.command(2, cmd::STT);
}

TEST(Lathe, CoordinatedMoveTracesAStraightLine)
{
    struct Case {
        double accel, speed, dx, dz;
    };
    // A rapid at 150 in/min, a cut at 20 in/min, a steep plunge.
    for (Case c : {Case{20, 2.5, -1.5, -4.0}, Case{10, 20.0 / 60, 0.8, 0.3}, Case{20, 1.0, -2.0, -0.1}}) {
        Rig r;
        r.initialise();
        double x0 = r.card.axisCounts(0), z0 = r.card.axisCounts(2);
        r.card.tracePositions(true);
        coordinatedMove(r, c.accel, c.speed, c.dx, c.dz);
        ASSERT_EQ(r.waitDone(0) & 0xB6, 0x04);
        ASSERT_EQ(r.waitDone(2) & 0xB6, 0x04);
        r.wait(0.5);
        // Distance of every traced point from the line, in counts.
        double len = std::hypot(c.dx, c.dz) * kInch;
        double worst = 0;
        for (const PositionSample& p : r.card.positionTrace()) {
            double px = p.counts[0] - x0, pz = p.counts[2] - z0;
            // The cross product |px·dz − pz·dx| divided by the length gives each point's
            // perpendicular distance from the line, in counts, because both factors are scaled by
            // kInch.
            worst = std::max(worst, std::fabs(px * c.dz * kInch - pz * c.dx * kInch) / len);
        }
        EXPECT_LT(worst, 5.0) << c.dx << "," << c.dz;
        // More than 100 traced samples ensure the line check covers the whole move and not just
        // its ends.
        EXPECT_GT(r.card.positionTrace().size(), 100u);
        EXPECT_NEAR(r.card.axisCounts(0) - x0, c.dx * kInch, 3);
        EXPECT_NEAR(r.card.axisCounts(2) - z0, c.dz * kInch, 3);
    }
}

TEST(Lathe, VelocityMoveOntoTheHomeSwitchFlipsItsBitAtTheSwitch)
{
    for (int axis : {0, 2}) {
        Rig r;
        r.initialise();
        // Home switch bits sit in port 12 at 1 << axis, so X is 0x01 and Z is 0x04.
        int bit = 1 << axis;
        ASSERT_EQ(r.lib.inportpci(12) & bit, bit) << "closed while away";
        r.runVelocity(axis, 70, 80.0 / 60); // Home Speed, Home Accel
        double before = r.card.axisCounts(axis);
        // The bit is checked every half millisecond, and the last position while it was closed is
        // kept. The guard of 0.2 in ends the test if the switch never opens.
        while (r.lib.inportpci(12) & bit) {
            before = r.card.axisCounts(axis);
            r.wait(0.0005);
            ASSERT_LT(before, 0.2 * kInch) << "never opened";
        }
        double at = r.card.axisCounts(axis);
        // The switch opens at position 0: the last closed reading was below 0 and the first open
        // one is at or above it.
        EXPECT_LT(before, 0.0);
        EXPECT_GE(at, 0.0);
        r.stop(axis, false);
        ASSERT_EQ(r.waitDone(axis) & 0xB6, 0x04);
        EXPECT_EQ(r.lib.inportpci(12) & bit, 0) << "open while on the switch";

        // Creep back: the switch closes again just below it.
        r.runVelocity(axis, 35, -80.0 / 60 / 20);
        while (!(r.lib.inportpci(12) & bit))
            r.wait(0.0005);
        EXPECT_NEAR(r.card.axisCounts(axis), 0.0, 40);
    }
}

TEST(Lathe, HomeSwitchFaultsHoldTheirBit)
{
    Rig r;
    r.card.setHomeSwitchFault(0, SwitchFault::StuckOpen);
    r.card.setHomeSwitchFault(2, SwitchFault::StuckClosed);
    r.card.setAxisCounts(2, 0.05 * kInch); // on its switch
    // X stuck open reads 0 at bit 0. Z sits on its switch, where it would read open, but being
    // stuck closed it reads 1 at bit 2. So the low nibble is 0x0E, and 0x0A once the fault is
    // cleared.
    EXPECT_EQ(r.lib.inportpci(12) & 0x0F, 0x0E);
    r.card.setHomeSwitchFault(2, SwitchFault::None);
    EXPECT_EQ(r.lib.inportpci(12) & 0x0F, 0x0A);
}

TEST(Lathe, ServoPowerFollowsTheEnableBitsAndMovesTheAxes)
{
    Rig r;
    // Port 14 bit 0 reads 1 while servo power is off.
    EXPECT_EQ(r.lib.inportpci(14) & 0x01, 0x01) << "disabled until enabled";
    r.initialise();
    EXPECT_EQ(r.lib.inportpci(14) & 0x01, 0x00);
    r.card.write(14, 0x04); // constant enable dropped
    EXPECT_FALSE(r.card.servoPowerOn());
    r.card.write(14, 0x06); // constant alone does not pull the contactor in
    EXPECT_FALSE(r.card.servoPowerOn());
    r.moveAbsolute(0, 20, 1, 0.2);
    r.wait(0.5);
    // Without power the slide stays at -1 in, the position initialise left it at.
    EXPECT_NEAR(r.card.axisCounts(0), -1.0 * kInch, 1) << "no power, no motion";
    EXPECT_EQ(r.status(0) & 0xA0, 0xA0) << "the stop error trips";

    r.card.setControllerDisabled(true);
    // With the controller disabled, even 0x07 gives no power, and the input bit reads 1 again.
    r.card.write(14, 0x07);
    EXPECT_FALSE(r.card.servoPowerOn());
    EXPECT_EQ(r.lib.inportpci(14) & 0x01, 0x01);
}

TEST(Lathe, ShieldAndLockInputs)
{
    struct Case {
        bool shieldOpen, lockFails;
        int locked; // register 14 bits 1 and 2 with the solenoid on for 0.2 s
    };
    // Before the lock, bit 0x04 reads 1, and bit 0x02 also reads 1 when the shield is open. After
    // 0.2 s with 0x40 written, both must read 0 for the shield to count as locked.
    for (Case c : {Case{false, false, 0x00}, Case{true, false, 0x06}, Case{false, true, 0x04}}) {
        Rig r;
        r.card.setShieldOpen(c.shieldOpen);
        r.card.setDoorLockFails(c.lockFails);
        EXPECT_EQ(r.lib.inportpci(14) & 0x06, 0x04 | (c.shieldOpen ? 0x02 : 0)) << "unlocked before";
        r.card.write(14, 0x40);
        r.wait(0.2);
        EXPECT_EQ(r.lib.inportpci(14) & 0x06, c.locked);
        EXPECT_EQ(r.card.shieldLocked(), c.locked == 0);
    }
}

TEST(Lathe, GeneralInputsAndOutputsReadBack)
{
    Rig r;
    r.card.setGeneralInputs(13, 0xA5);
    r.card.setGeneralInputs(15, 0x3C);
    EXPECT_EQ(r.lib.inportpci(13), 0xA5);
    EXPECT_EQ(r.lib.inportpci(15), 0x3C);
    // 0x2C sets bits 0x20, 0x08 and 0x04.
    r.card.write(14, 0x2C);
    EXPECT_TRUE(r.card.coolantOn());
    EXPECT_TRUE(r.card.spindleOutputOn());
    EXPECT_TRUE(r.card.brakeReleased());
    EXPECT_EQ(r.lib.inportpci(14) & 0x28, 0x00) << "inverter running, brake released";
}

TEST(Lathe, BadTuningAndBlockedAxesTripTheStopError)
{
    struct Case {
        const char* name;
        int kd;
        bool blocked;
        bool trips;
    };
    // Either a zero derivative gain or a blocked slide must trip a stop-error limit of 200 during
    // a 2 in/s move. The factory gains must not trip it.
    for (Case c : {Case{"factory gains", 600, false, false}, Case{"no derivative", 0, false, true},
                   Case{"blocked slide", 600, true, true}}) {
        Rig r;
        r.initialise();
        r.loadFilter(0, 125, 15, c.kd, 15);
        r.host.commandWords(0, cmd::LPES, {200});
        r.card.setAxisBlocked(0, c.blocked);
        r.moveAbsolute(0, 20, 2.5, -2);
        int s = r.waitDone(0);
        EXPECT_EQ((s & 0xA0) == 0xA0, c.trips) << c.name << " status " << s;
    }
}

TEST(Lathe, EndStopHoldsTheSlide)
{
    Rig r;
    r.initialise();
    r.moveAbsolute(2, 20, 2, -20); // past the end of the Z travel
    int s = r.waitDone(2);
    EXPECT_EQ(s & 0xA0, 0xA0);
    // The slide stops at -16 in, 4 in short of the -20 in target, and the stop error trips with
    // it.
    EXPECT_NEAR(r.card.axisPosition(2), -16.0, 1e-6);
    EXPECT_EQ(r.lib.inportpci(12) & 0x40, 0) << "overtravel input open";
}

TEST(Lathe, SpindleRunsAtTheChipVelocityOnlyWithItsOutput)
{
    Rig r;
    r.initialise();
    r.runVelocity(3, 8, 2000.0 / 60);
    r.wait(2);
    // Without output bit 0x08 the chip runs but the spindle stays at exactly 0.
    EXPECT_NEAR(r.card.spindleRpm(), 0, 1e-9) << "spindle output off";
    r.host.commandWords(3, cmd::RSTI, {0});
    r.resetChip(3);
    r.loadFilter(3, 10, 0, 30, 0);
    r.host.commandWords(3, cmd::LPES, {32760});
    // 0x4E turns on the spindle output together with the lock and enable bits used in the spindle
    // start.
    r.card.write(14, 0x4E);
    r.runVelocity(3, 8, 2000.0 / 60);
    r.wait(6);
    // After 6 s of run-up, each of 100 one-millisecond readings must lie within 5 rpm of 2000.
    for (int i = 0; i < 100; ++i) {
        r.wait(0.001);
        ASSERT_NEAR(r.card.spindleRpm(), 2000, 5) << "the tachometer's reading at " << i << " ms";
    }
    ChipState s = r.card.chip(3);
    // A following error below 40 counts means the chip tracks the spindle, and the fault mask 0xB2
    // stays clear.
    EXPECT_LT(std::llabs(s.desiredPosition - s.realPosition), 40);
    EXPECT_EQ(r.status(3) & 0xB2, 0);
}

TEST(Lathe, SkippingIdleSamplesChangesNothing)
{
    // The same job with idle samples skipped and with every sample computed: moves, a stop, a
    // filter change, a blocked slide, the spindle started and stopped, long pauses between.
    auto job = [](bool skip) {
        SimConfig cfg;
        cfg.skipIdle = skip;
        Rig r(cfg);
        r.initialise();
        std::vector<long long> seen;
        // Each look appends status, desired position, real position and drive for every chip, so
        // the two runs are compared value for value at the same points.
        auto look = [&] {
            for (int n = 0; n < kChips; ++n) {
                ChipState s = r.card.chip(n);
                seen.insert(seen.end(), {s.status, s.desiredPosition, s.realPosition, s.drive});
            }
        };
        r.moveAbsolute(0, 20, 1, -0.3);
        r.wait(2);
        look();
        r.runVelocity(2, 20, -1);
        r.wait(0.5);
        r.stop(2, false);
        r.wait(3);
        look();
        r.loadFilter(0, 60, 30, 400, 40);
        r.moveAbsolute(0, 20, 1, 0.1);
        r.wait(5);
        look();
        r.card.write(14, 0x4E);
        r.runVelocity(3, 8, 5);
        r.wait(2);
        r.runVelocity(3, 8, 0);
        r.wait(4);
        look();
        r.card.setAxisBlocked(2, true);
        r.moveAbsolute(2, 20, 1, 0.2);
        r.wait(2);
        look();
        r.host.commandWords(0, cmd::LPES, {0x7FFF});
        r.host.commandWords(0, cmd::LPEI, {50});
        r.card.setAxisBlocked(0, true);
        r.moveAbsolute(0, 20, 1, 0.11);
        r.wait(2);
        r.host.commandWords(0, cmd::RSTI, {0}); // the error stands: the flag comes back
        r.wait(2);
        look();
        r.resetChip(2);
        r.card.setAxisBlocked(2, false);
        r.loadFilter(2, 125, 15, 600, 15);
        r.moveAbsolute(2, 20, 1, 0.3);
        r.wait(3);
        look();
        return seen;
    };
    // Skipping idle samples must give exactly the same integers as computing every sample.
    EXPECT_EQ(job(true), job(false));
}

TEST(Lathe, LongIdleGapKeepsTheStateAndMovesOnAfterwards)
{
    Rig r;
    r.initialise();
    r.moveAbsolute(0, 20, 1, -0.5);
    r.waitDone(0);
    // After an hour with nothing happening, the position must still hold within 3 counts and no
    // fault bit may be set.
    r.wait(3600); // an hour of nothing
    ChipState s = r.card.chip(0);
    EXPECT_NEAR(double(s.realPosition), -0.5 * kInch, 3);
    EXPECT_EQ(r.status(0) & 0xB2, 0);
    // The move back to 0 after the gap must still complete normally.
    r.moveAbsolute(0, 20, 1, 0);
    EXPECT_EQ(r.waitDone(0) & 0xB6, 0x04);
    r.wait(1);
    EXPECT_NEAR(double(r.card.chip(0).realPosition), 0, 3);
}

} // namespace
} // namespace quorlan::sim::test
