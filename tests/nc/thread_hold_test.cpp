#include "nc/threading.h"
#include "servo/io.h"
#include "tests/nc/nc_fixture.h"

#include <cmath>
#include <functional>

namespace quorlan::test {
namespace {

const char* kTwelvePasses = "G33 X0.39 Z-1 K0.05 I0.01"; // from X 0.5: 0.5, 0.49 ... 0.39
const std::string kChoices = "  [Resume] to continue,  [Return] to jog.";

// A cycle on the simulated lathe from X 0.5, Z 0.1, every servo sample traced. The operator acts
// through a script: at every pass of window events the next step's condition is tried, and when
// it holds its action runs once.
struct CycleRun {
    NcRig rig{0.5, 0.1};
    Station& st = rig.st;
    int threadPasses = 0;
    struct Step {
        std::function<bool()> when;
        std::function<void()> then;
    };
    std::vector<Step> script;
    size_t next = 0;

    CycleRun()
    {
        auto record = rig.st.run.onMotion;
        st.run.onMotion = [this, record](const MotionRecord& m) {
            record(m);
            threadPasses += m.kind == MotionKind::Thread;
        };
        rig.sim.ui.onEvents = [this] {
            if (next < script.size() && script[next].when()) {
                auto then = script[next].then;
                ++next;
                then();
            }
        };
        rig.sim.card.tracePositions(true);
    }
    void run(const char* line)
    {
        rig.run({line});
        EXPECT_EQ(next, script.size()) << "script steps not reached";
    }
    std::string status() const { return rig.sim.ui.statusText(); }
    bool pausedAfter(int pass) const
    {
        return status() == "Paused after pass " + std::to_string(pass) + " of 12." + kChoices;
    }

    // The spindle's angle (encoder counts past its index, 0 to 4000) at each moment Z crossed
    // the middle of the thread (Z -0.45) along the cut, read between the servo samples.
    std::vector<double> midpointAngles()
    {
        const double mid = (-0.45 + st.pos.originOffset[AxisZ] - rig.startOffset(AxisZ)) * 40640;
        std::vector<double> angles;
        const auto& trace = rig.sim.card.positionTrace();
        for (size_t i = 1; i < trace.size(); ++i) {
            const double z0 = trace[i - 1].counts[AxisZ], z1 = trace[i].counts[AxisZ];
            if (!(z0 > mid && z1 <= mid))
                continue;
            const double f = (z0 - mid) / (z0 - z1);
            const double s0 = trace[i - 1].counts[AxisSpindle], s1 = trace[i].counts[AxisSpindle];
            angles.push_back(std::fmod(std::fmod(s0 + f * (s1 - s0), 4000) + 4000, 4000));
        }
        return angles;
    }
};

TEST(ThreadHold, APauseInPassThreeWaitsClearOfTheWorkAndResumesInTheSameGroove)
{
    CycleRun plain;
    std::vector<std::string> passStatus;
    plain.script = {{[&] { return plain.threadPasses == 3; },
                     [&] { passStatus.push_back(plain.status()); }}};
    plain.run(kTwelvePasses);
    EXPECT_EQ(passStatus, std::vector<std::string>{"Threading pass 3 of 12."});
    const auto want = plain.midpointAngles();
    ASSERT_EQ(want.size(), 12u);

    CycleRun held;
    double pausedAt = 0;
    held.st.run.onPass = [&](const CyclePass& p) {
        // The coolant the program ordered goes off at the pause and comes back after it.
        if (p.pass == 1)
            orderCoolant(held.st, true);
    };
    held.script = {
        {[&] { return held.threadPasses == 3; }, [&] { held.st.run.pauseRequested = true; }},
        {[&] { return held.pausedAfter(3); },
         [&] {
             pausedAt = held.rig.sim.clock.peek();
             EXPECT_EQ(held.threadPasses, 3);
             EXPECT_NEAR(held.rig.actualX(), 0.53, 1e-3); // the retract X
             EXPECT_NEAR(held.rig.actualZ(), 0.1, 1e-3);  // the start Z
             EXPECT_FALSE(held.rig.sim.card.spindleOutputOn());
             EXPECT_LT(held.rig.sim.card.spindleRpm(), 5);
             EXPECT_FALSE(held.rig.sim.card.coolantOn());
             EXPECT_EQ(currentPhase(held.st), Phase::Paused);
         }},
        {[&] { return held.rig.sim.clock.peek() - pausedAt > 3; },
         [&] { held.st.run.pauseRequested = false; }}, // Resume
        {[&] { return held.status() == "Threading pass 4 of 12."; },
         [&] {
             EXPECT_NEAR(held.rig.sim.card.spindleRpm(), 1000, 10); // the cycle's speed
             EXPECT_TRUE(held.rig.sim.card.coolantOn());
         }},
    };
    held.run(kTwelvePasses);
    EXPECT_EQ(held.threadPasses, 12);
    EXPECT_EQ(held.rig.path(), plain.rig.path());
    EXPECT_NEAR(held.rig.actualX(), 0.5, 1e-3);
    EXPECT_NEAR(held.rig.actualZ(), 0.1, 1e-3);
    EXPECT_FALSE(held.st.run.cyclePass);
    // Every pass, the third's successors too, crosses the middle of the thread at the spindle
    // angle the uninterrupted cycle's pass crossed it at: the same helix. The chips start a move
    // only at a servo sample (341 us), so a pass starts up to one sample later after the index
    // pulse than its twin: 23 counts of the 4000 a turn at 1000 rpm. A pass off the helix would
    // be anywhere in the turn.
    const auto got = held.midpointAngles();
    ASSERT_EQ(got.size(), 12u);
    const double countsPerSample = 1000.0 / 60 * 4000 * 341e-6;
    for (size_t i = 0; i < got.size(); ++i) {
        const double apart = std::fabs(got[i] - want[i]);
        EXPECT_LE(std::min(apart, 4000 - apart), countsPerSample) << "pass " << i + 1;
    }
}

// 1 Step in the cycle makes the next pass and pauses after it.
TEST(ThreadHold, OneStepInTheCycleMakesOnePass)
{
    CycleRun r;
    r.script = {
        {[&] { return r.threadPasses == 3; }, [&] { r.st.run.pauseRequested = true; }},
        {[&] { return r.pausedAfter(3); }, [&] { r.st.run.stepRequested = true; }},
        {[&] { return r.pausedAfter(4); },
         [&] {
             EXPECT_EQ(r.threadPasses, 4);
             EXPECT_NEAR(r.rig.actualX(), 0.53, 1e-3);
             EXPECT_NEAR(r.rig.actualZ(), 0.1, 1e-3);
             r.st.run.pauseRequested = false;
         }},
    };
    r.run(kTwelvePasses);
    EXPECT_EQ(r.threadPasses, 12);
}

// Return from a pause in the cycle goes to the clearance position; Resume there comes back to
// the end of the pass and pauses again; a second Resume ends the cycle where it ends without a
// pause. Reset there makes no further pass.
TEST(ThreadHold, ReturnFromAPassAndResumeOrResetThere)
{
    CycleRun plain;
    plain.run(kTwelvePasses);
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "Reset" : "Resume");
        CycleRun r;
        r.script = {
            {[&] { return r.threadPasses == 3; }, [&] { r.st.run.pauseRequested = true; }},
            {[&] { return r.pausedAfter(3); }, [&] { r.st.run.returnRequested = true; }},
            {[&] { return r.status() == "At clearance position."; },
             [&] {
                 EXPECT_NEAR(r.rig.actualZ(), 0, 1e-3);
                 if (reset)
                     operationStop(r.st).request();
                 r.st.run.pauseRequested = false;
             }},
        };
        if (!reset)
            r.script.push_back({[&] { return r.pausedAfter(3); },
                                [&] {
                                    EXPECT_NEAR(r.rig.actualX(), 0.53, 1e-3);
                                    EXPECT_NEAR(r.rig.actualZ(), 0.1, 1e-3);
                                    r.st.run.pauseRequested = false;
                                }});
        r.run(kTwelvePasses);
        EXPECT_EQ(r.threadPasses, reset ? 3 : 12);
        if (!reset) {
            EXPECT_NEAR(r.rig.actualX(), plain.rig.actualX(), 1e-3);
            EXPECT_NEAR(r.rig.actualZ(), plain.rig.actualZ(), 1e-3);
        }
    }
}

