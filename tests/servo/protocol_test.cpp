// The servo layer's register traffic on a card that answers with fixed values: unit conversions,
// filter loading, output switching, the messages of a chip that never answers and of chip faults.
#include "config/axis.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "servo/chip.h"
#include "servo/controller.h"
#include "servo/faults.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "tests/support/chip_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quorlan;
using namespace quorlan::test;
using Lines = std::vector<std::string>;

namespace {

// Fixture shared by every test below: a station on a TraceCard that records each register write
// and answers reads from fixed or queued values. The station is declared after the clock, operator
// and card, so those members are already built when it is constructed with them.
struct Servo : ::testing::Test {
    SimClock clock{1e-6};
    ScriptedOperator ui;
    TraceCard card;
    Station st{clock, ui, card, "."};

    Servo() { setAxisLetters(st, 1); }

    // Decodes the writes recorded since the last call into chip command lines, then clears the
    // card. Each expectation therefore sees only the traffic of the call just made, and a case's
    // traffic never leaks into the next.
    Lines traffic()
    {
        Lines l = chipCommands(card.writes);
        card.clear();
        return l;
    }
};

} // namespace

// Flag words compared across cases: 002A (absolute, with acceleration) against 000A (no
// acceleration) shows the 0x20 bit sent only with an acceleration word. 002B shows the 0x01 bit
// marking a relative move. Distances are inches times scale: 2 × 20320 = 40640, and -0.5 × 20320 =
// -10160.
TEST_F(Servo, ConversionsToChipUnits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double scale;
        std::function<void(Station&)> call;
        Lines expected;
    };
    // Values past 32 bits are limited rather than wrapped: 1e12 becomes 2147483647. A NaN
    // acceleration goes out as 0. A distance of -1e9 × 20320 lies below the 32-bit minimum, so it
    // goes out as -2147483648.
    const Case cases[] = {
        {"absolute: acceleration rounded up", 20320,
         [](Station& s) { loadAbsoluteMove(s, AxisX, 10, 1, 2); },
         {"X RSTI 0", "X LTRJ 002A 1549 454107 40640"}},
        {"relative: nearest integers", 20320,
         [](Station& s) { loadRelativeMove(s, AxisX, 10, 1, -0.5); },
         {"X RSTI 0", "X LTRJ 002B 1549 454107 -10160"}},
        {"large acceleration, small speed: velocity word twice", 20320,
         [](Station& s) { loadAbsoluteMove(s, AxisX, 1e6, 0.001, 0); },
         {"X RSTI 0", "X LTRJ 002A 455 455 0"}},
        {"no acceleration given", 20320,
         [](Station& s) { loadAbsoluteMove(s, AxisX, 0, 1, 1); },
         {"X RSTI 0", "X LTRJ 000A 454107 20320"}},
        {"nothing to load: flags cleared only", 20320,
         [](Station& s) { loadAbsoluteMove(s, AxisX, 10, 0, 1); }, {"X RSTI 0"}},
        {"velocity mode forward", 20320, [](Station& s) { runVelocity(s, AxisX, 1); },
         {"X RSTI 0", "X LTRJ 1808 454107", "X STT"}},
        {"negative scale reverses", -20320, [](Station& s) { runVelocity(s, AxisX, 1); },
         {"X RSTI 0", "X LTRJ 0808 454107", "X STT"}},
        {"velocity mode with acceleration", 20320,
         [](Station& s) { runVelocityWithAccel(s, AxisX, 10, -1); },
         {"X RSTI 0", "X LTRJ 0828 1549 454107", "X STT"}},
        {"wild values are limited to 32 bits", 20320,
         [](Station& s) { loadAbsoluteMove(s, AxisX, 1e12, 1e12, 1e9); },
         {"X RSTI 0", "X LTRJ 002A 2147483647 2147483647 2147483647"}},
        {"wild negative distance", 20320,
         [&](Station& s) { loadRelativeMove(s, AxisX, nan, 1e300, -1e9); },
         {"X RSTI 0", "X LTRJ 002B 0 2147483647 -2147483648"}},
        {"stop abruptly", 20320, [](Station& s) { stopAxis(s, AxisX, 1); },
         {"X LTRJ 0200", "X STT"}},
        {"stop smoothly", 20320, [](Station& s) { stopAxis(s, AxisX, 0); },
         {"X LTRJ 0400", "X STT"}},
        {"absent axis: nothing", 0,
         [](Station& s) { moveAbsolute(s, AxisX, 10, 1, 1); runVelocityWithAccel(s, AxisX, 1, 1); },
         {}},
    };
    // The axis scale is set per case on the one shared station. A scale of 0 leaves the axis
    // absent, so the last case expects no traffic at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setAxisScale(st, AxisX, c.scale);
        c.call(st);
        EXPECT_EQ(traffic(), c.expected);
    }
}

