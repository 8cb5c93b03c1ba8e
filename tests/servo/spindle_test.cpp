// The spindle drive on the simulated lathe: start and stop with their waits, the shield checks,
// the speed clamp and codes, and the index synchronisation of thread passes.
#include "config/axis.h"
#include "servo/registers.h"
#include "servo/spindle.h"
#include "tests/support/chip_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quorlan;
using namespace quorlan::test;
using Lines = std::vector<std::string>;

namespace {

// Encoder counts per spindle turn. velocityWord scales by it and the sync test takes positions
// modulo it; for example, velocityWord(1200) = llround(22.347776 * 4000 * 1200 / 60) =
// llround(1787822.08) = 1787822.
constexpr double kCountsPerRev = 4000; // the simulated spindle encoder

// The chip velocity word for a spindle speed in rpm.
long long velocityWord(double rpm) { return std::llround(22.347776 * kCountsPerRev * rpm / 60); }

// Times of the control-register writes, and the bytes written.
std::vector<std::pair<double, int>> controlWrites(const sim::SimCard& card)
{
    // The entries keep the trace's order, so index 0 is always the earlier write to register 14;
    // the tests compare both the bytes and the time between them.
    std::vector<std::pair<double, int>> out;
    for (const auto& a : card.registerTrace())
        if (a.write && a.reg == 14)
            out.push_back({a.time, a.value});
    return out;
}

// A countdown line is recognised by three spaces and an opening parenthesis after the status text,
// as in "Waiting for Spindle...   (4.0)". The tests only ask whether any such line appeared.
Lines countdown(const Lines& trail)
{
    Lines out;
    for (const auto& t : trail)
        if (t.find("   (") != std::string::npos)
            out.push_back(t);
    return out;
}

} // namespace

TEST(Spindle, StartFromOffAndStop)
{
    SimStation s;
    s.powerUp();
    showStatus(s.st, "Ready");
    // Tracing starts after powerUp, so exactly the two control writes of this start are captured
    // and power-up writes do not count.
    s.card.traceRegisters(true);

    double rpm = 1200;
    double t0 = s.clock.peek();
    // rpm is passed as a variable the call can rewrite; the clamp test relies on that, and here
    // 1200 must come back unchanged.
    setSpindleRpm(s.st, rpm, false);
    // Lock 0.2 s, the chip reset 0.3 s, relays 0.8 s, then the ramp 1200/400 s plus 1 s.
    EXPECT_NEAR(s.clock.peek() - t0, 5.3, 0.05);
    EXPECT_EQ(rpm, 1200);
    EXPECT_TRUE(s.ui.messages.empty());
    Lines spindle = linesStarting(commandsOf(s.card), "S ");
    // The search runs from the end, and reset.base() points just past the last "S RESET". The
    // loads gathered below therefore come only from the reprogramming that follows that reset.
    const auto reset = std::find(spindle.rbegin(), spindle.rend(), "S RESET");
    ASSERT_NE(reset, spindle.rend()) << "a start from off resets the spindle chip";
    Lines loads;
    for (auto it = reset.base(); it != spindle.end(); ++it)
        if (it->rfind("S LFIL", 0) == 0 || it->rfind("S LPES", 0) == 0 || it->rfind("S LTRJ", 0) == 0)
            loads.push_back(*it);
    // Only the last four loads are compared, so any earlier loads after the reset do not matter as
    // long as this sequence ends them.
    ASSERT_GE(loads.size(), 4u);
    EXPECT_EQ(Lines(loads.end() - 4, loads.end()),
              (Lines{"S LFIL 000F 10 0 30 0", "S LPES 32760", "S LTRJ 1828 244 0",
                     "S LTRJ 1808 " + std::to_string(velocityWord(1200))}));
    auto cr = controlWrites(s.card);
    ASSERT_EQ(cr.size(), 2u);
    EXPECT_EQ(cr[0].second, 0x46); // the shield lock first, with power and brake release kept
    // 0x4E is 0x46 with bit 0x08 added, so the spindle output goes on only after the lock write.
    EXPECT_EQ(cr[1].second, 0x4E); // then the spindle
    // The ramp part is 1200/400 = 3 s plus 1 s, which is also the 4.0 that the first countdown
    // line shows.
    EXPECT_NEAR(s.clock.peek() - cr[1].first, 0.8 + 4.0, 0.05) << "relays, then the ramp";
    Lines shown = countdown(s.ui.statusTrail);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "Waiting for Spindle...   (4.0)");
    EXPECT_EQ(s.ui.statusTrail.back(), "Ready");
    // The tolerance of 12 rpm is 1 % of the set speed.
    EXPECT_NEAR(s.card.spindleRpm(), 1200, 12);
    EXPECT_TRUE(s.card.shieldLocked());

    // The trace and status trail are emptied so that the stop half sees only its own commands and
    // texts.
    s.card.clearTrace();
    s.ui.statusTrail.clear();
    rpm = 0;
    t0 = s.clock.peek();
    setSpindleRpm(s.st, rpm, false);
    // A stop sends exactly one velocity load, of zero, and no filter or reset commands.
    EXPECT_EQ(linesStarting(commandsOf(s.card), "S LTRJ"), Lines{"S LTRJ 1808 0"});
    EXPECT_FALSE(countdown(s.ui.statusTrail).empty());
    EXPECT_EQ(s.ui.statusTrail.back(), "Ready");
    cr = controlWrites(s.card);
    ASSERT_EQ(cr.size(), 2u);
    EXPECT_EQ(cr[0].second, 0x46); // spindle off, shield still locked
    // 0x06 drops bit 0x40, the same lock bit that ShieldChecks reads back from the control
    // register.
    EXPECT_EQ(cr[1].second, 0x06);
    // The run-down wait, 1200/400 s plus 1.5 s, then the lock 0.1 s after the spindle.
    EXPECT_NEAR(cr[0].first - t0, 4.5, 0.05);
    // The 5 ms tolerance pins the lock release to 0.1 s after the spindle output goes off, not to
    // the end of the run-down.
    EXPECT_NEAR(cr[1].first - cr[0].first, 0.1, 0.005);
    EXPECT_NEAR(s.card.spindleRpm(), 0, 1);
    EXPECT_FALSE(s.card.spindleOutputOn());
    EXPECT_FALSE(operationStop(s.st).requested());
}

