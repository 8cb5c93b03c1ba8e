// The motion chips against the datasheet's behaviour: command sequences and the status bytes and
// values they produce.
#include "sim_rig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorlan::sim::test {
namespace {

// RSTI with 0 clears flag 0x04 but leaves 0x80 and 0x40 as the reset set them, so the expected
// status after RSTI is the reset status minus 0x04.
TEST(ChipReset, StatusReadsZeroThenResetValueThenClearsWithRsti)
{
    struct Case {
        int resetStatus, afterReset, afterRsti;
    };
    for (Case c : {Case{0x84, 0x84, 0x80}, Case{0xC4, 0xC4, 0xC0}}) {
        SimConfig cfg;
        cfg.chip.resetStatus = c.resetStatus;
        Rig r(cfg);
        r.host.command(0, cmd::RESET);
        EXPECT_EQ(r.status(0), 0x00) << "at once after RESET";
        // 1.5 ms is the wait after which the configured reset status must be readable.
        r.wait(0.0015);
        EXPECT_EQ(r.status(0), c.afterReset);
        r.host.commandWords(0, cmd::MSKI, {0});
        r.host.commandWords(0, cmd::RSTI, {0});
        r.wait(0.001);
        EXPECT_EQ(r.status(0), c.afterRsti);
    }
}

TEST(ChipReset, ZeroesFilterTrajectoryAndMakesTheCurrentPositionHome)
{
    Rig r;
    r.initialise();
    r.moveAbsolute(0, 20, 1, 0.5);
    // The mask 0xB2 keeps the fault bits, so the move must end without any fault before the reset
    // is tested.
    ASSERT_EQ(r.waitDone(0) & 0xB2, 0);
    r.wait(0.5);
    r.resetChip(0);
    ChipState s = r.card.chip(0);
    EXPECT_EQ(s.realPosition, 0);
    EXPECT_EQ(s.desiredPosition, 0);
    EXPECT_EQ(s.kp, 0);
    // After a reset the stop-error limit reads -1, the same value ChipFaults expects when every
    // write is lost.
    EXPECT_EQ(s.stopError, -1);
    EXPECT_EQ(s.drive, 0);
    // resetChip leaves 0x80, not the 0x84 of a bare RESET, so the completion flag is already
    // cleared when it returns.
    EXPECT_EQ(r.status(0), 0x80);
}

// One row: what the host does to chip 0 of an initialised card, and the status it then reads
// (fault and completion bits; busy masked out).
struct StatusCase {
    // name is printed on failure, act drives chip 0, and status is compared with bit 0 masked off.
    std::string name;
    std::function<void(Rig&)> act;
    int status;
};

TEST(ChipProtocol, CommandSequencesGiveTheDatasheetStatus)
{
    // The expected values combine bits: 0x84 is motor off plus done, 0xA4 adds 0x20 to that, and
    // 0x44 is the breakpoint bit plus done.
    const StatusCase cases[] = {
        {"move to target completes", [](Rig& r) { r.moveAbsolute(0, 20, 1, 0.1); r.wait(1); }, 0x04},
        {"velocity mode runs without completing", [](Rig& r) { r.runVelocity(0, 20, -1); r.wait(0.3); }, 0x00},
        {"smooth stop completes after decelerating",
         [](Rig& r) { r.runVelocity(0, 20, -1); r.wait(0.2); r.stop(0, false); r.wait(0.2); }, 0x04},
        {"abrupt stop completes at once",
         [](Rig& r) { r.runVelocity(0, 20, -1); r.wait(0.2); r.stop(0, true); r.wait(0.001); }, 0x04},
        {"motor off by LTRJ bit 8",
         [](Rig& r) { r.host.loadTrajectory(0, 0x0100, {}); r.host.command(0, cmd::STT); }, 0x84},
        {"LPES tripped by a blocked axis: motor off",
         [](Rig& r) { r.card.setAxisBlocked(0, true); r.moveAbsolute(0, 20, 1, -0.5); r.wait(1); }, 0xA4},
        {"LPEI tripped by a blocked axis: flag only",
         [](Rig& r) {
             // LPES is raised to 0x7FFF so the blocked axis hits only the LPEI limit of 100, which
             // sets 0x20 without switching the motor off.
             r.host.commandWords(0, cmd::LPES, {0x7FFF});
             r.host.commandWords(0, cmd::LPEI, {100});
             r.card.setAxisBlocked(0, true);
             r.runVelocity(0, 20, -1);
             r.wait(0.2);
         },
         0x20},
        {"RSTI keeps the flags whose bits are 1",
         [](Rig& r) { r.moveAbsolute(0, 20, 1, 0.01); r.wait(0.5); r.host.commandWords(0, cmd::RSTI, {0x0004}); }, 0x04},
        {"passing an absolute breakpoint sets bit 6",
         [](Rig& r) {
             // SBPA takes its breakpoint as the long word that follows it.
             r.host.command(0, cmd::SBPA);
             r.host.longWord(0, -1000);
             r.moveAbsolute(0, 20, 1, -0.05);
             r.wait(0.5);
         },
         0x44},
        {"LTRJ waits in its buffer until STT",
         [](Rig& r) { r.host.commandWords(0, cmd::RSTI, {0}); r.host.loadTrajectory(0, 0x2A, {1000, 100000, 5000}); r.wait(0.5); }, 0x00},
        {"a read where a write was due is a command error",
         [](Rig& r) { r.host.command(0, cmd::LPES); r.host.readByte(0); }, 0x02},
        {"a write where a read was due is a command error",
         [](Rig& r) { r.host.command(0, cmd::RDRP); r.host.byte(0, 0); }, 0x02},
        {"an unknown command is a command error", [](Rig& r) { r.host.command(0, 0x3F); }, 0x02},
        {"STT with a new acceleration during a move is a command error",
         [](Rig& r) {
             // The move is still running after 0.1 s when the new acceleration arrives, which is
             // what makes the STT an error.
             r.moveAbsolute(0, 20, 1, -1);
             r.wait(0.1);
             r.host.loadTrajectory(0, 0x2A, {500, 100000, 0});
             r.host.command(0, cmd::STT);
         },
         0x02},
    };
    for (const StatusCase& c : cases) {
        Rig r;
        r.initialise();
        // RSTI with 0 clears the flags left by initialise, so each row starts from a status of 0.
        r.host.commandWords(0, cmd::RSTI, {0});
        c.act(r);
        // Waiting for not-busy before reading keeps a half-finished command from showing in the
        // status.
        r.host.waitNotBusy(0);
        EXPECT_EQ(r.status(0) & 0xFE, c.status) << c.name;
    }
}

TEST(ChipProtocol, WritesWhileBusyAreIgnored)
{
    Rig r;
    r.initialise();
    // Port 0 takes chip 0's command bytes and port 1 its data bytes. The 0x01 sent while the chip
    // is still busy is dropped, so the word that follows supplies the whole LPES value and no
    // command error results.
    r.lib.outportpci(0, cmd::LPES);
    r.lib.outportpci(1, 0x01); // still busy from the command byte: lost
    r.host.word(0, 0x0123);
    EXPECT_EQ(r.card.chip(0).stopError, 0x0123);
    EXPECT_EQ(r.status(0) & 0x02, 0);

    r.host.waitNotBusy(0);
    r.lib.outportpci(0, cmd::LPES);
    // Because RSTI is lost, LPES is still the pending command, and 0x0456 becomes its value.
    r.lib.outportpci(0, cmd::RSTI); // a command byte while busy is lost as well
    r.host.word(0, 0x0456);
    EXPECT_EQ(r.card.chip(0).stopError, 0x0456);
}

TEST(ChipProtocol, ReportsComeHighByteFirstInTwosComplement)
{
    Rig r;
    r.initialise();
    r.host.commandWords(0, cmd::RSTI, {0});
    // A target of -2 counts makes the RDDP reply a small negative number, readable byte by byte.
    r.host.loadTrajectory(0, 0x2A, {2000, 500000, -2});
    r.host.command(0, cmd::STT);
    ASSERT_EQ(r.waitDone(0) & 0xB6, 0x04);
    r.host.command(0, cmd::RDDP);
    int bytes[4];
    for (int& b : bytes)
        b = r.host.readByte(0);
    // The bytes FF FF FF FE are -2 as a 32-bit two's complement number, with the high byte first.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0xFE);
    EXPECT_EQ(r.status(0) & 0x02, 0) << "four reads were due";
    r.wait(0.5);
    // Half a second later the real position has settled within 2 counts of the target.
    EXPECT_NEAR(static_cast<double>(r.host.readLong(0, cmd::RDRP)), -2, 2);
}

TEST(ChipProtocol, FilterTakesEffectOnUdfWithItsControlWord)
{
    Rig r;
    r.resetChip(0);
    // The high byte 0x03 of the control word becomes the derivative interval. Only kp and il are
    // taken, so ki and kd stay at their reset value of 0.
    r.host.commandWords(0, cmd::LFIL, {0x0309, 200, 40}); // ds 3, kp and il only
    ChipState before = r.card.chip(0);
    // Loading alone changes nothing; the gains take effect only on UDF.
    EXPECT_EQ(before.kp, 0);
    r.host.command(0, cmd::UDF);
    ChipState after = r.card.chip(0);
    EXPECT_EQ(after.kp, 200);
    EXPECT_EQ(after.ki, 0);
    EXPECT_EQ(after.kd, 0);
    EXPECT_EQ(after.il, 40);
    EXPECT_EQ(after.derivativeInterval, 3);
    EXPECT_EQ(r.status(0) & 0x02, 0);
}

TEST(ChipTrajectory, TrapezoidReachesTheTargetAtTheLoadedSpeed)
{
    Rig r;
    r.initialise();
    // At 20 in/s² the speed of 2 in/s is reached after 0.1 s.
    const long long v = r.velocityWord(0, 2.0); // 120 in/min
    r.host.commandWords(0, cmd::RSTI, {0});
    r.host.loadTrajectory(0, 0x2B, {r.accelWord(0, 20), v, -2 * 40640}); // relative
    r.host.command(0, cmd::STT);
    r.wait(0.2); // past the ramp (0.1 s)
    // The desired velocity reads -v because the relative distance is negative.
    EXPECT_EQ(r.host.readLong(0, cmd::RDDV), -v);
    long long p0 = r.host.readLong(0, cmd::RDDP);
    r.wait(0.1);
    long long p1 = r.host.readLong(0, cmd::RDDP);
    // At full speed the slide covers 2 × 40640 × 0.1 = 8128 counts in 0.1 s; the tolerance of 300
    // counts allows for sampling.
    EXPECT_NEAR(double(p1 - p0), -2.0 * 40640 * 0.1, 300);
    EXPECT_EQ(r.waitDone(0) & 0xB6, 0x04);
    EXPECT_EQ(r.host.readLong(0, cmd::RDDP), -2 * 40640);
    // Once the move is done, the desired position is exactly the target and the desired velocity
    // is 0.
    EXPECT_EQ(r.host.readLong(0, cmd::RDDV), 0);
    r.wait(1);
    EXPECT_NEAR(double(r.host.readLong(0, cmd::RDRP)), -2 * 40640, 3);
}

TEST(ChipTrajectory, StartWithoutANewLoadKeepsTheTarget)
{
    Rig r;
    r.initialise();
    r.host.commandWords(0, cmd::RSTI, {0});
    r.host.loadTrajectory(0, 0x2B, {r.accelWord(0, 20), r.velocityWord(0, 1), -4064}); // -0.1 in
    r.host.command(0, cmd::STT);
    ASSERT_EQ(r.waitDone(0) & 0xB6, 0x04);
    r.host.commandWords(0, cmd::RSTI, {0});
    // A second STT with no new load must not move the target again.
    r.host.command(0, cmd::STT);
    EXPECT_EQ(r.waitDone(0) & 0xB6, 0x04);
    EXPECT_EQ(r.host.readLong(0, cmd::RDDP), -4064) << "the relative distance is not added again";
}

TEST(ChipTrajectory, StopsSmoothlyAtTheAccelerationAndAbruptlyAtOnce)
{
    for (bool abrupt : {false, true}) {
        Rig r;
        r.initialise();
        r.runVelocity(0, 20, -2);
        r.wait(0.3);
        long long at = r.host.readLong(0, cmd::RDDP);
        r.stop(0, abrupt);
        r.wait(0.2);
        long long stoppedAt = r.host.readLong(0, cmd::RDDP);
        // From 2 in/s at 20 in/s^2 the smooth stop takes 0.1 in.
        double expected = abrupt ? 0.0 : -0.1 * 40640;
        // An abrupt stop should add no distance, and the 300-count tolerance covers only the time
        // the stop takes to act.
        EXPECT_NEAR(double(stoppedAt - at), expected, 300) << (abrupt ? "abrupt" : "smooth");
        EXPECT_EQ(r.status(0) & 0xB6, 0x04);
        EXPECT_EQ(r.host.readLong(0, cmd::RDDV), 0);
    }
}

TEST(ChipTrajectory, DefineHomeMakesTheRealPositionZero)
{
    Rig r;
    r.initialise();
    r.moveAbsolute(0, 20, 1, -0.25);
    r.waitDone(0);
    r.wait(0.5);
    // DFH zeroes the real position; the desired position moves with it, within the following
    // error.
    r.host.command(0, cmd::DFH);
    EXPECT_EQ(r.host.readLong(0, cmd::RDRP), 0);
    EXPECT_NEAR(double(r.host.readLong(0, cmd::RDDP)), 0, 3);
}

TEST(ChipTrajectory, LeavingThePositionRangeFlagsWraparound)
{
    Rig r;
    r.resetChip(1); // Y: a chip without a motor
    // Forward at up to 16384 counts a sample, reached after 16384 samples: 2^30 counts after
    // 73728 samples, 25.1 s.
    r.host.loadTrajectory(1, 0x1828, {0x10000, 0x3FFFFFFF});
    r.host.command(1, cmd::STT);
    // The waits straddle the 25.1 s point by half a second on either side.
    r.wait(24.5);
    EXPECT_EQ(r.status(1) & 0x10, 0);
    r.wait(1);
    EXPECT_EQ(r.status(1) & 0x10, 0x10);
}

TEST(ChipIndex, SipLatchesTheNextIndexPulseAndSetsBit3)
{
    Rig r;
    r.initialise();
    // Register 14 bit 0x08 is needed, as SpindleRunsAtTheChipVelocityOnlyWithItsOutput shows that
    // without the output the spindle does not turn.
    r.card.write(14, 0x0E); // spindle output on
    r.runVelocity(3, 8, 10); // 600 rpm
    r.wait(2);
    long long latched[2];
    for (long long& l : latched) {
        r.host.commandWords(3, cmd::RSTI, {0});
        r.host.command(3, cmd::SIP);
        EXPECT_EQ(r.status(3) & 0x08, 0);
        // At 600 rpm a turn takes 0.1 s, so 0.11 s always contains one index pulse.
        r.wait(0.11); // a revolution takes 0.1 s
        EXPECT_EQ(r.status(3) & 0x08, 0x08);
        l = r.host.readLong(3, cmd::RDIP);
    }
    // The two latches are exactly one turn apart, 4000 counts.
    EXPECT_EQ(latched[0] % 4000, 0) << "the index sits at a whole revolution of the machine frame";
    EXPECT_EQ(latched[1] - latched[0], 4000);

    r.card.setIndexMissing(3, true);
    r.host.commandWords(3, cmd::RSTI, {0});
    r.host.command(3, cmd::SIP);
    // 0.5 s is five turns with no pulse, and bit 3 must stay clear.
    r.wait(0.5);
    EXPECT_EQ(r.status(3) & 0x08, 0);
}

TEST(ChipFaults, AChipThatStopsAnsweringNeverShowsItsResetStatus)
{
    struct Case {
        ChipFault fault;
        int status;
    };
    // BusyStuck reads 0x85, the reset status with busy bit 0x01 held on; NoReset stays at 0x00.
    for (Case c : {Case{ChipFault::BusyStuck, 0x85}, Case{ChipFault::NoReset, 0x00}}) {
        Rig r;
        r.card.setChipFault(1, c.fault);
        // Chip 1's command port is 2 and its data port is 3, following chip 0 on ports 0 and 1.
        r.lib.outportpci(2, cmd::RESET);
        r.wait(0.1);
        EXPECT_EQ(r.status(1), c.status);
        r.lib.outportpci(2, cmd::LPES);
        r.lib.outportpci(3, 0);
        r.lib.outportpci(3, 100);
        // The stop-error limit keeps its reset value of -1, so neither data byte reached the chip.
        EXPECT_EQ(r.card.chip(1).stopError, -1) << "every write is lost";
    }
}

} // namespace
} // namespace quorlan::sim::test