// Gains are parsed from comma-separated text and sent as 16-bit words. For example 70000 keeps its
// low 16 bits, 70000 − 65536 = 4464. Halves round to even, so 2.5 → 2 and 3.5 → 4. -1 becomes
// 65535. An empty text uses the defaults passed in.
TEST_F(Servo, FilterGainsFromTheSettingsText)
{
    struct Case {
        std::string gains;
        Lines expected;
    };
    const Case cases[] = {
        {"", {"Z LFIL 000F 125 15 600 15", "Z UDF"}}, // the defaults
        {"125,15,600,15", {"Z LFIL 000F 125 15 600 15", "Z UDF"}},
        {" 125, 15, 600, 15", {"Z LFIL 000F 125 15 600 15", "Z UDF"}},
        {"70000,2.5,3.5,-1", {"Z LFIL 000F 4464 2 4 65535", "Z UDF"}}, // low 16 bits, halves to even
        {"40,abc", {"Z LFIL 000F 40 0 0 0", "Z UDF"}},                // missing fields read 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gains);
        loadFilter(st, AxisZ, {125, 15, 600, 15}, c.gains);
        EXPECT_EQ(traffic(), c.expected);
    }
    // A fifth field is ignored; the returned gains hold the four parsed values. The stop-error
    // limit of 70000 is cut to 16 bits the same way, giving 4464.
    const FilterGains g = loadFilter(st, AxisZ, {1, 2, 3, 4}, "10,20,30,40,50");
    EXPECT_EQ((std::vector<double>{g.kp, g.ki, g.kd, g.il}), (std::vector<double>{10, 20, 30, 40}));
    loadStopError(st, AxisZ, 70000);
    EXPECT_EQ(traffic(), (Lines{"Z LFIL 000F 10 20 30 40", "Z UDF", "Z LPES 4464"}));
}

TEST_F(Servo, ReadDataLongIsSignedMostSignificantFirst)
{
    // Each long read takes four queued bytes, most significant first, as a signed 32-bit value. FF
    // FF FF FE gives -2, and 00 01 02 03 gives 0x010203.
    card.queued[1] = {0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x01, 0x02, 0x03};
    EXPECT_EQ(readDataLong(st, AxisX, kCmdReadRealPosition), -2);
    EXPECT_EQ(readDataLong(st, AxisX, kCmdReadDesiredPosition), 0x010203);
    EXPECT_EQ(traffic(), (Lines{"X RDRP", "X RDDP"}));
    // Four byte writes; the last one carries the least significant byte 0xFE of -2.
    writeDataLong(st, AxisX, -2);
    EXPECT_EQ(card.writes.size(), 4u);
    EXPECT_EQ(card.writes[3].value, 0xFE);
}

// Every present axis's desired position is read first (RDDP), and the distances are taken from it.
// Speed and acceleration words follow the chip-unit conversion. At scale 1000, 1 in/s gives about
// 22348. An acceleration of 10 gives about 76.2, sent as 77 for an absolute move and 76 for a
// relative one.
TEST_F(Servo, LinearMoveSharesAndZeroLength)
{
    setAxisScale(st, AxisX, 1000);
    setAxisScale(st, AxisZ, 1000);
    // From 0 (the fake reports 0 as every position): nowhere to go sends nothing.
    EXPECT_EQ(linearMove(st, 10, 1, 0, 5, 0), -1); // Y is absent: its distance is 0
    EXPECT_EQ(traffic(), (Lines{"X RDDP", "Z RDDP"}));

    // Z only: X is not loaded, but still started.
    EXPECT_EQ(linearMove(st, 10, 1, 0, 0, 2), AxisZ);
    EXPECT_EQ(traffic(), (Lines{"X RDDP", "Z RDDP", "X RSTI 0", "Z RSTI 0",
                                "Z LTRJ 002A 77 22348 2000", "X STT", "Z STT"}));

    // 3-4-5: each axis gets its share of speed and acceleration (X 0.6, Z 0.8).
    EXPECT_EQ(linearMove(st, 10, 1, 3, 0, 4), AxisZ);
    // Shares of the 5-inch path: X gets 3/5 of 22348 ≈ 13409 and 3/5 of 76.2 ≈ 46. Z gets 4/5 of
    // each, ≈ 17879 and 61.
    EXPECT_EQ(traffic(), (Lines{"X RDDP", "Z RDDP", "X RSTI 0",
                                "X LTRJ 002A 46 13409 3000", "Z RSTI 0",
                                "Z LTRJ 002A 61 17879 4000", "X STT", "Z STT"}));

    // Relative: only axes with a distance are loaded and started.
    EXPECT_EQ(relativeLinearMove(st, 10, 1, -3, 0, 0), AxisX);
    EXPECT_EQ(traffic(), (Lines{"X RSTI 0", "X LTRJ 002B 76 22348 -3000", "X STT"}));
}