TEST(Spindle, ShieldChecks)
{
    // fault is a pointer to a SimCard setter, called with true before the start. The answers are
    // queued for the message boxes in order, so each Retry costs one more message.
    struct Case {
        const char* what;
        void (sim::SimCard::*fault)(bool);
        std::vector<Answer> answers;
        Lines messages;
        bool lockLeftOn;
    };
    // In the first row one Retry followed by Cancel gives the open-shield message twice. In the
    // second row a single Cancel must leave control bit 0x40 set.
    const Case cases[] = {
        {"shield open: Retry asks again, Cancel stops", &sim::SimCard::setShieldOpen,
         {AnswerRetry, AnswerCancel}, {"Safety shield is open!", "Safety shield is open!"}, false},
        {"lock does not engage: Cancel leaves the lock on", &sim::SimCard::setDoorLockFails,
         {AnswerCancel}, {"Safety shield is not fully closed!"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimStation s;
        s.powerUp();
        (s.card.*c.fault)(true);
        // The answers are queued before setSpindleRpm runs, since the start reads them while it
        // checks the shield.
        s.ui.answers.assign(c.answers.begin(), c.answers.end());
        s.card.traceRegisters(true);
        double rpm = 1200;
        setSpindleRpm(s.st, rpm, false);

        EXPECT_EQ(s.ui.messageTexts(), c.messages);
        for (const auto& m : s.ui.messages) {
            EXPECT_EQ(m.buttons, Buttons::RetryCancel);
            EXPECT_EQ(m.icon, Icon::Warning);
        }
        EXPECT_TRUE(operationStop(s.st).requested());
        // The follow-up halt finds the stop request and commands nothing.
        EXPECT_TRUE(linesStarting(commandsOf(s.card), "S LTRJ").empty());
        EXPECT_FALSE(s.card.spindleOutputOn());
        // Bit 0x40 is tested alone; the other control bits are covered by the spindle-output check
        // above it.
        EXPECT_EQ((s.card.controlRegister() & 0x40) != 0, c.lockLeftOn);
    }
}

TEST(Spindle, ClampHaltAndQuietStop)
{
    // The three calls are setSpindleRpm, haltSpindleChip and stopSpindleQuietly; only the Speed
    // call has an rpm that can be rewritten.
    enum class Call { Speed, Halt, QuietStop };
    struct Case {
        const char* what;
        double min, max, scale;
        bool demo;
        Call call;
        double rpm, rpmAfter; // Speed only
        long long velocity; // the spindle chip's last velocity word; -1: none sent
        bool outputOn, countdown;
    };
    // The rows where the minimum is 600 and the maximum is 0 show that a maximum of 0 wins over
    // the minimum. A scale of 0 still sends a zero velocity load and turns the output on. Demo
    // mode sends nothing at all, which is why its velocity is -1.
    const Case cases[] = {
        {"below the minimum", 200, 3000, 4000, false, Call::Speed, 50, 200, velocityWord(200), true,
         false},
        {"above the maximum", 200, 3000, 4000, false, Call::Speed, 5000, 3000, velocityWord(3000),
         true, false},
        {"within the limits", 200, 3000, 4000, false, Call::Speed, 1200, 1200, velocityWord(1200),
         true, false},
        {"MAX SPINDLE RPM 0 stops the spindle", 600, 0, 4000, false, Call::Speed, 1200, 0, 0, false,
         true},
        {"a quiet stop: no waiting text", 600, 2000, 4000, false, Call::QuietStop, 0, 0, 0, false,
         true},
        {"a halt: the chip to zero", 600, 2000, 4000, false, Call::Halt, 0, 0, 0, false, false},
        {"a negative speed: the chip to zero, no text", 600, 2000, 4000, false, Call::Speed, -1, -1,
         0, false, false},
        {"no spindle encoder: the outputs only, no wait", 600, 2000, 0, false, Call::Speed, 1200,
         1200, 0, true, false},
        {"demo mode: nothing on the card", 600, 2000, 4000, true, Call::Speed, 1200, 1200, -1, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimStation s;
        // The spindle scale is set before powerUp, while the speed limits and demo mode are set
        // after it, directly in the settings.
        setAxisScale(s.st, AxisSpindle, c.scale);
        s.powerUp();
        s.st.settings.minSpindleRpm = c.min;
        s.st.settings.maxSpindleRpm = c.max;
        s.st.servo.demoMode = c.demo;
        s.card.traceRegisters(true);
        double rpm = c.rpm;
        switch (c.call) {
        case Call::Speed: setSpindleRpm(s.st, rpm, true); break;
        case Call::Halt: haltSpindleChip(s.st); break;
        case Call::QuietStop: stopSpindleQuietly(s.st); break;
        }

        EXPECT_EQ(rpm, c.rpmAfter);
        const Lines loads = linesStarting(commandsOf(s.card), "S LTRJ 1808");
        // "none" stands in for a missing load, so the rows with velocity -1 and those expecting a
        // load share one comparison.
        const std::string last = loads.empty() ? "none" : loads.back();
        EXPECT_EQ(last, c.velocity < 0 ? "none" : "S LTRJ 1808 " + std::to_string(c.velocity));
        EXPECT_EQ(s.card.spindleOutputOn(), c.outputOn);
        EXPECT_EQ(countdown(s.ui.statusTrail).empty(), !c.countdown);
        // The bare text without a countdown is expected only from a Speed call with rpm of at
        // least 0. So the quiet stop shows a countdown but never this line, and the negative-speed
        // row shows neither.
        EXPECT_EQ(std::count(s.ui.statusTrail.begin(), s.ui.statusTrail.end(),
                             "Waiting for Spindle...") > 0,
                  c.call == Call::Speed && c.rpm >= 0);
        if (c.demo) {
            // In demo mode not a single register access may happen, not even a read.
            EXPECT_TRUE(s.card.registerTrace().empty());
        }
        EXPECT_TRUE(s.ui.messages.empty());
    }
}

TEST(Spindle, SyncReturnsAtTheIndexPulse)
{
    SimStation s;
    s.powerUp();
    double rpm = 1200;
    setSpindleRpm(s.st, rpm, false);
    showStatus(s.st, "Running");
    // The three uneven pauses leave the spindle at a different angle before each sync. At 1200 rpm
    // a turn takes 0.05 s, so 0.0123 s is about a quarter turn.
    for (double pause : {0.0123, 0.0311, 0.0047}) {
        s.clock.advance(pause); // somewhere else in the turn
        syncSpindle(s.st);
        // The index sits at 0 counts of every turn: each pass starts at the same angle.
        const double angle = std::fmod(s.card.axisCounts(AxisSpindle), kCountsPerRev);
        // At 1200 rpm the encoder advances 20 × 4000 = 80000 counts per second, so half a
        // millisecond is 40 counts.
        EXPECT_LT(angle, 40) << "within half a millisecond of the pulse";
        EXPECT_FALSE(operationStop(s.st).requested());
    }
    // Each of the three syncs shows the text exactly once, and the status set before the loop
    // comes back afterwards.
    EXPECT_EQ(std::count(s.ui.statusTrail.begin(), s.ui.statusTrail.end(),
                         "Synchronizing Lathe.  Wait."),
              3);
    EXPECT_EQ(s.ui.statusTrail.back(), "Running");
}

TEST(Spindle, SyncGivesUpAfter15sWithoutIndex)
{
    SimStation s;
    s.powerUp();
    double rpm = 1200;
    setSpindleRpm(s.st, rpm, false);
    s.card.setIndexMissing(AxisSpindle, true);
    const double t0 = s.clock.peek();
    syncSpindle(s.st);
    EXPECT_TRUE(operationStop(s.st).requested());
    // The bounds put the give-up after 15 s but within one more second.
    EXPECT_GT(s.clock.peek() - t0, 15.0);
    EXPECT_LT(s.clock.peek() - t0, 16.0);
    // Giving up sets only the stop request; no message box is raised.
    EXPECT_TRUE(s.ui.messages.empty());
}
