#include "manual/keys.h"
#include "manual/speed_bars.h"
#include "nc/threading.h"
#include "servo/io.h"
#include "tests/nc/nc_fixture.h"

#include <algorithm>

namespace quorlan::test {
namespace {

std::vector<double> passX(const std::vector<MotionRecord>& motions, MotionKind pass)
{
    std::vector<double> xs;
    for (const auto& m : motions)
        if (m.kind == pass)
            xs.push_back(m.end[0]);
    return xs;
}

// Records every motion with the cut speed in force when it was commanded (in centre1), and the
// spindle's encoder count at the start of each thread pass.
void watchPasses(NcRig& rig, std::vector<double>* spindleCounts = nullptr)
{
    rig.st.run.onMotion = [&rig, spindleCounts](const MotionRecord& m) {
        MotionRecord r = m;
        r.centre1 = rig.st.run.feed.cutNow();
        rig.motions.push_back(r);
        if (spindleCounts && m.kind == MotionKind::Thread)
            spindleCounts->push_back(rig.sim.card.axisCounts(3));
    };
}

TEST(ThreadCycle, G33CutsSixPassesEachStartedAtTheIndexPulse)
{
    NcRig rig(0.5, 0.1);
    std::vector<double> counts;
    watchPasses(rig, &counts);
    // Passes of equal length would come round to the same angle anyway: each return to the
    // start takes 7 ms longer than the one before.
    auto record = rig.st.run.onMotion;
    int returns = 0;
    int passesWithTimerOff = 0;
    rig.st.run.onMotion = [&](const MotionRecord& m) {
        record(m);
        if (m.kind == MotionKind::Rapid)
            rig.sim.clock.advance(0.007 * ++returns);
        if (m.kind == MotionKind::Thread && !rig.sim.ui.positionTimerRunning)
            ++passesWithTimerOff;
    };
    rig.run({"G33 X0.45 Z-1 K0.05 I0.01"});

    const auto passes = passX(rig.motions, MotionKind::Thread);
    const std::vector<double> want = {0.5, 0.49, 0.48, 0.47, 0.46, 0.45};
    ASSERT_EQ(passes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(passes[i], want[i], 1e-9);
    // Each pass: along Z at F = K x S = 50, out to 0.53, back to Z 0.1, in to the next depth.
    std::string firstPass;
    for (size_t i = 0; i < 5; ++i)
        firstPass += NcRig::num(rig.motions[i].end[0]) + "," + NcRig::num(rig.motions[i].end[2]) + " ";
    EXPECT_EQ(firstPass, "0.5,-1 0.53,-1 0.53,0.1 0.5,0.1 0.49,0.1 ");
    for (const auto& m : rig.motions) {
        if (m.kind == MotionKind::Thread) {
            EXPECT_DOUBLE_EQ(m.speed, 50);
        }
    }
    EXPECT_NEAR(rig.sim.card.spindleRpm(), 1000, 10);
    // No tick of the position display from the index pulse to the end of a pass.
    EXPECT_EQ(passesWithTimerOff, 6);
    EXPECT_EQ(rig.sim.ui.positionTimerStops, 6);
    EXPECT_TRUE(rig.sim.ui.positionTimerRunning);
    EXPECT_NEAR(rig.actualX(), 0.5, 0.001); // back at the start point
    EXPECT_NEAR(rig.actualZ(), 0.1, 0.001);

    // Every pass starts at the same spindle angle. The chips act once a servo sample (341 us),
    // so a pass can start up to one sample later after the pulse than another: 23 counts of the
    // 4000 a turn at 1000 rpm. Without the wait for the pulse the angles would spread over the
    // whole turn.
    std::vector<double> angles;
    for (double c : counts)
        angles.push_back(std::fmod(std::fmod(c, 4000) + 4000, 4000));
    const auto [lo, hi] = std::minmax_element(angles.begin(), angles.end());
    const double countsPerSample = 1000.0 / 60 * 4000 * 341e-6;
    EXPECT_LT(*hi - *lo, countsPerSample + 3) << "first " << angles.front();

    // The passes ran at the cycle's own feed; the speeds in force are untouched.
    EXPECT_DOUBLE_EQ(rig.st.run.feed.cut, 60);
    EXPECT_DOUBLE_EQ(rig.st.run.feed.plunge, 30);
    EXPECT_FALSE(rig.st.run.feed.cycle);
}

// The cycle keeps its feed to itself: a cut speed the operator sets on the bar (F1) while the
// passes run holds after the cycle, and the passes keep the thread's feed.
TEST(ThreadCycle, ACutSpeedChosenOnTheBarDuringTheCycleStands)
{
    NcRig rig(0.5, 0.1);
    SCROLLERSETUP(rig.st);
    const int bar = rig.st.manual.bars[BarCutSpeed].value;
    rig.pressOnceDuring(MotionKind::Thread, KeyF1);
    rig.run({"G33 X0.45 Z-0.5 K0.05 I0.02"});
    rig.sim.ui.onEvents = nullptr;
    ASSERT_TRUE(rig.keyPressed);
    ASSERT_GT(rig.st.manual.bars[BarCutSpeed].value, bar);
    const double chosen =
        rig.st.manual.SpeedTable[static_cast<size_t>(rig.st.manual.bars[BarCutSpeed].value)];
    EXPECT_NEAR(rig.st.run.feed.cut, chosen, 1e-3);
    EXPECT_EQ(rig.st.run.feed.plunge, 30);
    for (const MotionRecord& m : rig.motions) {
        if (m.kind == MotionKind::Thread) {
            EXPECT_DOUBLE_EQ(m.speed, 50);
        }
    }
}

TEST(ThreadCycle, PassDepthsFollowIOAndU)
{
    const struct {
        const char* line;
        std::vector<double> passes;
    } cases[] = {
        {"G33 X0.45 Z-0.2 K0.05 I0.02 O", {0.45}},
        {"G33 X0.45 Z-0.2 K0.05 I0.02 U0.005", {0.5, 0.48, 0.46, 0.455}},
        {"G33 X0.45 Z-0.2 K0.05", {0.45}},
        {"G33 X0.55 Z-0.2 K0.05 I0.02", {0.5, 0.52, 0.54, 0.55}}, // a bore works outwards
        // The O and Q markers count only outside comments.
        {"G33 X0.45 Z-0.2 K0.05 I0.02 (THREAD FOR BOLT)", {0.5, 0.48, 0.46, 0.45}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        NcRig rig(0.5, 0.1);
        watchPasses(rig);
        rig.run({c.line});
        const auto passes = passX(rig.motions, MotionKind::Thread);
        ASSERT_EQ(passes.size(), c.passes.size());
        for (size_t i = 0; i < passes.size(); ++i)
            EXPECT_NEAR(passes[i], c.passes[i], 1e-9);
    }
}

TEST(ThreadCycle, SpeedsThatCannotBeMetEndTheRunWithTheSpindleOffAndTheMachineStillPowered)
{
    NcRig rig(0.5, 0.1);
    rig.st.settings.spindleMode = 2;
    rig.run({"M03 S800"});
    ASSERT_NE(rig.sim.card.controlRegister() & kOutSpindle, 0);
    rig.run({"G33 X0.45 Z-1 K0.5 I0.01", "G01 X1"});
    ASSERT_EQ(rig.sim.ui.messageTexts(),
              std::vector<std::string>{"Can't thread:  rpm=500  feed=250  LEAD=0.5\r\nTry using Q"});
    EXPECT_TRUE(operationStop(rig.st).requested());
    EXPECT_EQ(rig.sim.card.controlRegister() & kOutSpindle, 0);
    // Servo power stays on: the operator can home and zero and run again.
    EXPECT_NE(rig.sim.card.controlRegister() & kOutEnableConstant, 0);
    EXPECT_TRUE(rig.motions.empty());
}

TEST(ThreadCycle, TheWideRangeFindsSpeedsAndMaxSpeedLimitsThePass)
{
    NcRig rig(0.5, 0.1);
    watchPasses(rig);
    rig.run({"G33 X0.49 Z-0.5 K0.5 I0.01 Q"});
    EXPECT_TRUE(rig.sim.ui.messageTexts().empty());
    EXPECT_NEAR(rig.sim.card.spindleRpm(), 700, 10);
    const auto pass = std::find_if(rig.motions.begin(), rig.motions.end(),
                                   [](const auto& m) { return m.kind == MotionKind::Thread; });
    ASSERT_NE(pass, rig.motions.end());
    EXPECT_DOUBLE_EQ(pass->centre1, 350); // the cut speed of the pass
    EXPECT_DOUBLE_EQ(pass->speed, 150);   // as MAX SPEED lets it run
}

TEST(ThreadCycle, G33WithoutALeadIsSkippedAndReported)
{
    NcRig rig(0.5, 0.1);
    rig.run({"G33 X0.45 Z-1 I0.01"});
    EXPECT_TRUE(rig.motions.empty());
    ASSERT_EQ(rig.sim.ui.messageTexts().size(), 1u);
    EXPECT_NE(rig.sim.ui.messageTexts()[0].find("lead (K word) is missing"), std::string::npos);
    EXPECT_FALSE(operationStop(rig.st).requested());
}

TEST(ThreadCycle, G74TurnsDownInPassesWithoutTheSpindle)
{
    NcRig rig(0.5, 0.1);
    watchPasses(rig);
    rig.run({"G74 X0.3 Z-0.5 I0.05 F5"});
    std::vector<double> along; // X of the passes along Z, at the pass speed
    for (const auto& m : rig.motions)
        if (m.kind == MotionKind::Feed && NcRig::num(m.end[2]) == "-0.5") {
            along.push_back(m.end[0]);
            EXPECT_DOUBLE_EQ(m.speed, 5);
        }
    const std::vector<double> want = {0.5, 0.45, 0.4, 0.35, 0.3};
    ASSERT_EQ(along.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(along[i], want[i], 1e-9);
    // Between passes the tool retracts to the start X, not beyond.
    double highest = 0;
    for (const auto& m : rig.motions)
        highest = std::max(highest, m.end[0]);
    EXPECT_NEAR(highest, 0.5, 1e-9);
    const auto& trail = rig.sim.ui.statusTrail;
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "Synchronizing Lathe.  Wait."), 0);
    // Without an S word the spindle is left alone.
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "Waiting for Spindle..."), 0);
    EXPECT_LT(rig.sim.card.spindleRpm(), 1);
}

TEST(ThreadCycle, AStopDuringAPassSkipsTheRest)
{
    NcRig rig(0.5, 0.1);
    rig.st.run.onMotion = [&rig](const MotionRecord& m) {
        rig.motions.push_back(m);
        if (m.kind == MotionKind::Thread)
            operationStop(rig.st).request();
    };
    rig.run({"G33 X0.45 Z-0.5 K0.05 I0.01"});
    ASSERT_FALSE(rig.motions.empty());
    EXPECT_EQ(rig.motions.back().kind, MotionKind::Thread);
    EXPECT_DOUBLE_EQ(rig.st.run.feed.cut, 60);
}

} // namespace
} // namespace quorlan::test