// Ties in absolute distance go to the higher axis index (X below Y below Z), and a move of zero
// length reports Z. A larger negative distance still wins: -2 makes X dominant. Demo mode returns
// the dominant axis without any chip write.
TEST_F(Servo, DominantAxisTiesGoToTheHigherIndex)
{
    st.servo.demoMode = true; // the dominant axis only
    struct Case {
        double dx, dy, dz;
        int dominant;
    };
    for (const Case c : {Case{1, 1, 0, AxisY}, Case{1, 0, 1, AxisZ}, Case{2, 0, 1, AxisX},
                         Case{0, 1, 1, AxisZ}, Case{-2, 1, 1, AxisX}, Case{0, 0, 0, AxisZ}}) {
        EXPECT_EQ(relativeLinearMove(st, 1, 1, c.dx, c.dy, c.dz), c.dominant)
            << c.dx << " " << c.dy << " " << c.dz;
    }
    EXPECT_TRUE(card.writes.empty());
}

// In demo mode the calls still take their time on the clock: a chip reset lasts about 0.1 s.
// Positions come from the stored start positions instead of the chip.
TEST_F(Servo, DemoModeTouchesNoChip)
{
    st.servo.demoMode = true;
    for (int a : {AxisX, AxisZ, AxisSpindle})
        setAxisScale(st, a, 20320);
    st.pos.startPosition = {1.5, 2.5, -3, 0};

    const double t0 = clock.peek();
    EXPECT_TRUE(resetChip(st, AxisX));
    EXPECT_NEAR(clock.peek() - t0, 0.1, 0.01);
    EXPECT_DOUBLE_EQ(commandedPosition(st, AxisX), 1.5);
    EXPECT_DOUBLE_EQ(commandedPosition(st, AxisY), 0); // absent axis
    EXPECT_EQ(linearMove(st, 10, 1, 1.5, 0, 0), AxisZ);
    EXPECT_TRUE(waitAxisDone(st, AxisX)); // nothing to wait for
    runVelocityWithAccel(st, AxisSpindle, 8, 0);
    loadFilter(st, AxisX, {1, 2, 3, 4}, "5,6,7,8");
    loadStopError(st, AxisX, 100);
    engageBrake(st);
    enableServoPower(st);
    releaseBrake(st);
    allOutputsOff(st);
    EXPECT_EQ(ensureControllerEnabled(st), ControllerCheck::Enabled);
    EXPECT_TRUE(card.writes.empty());
    EXPECT_EQ(card.reads, 0);
    EXPECT_TRUE(ui.messages.empty());

    // No card open: every input bit reads 1.
    card.fixed[kHomeInputs] = -1;
    for (int a = 0; a < kAxisCount; ++a) {
        EXPECT_TRUE(homeSwitchClosed(st, a));
        EXPECT_FALSE(homeSwitchOpenConfirmed(st, a));
    }
}

