#include "nc/threading.h"
#include "servo/io.h"
#include "tests/nc/nc_fixture.h"

#include <cmath>
#include <functional>

namespace quorlan::test {
namespace {

const char* kTwelvePasses = "G33 X0.39 Z-1 K0.05 I0.01"; // from X 0.5: 0.5, 0.49 ... 0.39
const std::string kChoices = "  [Resume] to continue,  [Return] to jog.";

// Where a pass crossed the middle of the thread: the spindle's angle (encoder counts past its
// index, 0 to 4000) at the moment Z crossed it, read between the servo samples; and the same
// angle as the helix around it gives it: every traced sample's spindle angle taken back along
// the lead to the middle, averaged over some 800 samples (0.27 s) centred on the crossing.
// Both servos ripple by a count or two about their commanded motion (the drive's whole steps
// against the friction); the average sees through that ripple to where the pass's helix lies.
struct Crossing {
    double instant = 0;
    double helix = 0;
};

// The encoders, or the chips' commanded motion.
enum class Track { Encoders, Commanded };

double angleOf(double counts) { return std::fmod(std::fmod(counts, 4000) + 4000, 4000); }

// The crossings of Z down through `mid` (counts), the lead in inches a turn.
std::vector<Crossing> crossings(const std::vector<sim::PositionSample>& trace, double mid, double lead,
                                Track track)
{
    const auto at = [&](size_t k, int axis) {
        const auto& p = trace[k];
        return track == Track::Encoders ? p.counts[static_cast<size_t>(axis)]
                                        : p.desired[static_cast<size_t>(axis)];
    };
    constexpr long kHalfWindow = 400;
    const double spindlePerZ = 4000 / (lead * 40640);
    std::vector<Crossing> found;
    for (size_t i = 1; i < trace.size(); ++i) {
        const double z0 = at(i - 1, AxisZ), z1 = at(i, AxisZ);
        if (!(z0 > mid && z1 <= mid))
            continue;
        const double f = (z0 - mid) / (z0 - z1);
        const double s0 = at(i - 1, AxisSpindle), s1 = at(i, AxisSpindle);
        const double crossed = s0 + f * (s1 - s0);
        Crossing c{angleOf(crossed), 0};
        if (i >= kHalfWindow && i + kHalfWindow < trace.size()) {
            double sum = 0;
            for (size_t k = i - kHalfWindow; k < i + kHalfWindow; ++k)
                sum += at(k, AxisSpindle) - (mid - at(k, AxisZ)) * spindlePerZ - crossed;
            c.helix = angleOf(crossed + sum / (2 * kHalfWindow));
        }
        found.push_back(c);
    }
    return found;
}

// Counts between two angles, the short way round.
double countsApart(double a, double b)
{
    const double apart = std::fabs(a - b);
    return std::min(apart, 4000 - apart);
}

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

    // The passes' crossings of the middle of the thread (Z -0.45).
    std::vector<Crossing> midpointAngles(double lead = 0.05, Track track = Track::Encoders)
    {
        return crossings(rig.sim.card.positionTrace(),
                         (-0.45 + st.pos.originOffset[AxisZ] - rig.startOffset(AxisZ)) * 40640, lead,
                         track);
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
    // Every pass, the third's successors too, lies on the helix of the uninterrupted cycle's
    // pass: within a count where it crosses the middle of the thread. The instant of the
    // crossing carries the servos' ripple on top (a count or two each way).
    const auto got = held.midpointAngles();
    ASSERT_EQ(got.size(), 12u);
    const auto wantCommanded = plain.midpointAngles(0.05, Track::Commanded);
    const auto gotCommanded = held.midpointAngles(0.05, Track::Commanded);
    ASSERT_EQ(gotCommanded.size(), 12u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_LE(countsApart(got[i].helix, want[i].helix), 1) << "pass " << i + 1;
        EXPECT_LE(countsApart(got[i].instant, want[i].instant), 4) << "pass " << i + 1;
        EXPECT_LE(countsApart(gotCommanded[i].helix, wantCommanded[i].helix), 0.5) << "pass " << i + 1;
    }
}

// Without a pause too, every pass of a thread lies on the first pass's helix, at low and high
// speeds, for an inch lead and a metric one.
TEST(ThreadHold, EveryPassOfACycleLiesOnTheFirstPasssHelix)
{
    const struct {
        int rpm;
        double lead; // in
    } cases[] = {{300, 0.05}, {1000, 0.05}, {1800, 0.05}, {300, 1.5 / 25.4}, {1800, 1.5 / 25.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rpm) + " rpm, lead " + std::to_string(c.lead));
        CycleRun r;
        const std::string line = "G33 X0.47 Z-1 K" + std::to_string(c.lead) + " I0.01 S" +
                                 std::to_string(c.rpm) + " Q";
        r.run(line.c_str());
        const auto passes = r.midpointAngles(c.lead);
        const auto commanded = r.midpointAngles(c.lead, Track::Commanded);
        ASSERT_EQ(passes.size(), 4u);
        ASSERT_EQ(commanded.size(), 4u);
        // The commanded motion is where the start decides: on the first pass's helix within half
        // a count. On the encoders, the first pass, whose Z came to its start from
        // the approach rather than from a pass's return, runs a little apart (Z's servo
        // integrates its history slowly); the passes after it lie within a count of each other.
        for (size_t i = 1; i < passes.size(); ++i) {
            EXPECT_LE(countsApart(commanded[i].helix, commanded[0].helix), 0.5) << "pass " << i + 1;
            EXPECT_LE(countsApart(passes[i].helix, passes[1].helix), 1) << "pass " << i + 1;
            EXPECT_LE(countsApart(passes[i].helix, passes[0].helix), 2) << "pass " << i + 1;
        }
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
