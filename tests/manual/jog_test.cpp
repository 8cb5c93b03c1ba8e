// Jogging on the simulated lathe with a scripted operator in simulated time: continuous and step
// jogs, the back-off from the home switch and the limits it learns, Esc and the stop button,
// faults, a dead chip.
#include "manual/jog.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "tests/manual/manual_fixture.h"

#include <cmath>

using namespace quorlan;
using namespace quorlan::test;
using Lines = std::vector<std::string>;

namespace {

constexpr double kJogSpeed = 100.0 / 60; // in/s: the factory Jog Speed
constexpr double kVelocityFactor = 22.347776 * kCounts;
constexpr double kAccelFactor = 0.007620591616 * kCounts;

long long word(double v) { return std::llround(v); }

std::string ltrj(char axis, int control, std::initializer_list<double> longs)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c LTRJ %04X", axis, control);
    std::string s = buf;
    for (double v : longs)
        s += " " + std::to_string(word(v));
    return s;
}

// The relative move of a step: Jog Accel 20, the speed and the distance (in).
std::string stepMove(char axis, double speed, double distance)
{
    return ltrj(axis, 0x002B, {kAccelFactor * 20, kVelocityFactor * speed, kCounts * distance});
}

const std::string kBackingOff = "WAIT:  BACKING OFF END OF TRAVEL";

} // namespace

TEST(Jog, ContinuousRunsAtTheJogSpeedWhileTheKeyIsHeldAndStopsOnRelease)
{
    ManualStation s;
    const double z0 = s.position(AxisZ);
    double speed = 0;
    bool panelsOff = false;
    s.after(0.5, [&] {
        speed = s.card.meanVelocity(AxisZ) / kCounts;
        panelsOff = s.allPanels(false) && !manualControlAllowed(s.st);
    });
    s.record();
    const double start = s.now();
    EXPECT_TRUE(s.press(KeyRight, 0, 1.0));

    EXPECT_NEAR(speed, kJogSpeed, 0.01);
    EXPECT_TRUE(panelsOff);
    // A second at the jog speed, less what the start and the smooth stop give away and add.
    EXPECT_LT(s.now() - start, 1.2);
    s.settle();
    EXPECT_NEAR(s.position(AxisZ) - z0, kJogSpeed, 0.02);
    // Towards the jog limit at the jog speed and Jog Accel, then the smooth stop.
    const Lines expected = {ltrj('Z', 0x002A, {std::ceil(kAccelFactor * 20), std::ceil(kVelocityFactor * kJogSpeed), kCounts * 10000}),
                            ltrj('Z', 0x0400, {})};
    EXPECT_EQ(s.commands("Z LTRJ"), expected);
    EXPECT_EQ(s.ui.statusTrail, (Lines{"MOVING", "STOPPING", ""}));
    EXPECT_EQ(s.ui.jogButtonTrail, (Lines{"3 down", "3 up"}));
    EXPECT_TRUE(s.allPanels(true));
    EXPECT_TRUE(manualControlAllowed(s.st));
    EXPECT_EQ(s.ui.focused, Panel::Position);
    EXPECT_TRUE(s.st.manual.testStopRequested);
    EXPECT_EQ(s.limit(AxisZ).upper, 10000);
    EXPECT_TRUE(s.ui.messages.empty());
}

TEST(Jog, TheMouseHeldOnAnArrowJogsUntilItsRelease)
{
    ManualStation s;
    const double x0 = s.position(AxisX);
    s.st.manual.leftButtonDown = true;
    s.after(0.5, [&] { manualLeftButton(s.st, false, false); });
    command9_MouseDown(s.st, JogDown); // X+
    EXPECT_NEAR(s.position(AxisX) - x0, 0.5 * kJogSpeed, 0.02);
    EXPECT_EQ(s.ui.jogButtonTrail, (Lines{"1 down", "1 up"}));
}