// A roughing cycle has no index pulse to wait for, and pauses between its passes all the same,
// at its retract X (the start X).
TEST(ThreadHold, G74PausesBetweenPassesToo)
{
    const char* line = "G74 X0.3 Z-0.5 I0.05 F5";
    CycleRun plain;
    plain.run(line);
    CycleRun r;
    r.script = {
        {[&] { return r.status() == "Roughing pass 2 of 5."; },
         [&] { r.st.run.pauseRequested = true; }},
        {[&] { return r.status() == "Paused after pass 2 of 5." + kChoices; },
         [&] {
             EXPECT_NEAR(r.rig.actualX(), 0.5, 1e-3);
             EXPECT_NEAR(r.rig.actualZ(), 0.1, 1e-3);
             r.st.run.pauseRequested = false;
         }},
    };
    r.run(line);
    EXPECT_EQ(r.rig.path(), plain.rig.path());
}

TEST(ThreadHold, PassCountsFollowTheCyclesWords)
{
    const struct {
        double xs, xf, depth;
        bool finishOnly;
        int passes;
    } cases[] = {
        {0.5, 0.39, 0.01, false, 12}, {0.5, 0.45, 0.01, false, 6}, {0.5, 0.45, 0.02, false, 4},
        {0.5, 0.45, 0.02, true, 1},   {0.5, 0.45, 0, false, 1},    {0.5, 0.55, -0.02, false, 4},
    };
    for (const auto& c : cases) {
        ThreadPlan plan;
        plan.xs = c.xs;
        plan.xf = c.xf;
        plan.depth = c.depth;
        plan.outwards = c.xf > c.xs;
        plan.finishOnly = c.finishOnly;
        EXPECT_EQ(threadPassCount(plan), c.passes) << c.xs << " " << c.xf << " " << c.depth;
    }
}

} // namespace
} // namespace quorlan::test