// Each output call writes the control image with bits changed, then waits its settling time.
// Engaging the brake clears 0x04 (2F → 2B), and releasing it sets 0x04. Servo power writes 0x01
// with 0x02, then drops 0x01. Spindle on adds 0x48 and waits 0.8 s only when those bits were
// clear. Spindle off drops 0x08 first and 0x40 after a wait.
TEST_F(Servo, OutputsAndTheirSettlingTimes)
{
    struct Case {
        const char* what;
        void (*op)(Station&);
        int imageBefore;
        Lines expected;
        double seconds;
    };
    const Case cases[] = {
        {"engage brake", engageBrake, 0x2F, {"CR 2B"}, 0.1},
        {"release brake", releaseBrake, 0x02, {"CR 06"}, 0.05},
        {"servo power: pulse, then held", enableServoPower, 0x04, {"CR 07", "CR 06"}, 0.17},
        {"all off", allOutputsOff, 0x6F, {"CR 00"}, 0.2},
        {"spindle on from off: relays", spindleOn, 0x06, {"CR 4E"}, 0.8},
        {"spindle on again: no wait", spindleOn, 0x4E, {"CR 4E"}, 0.0},
        {"spindle off: lock later", spindleOff, 0x6E, {"CR 66", "CR 26"}, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        st.servo.controlImage = c.imageBefore;
        const double t0 = clock.peek();
        c.op(st);
        EXPECT_NEAR(clock.peek() - t0, c.seconds, 0.005);
        EXPECT_EQ(traffic(), c.expected);
    }
}

TEST_F(Servo, HomeSwitchInputs)
{
    // A set bit reads as the switch closed for that axis's index: bit 0 is clear for X, bit 1 is
    // set for Y. An open switch is confirmed only after 1000 reads all showing its bit clear,
    // giving 1 + 1 + 1000 reads here.
    card.fixed[kHomeInputs] = 0b1010; // axes 0 and 2 on their switches
    EXPECT_FALSE(homeSwitchClosed(st, AxisX));
    EXPECT_TRUE(homeSwitchClosed(st, AxisY));
    EXPECT_TRUE(homeSwitchOpenConfirmed(st, AxisZ));
    EXPECT_EQ(card.reads, 1 + 1 + 1000);

    // A chattering switch: false at the first read that shows it closed.
    card.reads = 0;
    // The fourth read shows Z's bit set, so the confirmation fails there after 4 reads instead of
    // 1000.
    card.queued[kHomeInputs] = {0, 0, 0, 0b0100};
    card.fixed[kHomeInputs] = 0;
    EXPECT_FALSE(homeSwitchOpenConfirmed(st, AxisZ));
    EXPECT_EQ(card.reads, 4);
}

// No axis has a scale here, so the sequence holds control-register writes only and no chip reset.
// The image ends as 0x26 with the 0x20 bit kept. Stopping the machine clears 0x04 first, then
// writes 0.
TEST_F(Servo, ControllerOutputSequenceWithNoChipPresent)
{
    st.servo.controlImage = 0x20; // coolant survives the direct write of 0
    initializeController(st);
    EXPECT_EQ(traffic(), (Lines{"CR 20", "CR 00", "CR 23", "CR 22", "CR 26"}));
    EXPECT_EQ(st.servo.controlImage, 0x26);
    stopMachine(st);
    EXPECT_EQ(traffic(), (Lines{"CR 22", "CR 00"}));
}

TEST_F(Servo, ChipThatNeverAnswersOffersRetryThenDemoMode)
{
    setAxisScale(st, AxisX, 20320);
    setAxisScale(st, AxisZ, 20320);
    // Register 0 always reads busy. Retry repeats the reset once; Cancel switches to demo mode and
    // disables further busy timeouts. Z's chip is never reached because the failure on X ends the
    // start-up.
    card.fixed[0] = 0x01; // busy for ever
    ui.answers = {AnswerRetry, AnswerCancel};
    initializeController(st);

    const std::string lost = "Error communicating with the servo controller\n"
                             "Make sure the controller power is turned on. (0)";
    EXPECT_EQ(ui.messageTexts(),
              (Lines{lost, lost, "Program will operate in demo mode until restarted."}));
    EXPECT_EQ(ui.messages[0].buttons, Buttons::RetryCancel);
    EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
    EXPECT_EQ(ui.messages[2].icon, Icon::Information);
    EXPECT_TRUE(st.servo.demoMode);
    EXPECT_TRUE(st.servo.cardOpenFailed);
    EXPECT_FALSE(st.servo.busyTimeoutEnabled);
    // One RESET a try; Z never reached; no servo power, no brake release.
    EXPECT_EQ(traffic(), (Lines{"CR 00", "CR 00", "X RESET", "X RESET"}));
}

// A warm start reports the busy chip with a timeout message, but it neither resets the chip nor
// falls back to demo mode.
TEST_F(Servo, WarmStartOfAChipThatStaysBusyIsReported)
{
    setAxisScale(st, AxisX, 20320);
    card.fixed[0] = 0x01;
    st.servo.rewarmRequested = true;
    initializeController(st);
    EXPECT_EQ(ui.messageTexts(), (Lines{"Timeout error communicating with the servo controller\n"
                                        "Make sure the controller power is turned on."}));
    EXPECT_FALSE(st.servo.demoMode);
    EXPECT_EQ(traffic(), (Lines{"CR 00", "CR 00"})); // no RESET, no servo power
}

TEST_F(Servo, ChipFaultMessages)
{
    setAxisScale(st, AxisSpindle, 4000);
    struct Case {
        int axis, status;
        Lines shown;
    };
    // The 0x20 status bit selects the position-error text: 0xA0 has it and 0x80 does not. Other
    // nonzero statuses print their decimal value, and 0 shows only the question. The spindle
    // reports without the question.
    const Case cases[] = {
        {AxisZ, 0xA0, {"Position error on axis #3  (Z-axis)", "Re-enable the controller?"}},
        {AxisX, 0x80, {"Error 128 on axis #1  (X-axis)", "Re-enable the controller?"}},
        {AxisX, 0, {"Re-enable the controller?"}},
        {AxisX, 0x02, {"Error 2 on axis #1  (X-axis)", "Re-enable the controller?"}},
        {AxisSpindle, 0x20, {"Spindle Position Error"}}, // and no question
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ui.messages.clear();
        // The run state is reset each case because the pause request set by the previous report
        // would otherwise already be true.
        st.run = {};
        st.servo.controlImage = 0x2E;
        reportAxisError(st, c.axis, c.status); // the operator says No
        EXPECT_EQ(ui.messageTexts(), c.shown);
        // From image 0x2E, 0x04 is cleared first (2A), and only then is everything written off.
        EXPECT_EQ(traffic(), (Lines{"CR 2A", "CR 00"})); // brake first, then everything off
        EXPECT_TRUE(st.run.pauseRequested);
        EXPECT_TRUE(operationStop(st).requested());
    }
    EXPECT_EQ(ui.splashRuns, 0);
}

TEST_F(Servo, WaitAxisDoneChecksEveryPresentChip)
{
    setAxisScale(st, AxisX, 20320);
    setAxisScale(st, AxisZ, 20320);
    card.fixed[0] = 0x04; // X done
    card.fixed[2] = 0x04; // Z done
    // No spindle scale is set, so its chip is absent and its status is never read. The wait ends
    // after one event pass because both present chips already read 0x04.
    card.fixed[6] = 0xA0; // spindle chip absent: never looked at
    EXPECT_TRUE(waitAxisDone(st, -1));
    EXPECT_EQ(ui.eventPasses, 1);

    // A fault on Z while waiting for X: reported, and the wait ends as failed.
    card.fixed[0] = 0x00;
    // The third read of register 4 returns 0xA0; the wait stops there with a failure and a stop
    // request.
    card.queued[4] = {0x00, 0x00, 0xA0};
    EXPECT_FALSE(waitAxisDone(st, AxisX));
    EXPECT_EQ(ui.messageTexts(),
              (Lines{"Position error on axis #3  (Z-axis)", "Re-enable the controller?"}));
    EXPECT_TRUE(operationStop(st).requested());

    // A fault that ends the waited axis's trajectory (motor off reads as complete) between two
    // reads is still reported, not taken for the end of the move.
    ui.messages.clear();
    st.run = {};
    OperationScope next(st, Operation::Run); // a wait of a new operation: the stop above stays behind
    card.queued[4].clear();
    card.fixed[4] = 0x00;
    card.queued[0] = {0x00};
    // Status 0xA4 carries both the completion bit 0x04 and the position-error bit 0x20. The error
    // is reported rather than the move being treated as finished.
    card.fixed[0] = 0xA4;
    EXPECT_FALSE(waitAxisDone(st, AxisX));
    EXPECT_EQ(ui.messageTexts(),
              (Lines{"Position error on axis #1  (X-axis)", "Re-enable the controller?"}));
}

TEST_F(Servo, EnsureControllerEnabled)
{
    card.fixed[kControlRegister] = 0x00;
    EXPECT_EQ(ensureControllerEnabled(st), ControllerCheck::Enabled);
    EXPECT_TRUE(ui.messages.empty());

    // Disabled and staying so: asked again after each Yes, until No.
    card.fixed[kControlRegister] = 0x01;
    ui.answers = {AnswerYes, AnswerYes};
    EXPECT_EQ(ensureControllerEnabled(st), ControllerCheck::LeftDisabled);
    EXPECT_EQ(ui.messageTexts(), Lines(3, "Controller not enabled.  Enable the controller now?"));
    EXPECT_EQ(ui.messages[0].buttons, Buttons::YesNo);
    EXPECT_EQ(ui.splashRuns, 2);
    EXPECT_FALSE(st.servo.rewarmRequested);

    // Enabled by the first re-initialisation: one question.
    ui.messages.clear();
    // The first read shows the controller disabled and later reads show it enabled, so one Yes is
    // enough.
    card.queued[kControlRegister] = {0x01};
    card.fixed[kControlRegister] = 0x00;
    ui.answers = {AnswerYes};
    EXPECT_EQ(ensureControllerEnabled(st), ControllerCheck::ReEnabled);
    EXPECT_EQ(ui.messages.size(), 1u);
}