// The key held first in the order Left, Up, Right, Down decides when a key jog ends.
TEST(Jog, AJogKeyEndsTheJogOnlyWhenItIsNoLongerTheFirstHeld)
{
    struct Case {
        const char* what;
        int key, other;
        double otherDown, otherUp, keyUp;
        double expectedSeconds; // how long the jog ran
    };
    const Case cases[] = {
        {"Left held, Up pressed and released: Left goes on", KeyLeft, KeyUp, 0.3, 0.6, 0.9, 0.9},
        {"Up held, Left pressed: the Up jog ends", KeyUp, KeyLeft, 0.3, 0.6, 0.9, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualStation s;
        const int axis = c.key == KeyLeft ? AxisZ : AxisX;
        const double p0 = s.position(axis);
        s.after(c.otherDown, [&] { manualKeyDown(s.st, c.other); });
        s.after(c.otherUp, [&] { manualKeyUp(s.st, c.other); });
        s.press(c.key, 0, c.keyUp);
        EXPECT_NEAR(std::fabs(s.position(axis) - p0), c.expectedSeconds * kJogSpeed, 0.02);
    }
}

TEST(Jog, EscAndTheStopButtonEndAJogAtOnceWithASmoothStop)
{
    struct Case {
        const char* what;
        bool continuous;
        std::function<void(ManualStation&)> stop;
    };
    const Case cases[] = {
        {"Esc held", true, [](ManualStation& s) { manualKeyDown(s.st, KeyEsc); }},
        {"Esc tapped between two polls", true,
         [](ManualStation& s) {
             manualKeyDown(s.st, KeyEsc);
             manualKeyUp(s.st, KeyEsc);
         }},
        {"a press on the centre stop button", true,
         [](ManualStation& s) { manualLeftButton(s.st, true, true); }},
        {"Esc during a step", false, [](ManualStation& s) { manualKeyDown(s.st, KeyEsc); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualStation s;
        if (!c.continuous) {
            option3_MouseDown(s.st, 1);
            showSpeedSetting(s.st, BarJogStep, 1.0); // one inch
        }
        const double z0 = s.position(AxisZ);
        s.after(0.3, [&] { c.stop(s); });
        s.record();
        s.press(KeyRight, 0, 5.0);
        // Stopped from full speed after 0.3 s, far short of the step or the switch 4 in away. The
        // jog does not wait for the stop to end.
        s.settle();
        EXPECT_NEAR(s.position(AxisZ) - z0, 0.3 * kJogSpeed / (c.continuous ? 1 : 1.5), 0.02);
        EXPECT_EQ(s.commands("Z LTRJ").back(), ltrj('Z', 0x0400, {}));
        EXPECT_EQ(s.ui.statusTrail, (Lines{"MOVING", "STOPPING", ""}));
        EXPECT_TRUE(s.allPanels(true));
    }
}

TEST(Jog, AStepMovesTheShownStepAtTheJogSpeedOfItsAxis)
{
    struct Case {
        const char* what;
        std::function<void(ManualStation&)> setup;
        int key;
        char axis;
        double speed;    // in/s
        double distance; // in
    };
    const Case cases[] = {
        {"F8 then Up: X by -0.1 at the jog speed", [](ManualStation& s) { s.tap(KeyF8); }, KeyUp,
         'X', kJogSpeed, -0.1},
        {"Right: Z at two thirds of the jog speed",
         [](ManualStation& s) { option3_MouseDown(s.st, 1); }, KeyRight, 'Z', kJogSpeed / 1.5, 0.1},
        {"a step that would pass the upper limit ends on it",
         [](ManualStation& s) {
             option3_MouseDown(s.st, 1);
             s.st.manual.JogLimits[AxisZ].upper = 0.05f;
         },
         KeyRight, 'Z', kJogSpeed / 1.5, 0.05},
        {"a step shown between two table entries is the step taken",
         [](ManualStation& s) {
             option3_MouseDown(s.st, 1);
             showSpeedSetting(s.st, BarJogStep, 0.15);
         },
         KeyLeft, 'Z', kJogSpeed / 1.5, -0.15},
        {"SWAP AXIS 0 KEYS: Up is X+",
         [](ManualStation& s) {
             s.st.settings.swapAxis0Keys = true;
             option3_MouseDown(s.st, 1);
         },
         KeyUp, 'X', kJogSpeed, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualStation s;
        c.setup(s);
        EXPECT_FALSE(s.st.manual.jogContinuous);
        const int axis = c.axis == 'X' ? AxisX : AxisZ;
        const double p0 = s.position(axis);
        bool panelsOff = true;
        s.ui.onEvents = [&] { panelsOff = panelsOff && s.allPanels(false); };
        s.record();
        s.press(c.key, 0, 0.0);

        EXPECT_EQ(s.commands(std::string(1, c.axis) + " LTRJ"),
                  (Lines{stepMove(c.axis, c.speed, c.distance), ltrj(c.axis, 0x0400, {})}));
        EXPECT_NEAR(s.position(axis) - p0, c.distance, 10 / kCounts);
        EXPECT_TRUE(panelsOff);
        EXPECT_TRUE(s.allPanels(true));
        EXPECT_EQ(s.ui.statusTrail, (Lines{"MOVING", "STOPPING", ""}));
    }
}

TEST(Jog, AContinuousJogOntoTheSwitchBacksOffAndLearnsTheLimit)
{
    ManualStation s;
    s.record();
    s.press(KeyRight, 0, 6.0); // the switch is 4 in away
    // The switch opens 4 in above the power-on place: the limit is 500 counts below the point
    // where it closed again, and the jog ends there.
    const float upper = s.limit(AxisZ).upper;
    EXPECT_NEAR(upper, 4.0 - 500 / kCounts, 30 / kCounts);
    EXPECT_EQ(s.limit(AxisZ).lower, -10000);
    EXPECT_NEAR(commandedPosition(s.st, AxisZ), upper, 1e-6);
    EXPECT_TRUE(homeSwitchClosed(s.st, AxisZ));
    EXPECT_EQ(s.ui.statusTrail, (Lines{"MOVING", "STOPPING", kBackingOff, ""}));
    const Lines moves = s.commands("Z LTRJ");
    ASSERT_EQ(moves.size(), 5u);
    // Off the switch at a tenth of the home speed per second, at most an inch.
    EXPECT_EQ(moves[2], ltrj('Z', 0x002B, {kAccelFactor * 70, kVelocityFactor * 80 / 600, -kCounts}));
    EXPECT_EQ(moves[4].substr(0, 11), "Z LTRJ 002A");
    EXPECT_TRUE(s.ui.messages.empty());

    // The next jog that way ends at the learned limit, short of the switch.
    manualKeyUp(s.st, KeyRight);
    s.script.clear();
    const size_t shown = s.ui.statusTrail.size();
    s.press(KeyRight, 0, 2.0);
    EXPECT_NEAR(commandedPosition(s.st, AxisZ), upper, 1e-6);
    EXPECT_EQ(s.statusesSince(shown), (Lines{"MOVING", "STOPPING", ""}));
    EXPECT_EQ(s.limit(AxisZ).upper, upper);

    // Ctrl+Shift: the limits of X and Z are reset before the jog starts.
    manualKeyUp(s.st, KeyRight);
    s.script.clear();
    s.st.manual.JogLimits[AxisX].lower = -1;
    manualKeyDown(s.st, KeyCtrl);
    manualKeyDown(s.st, KeyShift);
    s.record();
    s.press(KeyLeft, ModCtrl | ModShift, 0.2);
    EXPECT_EQ(s.limit(AxisZ).upper, 10000);
    EXPECT_EQ(s.limit(AxisX).lower, -10000);
    EXPECT_EQ(s.commands("Z LTRJ").front().substr(0, 11), "Z LTRJ 002A");
    EXPECT_NE(s.commands("Z LTRJ").front().find(" -406400000"), std::string::npos);
}

TEST(Jog, AStepOntoTheSwitchLearnsThePointWhereItClosed)
{
    ManualStation s;
    option3_MouseDown(s.st, 1);
    showSpeedSetting(s.st, BarJogStep, 0.5);
    s.card.setAxisCounts(AxisZ, -0.3 * kCounts); // 0.3 in below the switch
    const double p0 = commandedPosition(s.st, AxisZ);
    s.press(KeyRight, 0, 0.0);
    EXPECT_NEAR(s.limit(AxisZ).upper, p0 + 0.3, 30 / kCounts);
    EXPECT_TRUE(homeSwitchClosed(s.st, AxisZ));
    EXPECT_EQ(s.ui.statusTrail, (Lines{"MOVING", "STOPPING", kBackingOff, ""}));
    EXPECT_TRUE(s.ui.messages.empty());
}

// Starting on the switch, the jog moves the requested way at the back-off speed and learns the
// limit on the other side of its own direction of travel.
TEST(Jog, AJogFromTheSwitchBacksOffTheRequestedWay)
{
    for (bool continuous : {true, false}) {
        SCOPED_TRACE(continuous ? "continuous" : "step");
        ManualStation s;
        option3_MouseDown(s.st, continuous ? 0 : 1);
        s.card.setAxisCounts(AxisZ, 0.1 * kCounts); // on the switch
        const double p0 = commandedPosition(s.st, AxisZ);
        s.record();
        s.press(KeyLeft, 0, 3.0);
        EXPECT_EQ(s.commands("Z LTRJ").front(),
                  ltrj('Z', 0x002B, {kAccelFactor * 70, kVelocityFactor * 80 / 600, -kCounts}));
        const double closed = p0 - 0.1;
        EXPECT_NEAR(s.limit(AxisZ).upper, continuous ? closed - 500 / kCounts : closed, 30 / kCounts);
        EXPECT_EQ(s.ui.statusTrail, (Lines{kBackingOff, ""}));
        EXPECT_TRUE(s.ui.messages.empty());
    }
}

TEST(Jog, FaultsAndDeadChipsEndTheJog)
{
    const std::string stuck = "~M3 HOME SWITCH IS STUCK OPEN.  (Z AXIS)\n";
    const std::string timeout = "Timeout error communicating with the servo controller\n"
                                "Make sure the controller power is turned on.";
    struct Case {
        const char* what;
        bool continuous;
        std::function<void(ManualStation&)> fault;
        double hold;
        Lines messages;
        double moved; // in, Z
        bool powerOn;
    };
    const Case cases[] = {
        // The back-off searches an inch, not 15: well clear of the end stop 12 in away.
        {"a switch stuck open, continuous", true,
         [](ManualStation& s) { s.card.setHomeSwitchFault(AxisZ, sim::SwitchFault::StuckOpen); },
         0.5, {stuck}, -1.0, true},
        {"a switch stuck open, step", false,
         [](ManualStation& s) { s.card.setHomeSwitchFault(AxisZ, sim::SwitchFault::StuckOpen); },
         0.0, {stuck}, -1.0, true},
        {"a switch that never opens: the slide meets its end stop", true,
         [](ManualStation& s) { s.card.setHomeSwitchFault(AxisZ, sim::SwitchFault::StuckClosed); },
         9.0, {"Position error on axis #3  (Z-axis)", "Re-enable the controller?"}, 4.5, false},
        {"the chip stops answering during a continuous jog", true,
         [](ManualStation& s) { s.after(0.3, [&s] { s.card.setChipFault(AxisZ, sim::ChipFault::NoReset); }); },
         1.0, {timeout}, NAN, false},
        {"the chip stops answering during a step", false,
         [](ManualStation& s) { s.after(0.05, [&s] { s.card.setChipFault(AxisZ, sim::ChipFault::NoReset); }); },
         0.0, {timeout}, NAN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualStation s;
        option3_MouseDown(s.st, c.continuous ? 0 : 1);
        const double z0 = s.position(AxisZ);
        c.fault(s);
        const double start = s.now();
        s.press(c.moved > 0 ? KeyRight : KeyLeft, 0, c.hold);
        EXPECT_EQ(s.ui.messageTexts(), c.messages);
        if (!std::isnan(c.moved)) {
            EXPECT_NEAR(s.position(AxisZ) - z0, c.moved, 0.02);
        }
        EXPECT_EQ(s.card.servoPowerOn(), c.powerOn);
        EXPECT_EQ(s.limit(AxisZ).upper, 10000);
        EXPECT_EQ(s.limit(AxisZ).lower, -10000);
        EXPECT_TRUE(s.allPanels(true));
        EXPECT_EQ(s.ui.statusTrail.back(), "");
        EXPECT_LT(s.now() - start, 15);
    }
}

TEST(Jog, NothingMovesWithoutACardAnAxisOrAnEnabledController)
{
    struct Case {
        const char* what;
        std::function<void(ManualStation&)> setup;
        Lines messages;
    };
    const Case cases[] = {
        {"demo mode", [](ManualStation& s) { s.st.servo.demoMode = true; }, {}},
        {"Z absent (scale 0)", [](ManualStation& s) { setAxisScale(s.st, AxisZ, 0); }, {}},
        {"controller off, not enabled",
         [](ManualStation& s) { s.card.setControllerDisabled(true); },
         {"Controller not enabled.  Enable the controller now?"}},
        {"manual control blocked", [](ManualStation& s) { setJogPanelEnabled(s.st, false); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualStation s;
        c.setup(s);
        s.ui.panelTrail.clear();
        s.record();
        command9_MouseDown(s.st, JogLeft);
        EXPECT_TRUE(s.commands("Z LTRJ").empty());
        EXPECT_TRUE(s.ui.panelTrail.empty());
        EXPECT_EQ(s.ui.messageTexts(), c.messages);
        EXPECT_TRUE(s.ui.statusTrail.empty());
    }
}
