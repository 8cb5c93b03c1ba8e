// Home, Zero and Goto on the simulated lathe: the chooser's choices, the press-and-hold, the
// trigger timers' actions, the goto dialog's typing rules and targets.
#include "manual/home_zero_goto.h"
#include "manual/jog.h"
#include "manual/position_display.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "tests/manual/manual_fixture.h"

#include <cmath>

using namespace quorlan;
using namespace quorlan::test;
using Lines = std::vector<std::string>;

namespace {

// The trigger timer armed by the last dialog ticks, as the main window's timer would.
void tick(ManualStation& s)
{
    // The last armed timer is taken and the list cleared, so a later tick sees only timers armed
    // after this one.
    ASSERT_FALSE(s.ui.armedTimers.empty());
    const TriggerTimer t = s.ui.armedTimers.back();
    s.ui.armedTimers.clear();
    if (t == TriggerTimer::HomeZero)
        homezerotriggertimer_Timer(s.st);
    else
        gototriggertimer_Timer(s.st);
}

// Where an axis stands in program coordinates.
double programPosition(ManualStation& s, int axis)
{
    // For example, with the commanded position at 0 and an origin offset of 0.5, the program
    // position is -0.5.
    return commandedPosition(s.st, axis) - s.st.pos.originOffset[static_cast<size_t>(axis)];
}

// Homed: 0.1 in below the point where the switch opens (the factory backoff), reading 0.
bool homed(ManualStation& s, int axis)
{
    // Both must hold: the card within 10 counts of -0.1 * kCounts, and the program position 0.
    return std::fabs(s.card.axisCounts(axis) + 0.1 * kCounts) < 10 &&
           std::fabs(programPosition(s, axis)) < 1e-9;
}

// An origin offset that no home or zero here produces, so an axis left alone can be told from one
// acted on.
constexpr double kUntouched = 123.0;

} // namespace

TEST(HomeZero, EachChoiceOfTheChooser)
{
    struct Case {
        bool home;
        const char* choice;
        bool x, z; // the axes acted on
    };
    // Each of the chooser's four choices is tried for HOME and for ZERO.
    const Case cases[] = {
        {true, kChooseX, true, false},    {true, kChooseZ, false, true},
        {true, kChooseAll, true, true},   {true, kChooseCancel, false, false},
        {false, kChooseX, true, false},   {false, kChooseZ, false, true},
        {false, kChooseAll, true, true},  {false, kChooseCancel, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home ? "HOME " : "ZERO ") + c.choice);
        ManualStation s;
        // X and Z get the untouched offset and a target of 7, so an axis not acted on shows both
        // unchanged afterwards.
        s.st.pos.originOffset = {kUntouched, 0, kUntouched, 0};
        s.st.pos.targetPosition = {7, 0, 7, 0};
        const double x0 = s.card.axisCounts(AxisX), z0 = s.card.axisCounts(AxisZ);
        // The queued choice is the chooser's answer when the key opens it.
        s.ui.hzChoices.push_back(c.choice);
        EXPECT_TRUE(s.tap(c.home ? KeyH : KeyZ));
        EXPECT_EQ(s.ui.hzCaptions, (Lines{c.home ? "HOME" : "ZERO"}));
        EXPECT_EQ(s.ui.focused, Panel::Position);
        // Nothing happens before the timer ticks, and no manual command can start meanwhile.
        EXPECT_FALSE(manualControlAllowed(s.st));
        EXPECT_EQ(s.st.pos.originOffset[AxisX], kUntouched);
        bool panelsOff = true;
        // Every event pass during the action records whether all panels were off; one pass with a
        // panel on makes panelsOff false for good.
        s.ui.onEvents = [&] { panelsOff = panelsOff && s.allPanels(false); };
        tick(s);

        for (int axis : {AxisX, AxisZ}) {
            const bool acted = axis == AxisX ? c.x : c.z;
            const auto i = static_cast<size_t>(axis);
            // An axis not chosen keeps its offset and target.
            if (!acted) {
                EXPECT_EQ(s.st.pos.originOffset[i], kUntouched) << axis;
                EXPECT_EQ(s.st.pos.targetPosition[i], 7) << axis;
            } else if (c.home) {
                EXPECT_TRUE(homed(s, axis)) << axis;
            } else {
                // Zeroing moves nothing: the origin offset takes the commanded position, so the
                // program position reads 0, and the target becomes 0.
                EXPECT_EQ(s.st.pos.originOffset[i], commandedPosition(s.st, axis)) << axis;
                EXPECT_EQ(s.st.pos.targetPosition[i], 0) << axis;
            }
        }
        // The card's counts for an axis stay within 5 counts unless that axis was homed.
        if (!c.home || !c.x) {
            EXPECT_NEAR(s.card.axisCounts(AxisX), x0, 5);
        }
        if (!c.home || !c.z) {
            EXPECT_NEAR(s.card.axisCounts(AxisZ), z0, 5);
        }
        EXPECT_TRUE(panelsOff);
        EXPECT_TRUE(s.allPanels(true));
        EXPECT_TRUE(manualControlAllowed(s.st));
        // An empty chooserTag shows the chooser was unloaded after the action.
        EXPECT_TRUE(s.st.manual.chooserTag.empty()); // the chooser is unloaded
        EXPECT_TRUE(s.ui.messages.empty());
    }
}

TEST(HomeZero, PressAndHold)
{
    struct Case {
        const char* what;
        double release; // s after the press
        bool chooser;
    };
    // Released at 0.5 s the press opens the chooser; held to 1 s it homes every axis without a
    // dialog.
    for (const Case c : {Case{"released after 0.5 s: the chooser", 0.5, true},
                         Case{"held for 1 s: all axes, no dialog", 1.0, false}}) {
        SCOPED_TRACE(c.what);
        ManualStation s;
        manualLeftButton(s.st, true, false);
        s.after(c.release, [&] { manualLeftButton(s.st, false, false); });
        s.ui.hzChoices.push_back(kChooseCancel);
        bool blocked = true;
        // Each event pass checks that no manual command can start, even the G key, and plays the
        // scheduled release.
        s.ui.onEvents = [&] {
            blocked = blocked && !manualControlAllowed(s.st) && !s.tap(KeyG);
            s.play();
        };
        homebutton_MouseDown(s.st);
        EXPECT_TRUE(blocked); // no other command while the button is held
        EXPECT_EQ(s.ui.hzCaptions.size(), c.chooser ? 1u : 0u);
        EXPECT_EQ(s.st.manual.chooserCaption, "HOME");
        // The tag is the chooser's answer when it opened; kChooseAll when the hold chose for it.
        EXPECT_EQ(s.st.manual.chooserTag, c.chooser ? kChooseCancel : kChooseAll);
        s.ui.onEvents = [&] { s.play(); };
        tick(s);
        EXPECT_EQ(homed(s, AxisX), !c.chooser);
        EXPECT_EQ(homed(s, AxisZ), !c.chooser);
    }
    // Ctrl+H and Ctrl+Z: all axes at once.
    ManualStation s;
    s.tap(KeyH, ModCtrl);
    EXPECT_TRUE(s.ui.hzCaptions.empty());
    tick(s);
    EXPECT_TRUE(homed(s, AxisX));
    EXPECT_TRUE(homed(s, AxisZ));
    // X is moved 2 in on the card; Ctrl+Z zeroes it where it stands, so its program position reads
    // 0 again.
    s.card.setAxisCounts(AxisX, -2 * kCounts); // moved by hand: now 2 in off
    s.tap(KeyZ, ModCtrl);
    tick(s);
    EXPECT_NEAR(programPosition(s, AxisX), 0, 1e-9);
    EXPECT_EQ(s.st.pos.originOffset[AxisX], commandedPosition(s.st, AxisX));
}

TEST(HomeZero, ASecondKeyWithinTheTimersDelayOpensNoSecondDialog)
{
    ManualStation s;
    s.ui.hzChoices = {kChooseX, kChooseZ};
    s.tap(KeyH);
    // While the first dialog's timer is pending, a second H, G or arrow key is refused and opens
    // nothing.
    EXPECT_FALSE(s.tap(KeyH));
    EXPECT_FALSE(s.tap(KeyG));
    EXPECT_FALSE(s.tap(KeyLeft));
    EXPECT_EQ(s.ui.hzCaptions.size(), 1u);
    EXPECT_TRUE(s.ui.gotoOpened.empty());
    EXPECT_EQ(s.ui.armedTimers.size(), 1u);
    tick(s);
    EXPECT_TRUE(manualControlAllowed(s.st));
}

// A stop request left over from before (a declined re-enable, say) no longer ends the homing at
// once; an axis that fails ends ALL there.
TEST(HomeZero, HomingStartsAfreshAndAllStopsAtTheFirstFailure)
{
    ManualStation s;
    // The stop request is set before homing starts, and both axes are still homed.
    operationStop(s.st).request();
    s.tap(KeyH, ModCtrl);
    tick(s);
    EXPECT_TRUE(homed(s, AxisX));
    EXPECT_TRUE(homed(s, AxisZ));

    ManualStation f;
    // X starts on its switch at +0.05 * kCounts, so its homing fails with a message. Z keeps its
    // offset and counts because ALL stops at that first failure.
    f.card.setAxisCounts(AxisX, 0.05 * kCounts); // X on its switch already
    f.st.pos.originOffset[AxisZ] = kUntouched;
    const double z0 = f.card.axisCounts(AxisZ);
    f.tap(KeyH, ModCtrl);
    tick(f);
    EXPECT_EQ(f.ui.messageTexts(), (Lines{"Axis 1(X-axis) home switch is open."}));
    EXPECT_EQ(f.st.pos.originOffset[AxisZ], kUntouched);
    EXPECT_NEAR(f.card.axisCounts(AxisZ), z0, 5);
    EXPECT_TRUE(manualControlAllowed(f.st));
}

TEST(HomeZero, DemoModeAndADisabledController)
{
    ManualStation demo;
    // In demo mode the dialog opens and closes, but the tick leaves the offsets unchanged and only
    // jog is switched back on.
    demo.st.servo.demoMode = true;
    demo.st.pos.originOffset[AxisX] = kUntouched;
    demo.ui.hzChoices.push_back(kChooseAll);
    demo.tap(KeyZ);
    EXPECT_EQ(demo.ui.hzCaptions.size(), 1u); // the dialog still opens and closes
    demo.ui.panelTrail.clear();
    tick(demo);
    EXPECT_EQ(demo.st.pos.originOffset[AxisX], kUntouched);
    EXPECT_EQ(demo.ui.panelTrail, (Lines{"Jog on"}));

    ManualStation off;
    // With the controller disabled, H and G each ask the enable question instead of opening their
    // dialogs, which makes two messages, and manual control is allowed afterwards.
    off.card.setControllerDisabled(true);
    off.tap(KeyH);
    off.tap(KeyG);
    EXPECT_TRUE(off.ui.hzCaptions.empty());
    EXPECT_TRUE(off.ui.gotoOpened.empty());
    EXPECT_EQ(off.ui.messageTexts().size(), 2u); // the enable question, twice
    EXPECT_TRUE(manualControlAllowed(off.st));
}

TEST(ChooserKeys, TypedKeysChoose)
{
    struct Case {
        char32_t typed;
        const char* choice;
    };
    // x or X chooses X, z chooses Z, a, l and L choose all; q, Enter, space and Esc cancel.
    for (const Case c : {Case{U'x', kChooseX}, Case{U'X', kChooseX}, Case{U'z', kChooseZ},
                         Case{U'a', kChooseAll}, Case{U'l', kChooseAll}, Case{U'L', kChooseAll},
                         Case{U'q', kChooseCancel}, Case{U'\r', kChooseCancel},
                         Case{U' ', kChooseCancel}, Case{U'\x1b', kChooseCancel}})
        EXPECT_EQ(HZDialog_KeyChoice(c.typed), c.choice) << static_cast<int>(c.typed);
}

TEST(GotoForm, TypingRules)
{
    for (char32_t c : {U'0', U'9', U'.', U'-', U'+', U'\b'})
        EXPECT_TRUE(GotoForm_CharacterAllowed(c)) << static_cast<int>(c);
    for (char32_t c : {U'a', U'e', U' ', U'\r', U',', U'/'})
        EXPECT_FALSE(GotoForm_CharacterAllowed(c)) << static_cast<int>(c);

    struct Key {
        char32_t typed;
        bool escape;
        GotoKey key;
    };
    for (const Key k : {Key{U'o', false, GotoKey::Origin}, Key{U'O', false, GotoKey::Origin},
                        Key{U'g', false, GotoKey::Go}, Key{U'G', false, GotoKey::Go},
                        Key{U'c', false, GotoKey::Cancel}, Key{U'C', false, GotoKey::Cancel},
                        Key{U'\x1b', true, GotoKey::Cancel}, Key{U'\r', false, GotoKey::None},
                        Key{U'5', false, GotoKey::None}})
        EXPECT_EQ(GotoForm_Key(k.typed, k.escape), k.key) << static_cast<int>(k.typed);

    struct Value {
        const char* text;
        std::optional<double> value;
    };
    // Parsing takes the longest leading number: "1-2" gives 1 and "1.2.3" gives 1.2. Text with no
    // digit before any other character gives no value.
    for (const Value v : {Value{"12.5", 12.5}, Value{"-0.250", -0.25}, Value{"+3", 3},
                          Value{"-.5", -0.5}, Value{"5.", 5}, Value{"1-2", 1}, Value{"1.2.3", 1.2},
                          Value{"", std::nullopt}, Value{"-", std::nullopt}, Value{".", std::nullopt},
                          Value{"+-1", std::nullopt}, Value{"-.", std::nullopt}})
        EXPECT_EQ(gotoValue(v.text), v.value) << v.text;
}

TEST(GotoForm, GoesToTheTypedProgramPosition)
{
    struct Case {
        const char* what;
        std::array<std::string, 2> texts;
        double x, z;     // program position afterwards
        Lines messages;
    };
    // The origin 0.5 in above X's and 1 in above Z's power-on place; X starts at -0.5, Z at -1.
    const Case cases[] = {
        {"both axes", {"0.25", "-2.5"}, 0.25, -2.5, {}},
        {"the origin (the key O)", {"0.000", "0.000"}, 0, 0, {}},
        {"an empty X box leaves X", {"", "1"}, -0.5, 1, {}},
        {"a lone sign or point leaves its axis", {"-", "."}, -0.5, -1, {}},
        {"a position the chip cannot hold is refused", {"99999", "0"}, -0.5, -1,
         {"Position out of range: X 99999"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualStation s;
        // With the commanded positions at 0, these offsets make the readouts -0.5 for X and -1 for
        // Z, the texts the dialog opens with.
        s.st.pos.originOffset = {0.5, 0, 1, 0};
        // The position timer fills the readouts that the goto dialog opens with.
        posupdate_Timer(s.st);
        s.ui.gotoChoices.push_back(c.texts);
        // From here on the commands sent to the card are recorded for s.commands.
        s.record();
        EXPECT_TRUE(s.tap(KeyG));
        // The dialog opens on the readouts.
        EXPECT_EQ(s.ui.gotoOpened, (std::vector<std::array<std::string, 2>>{{"-0.5000", "-1.0000"}}));
        EXPECT_FALSE(manualControlAllowed(s.st));
        // The stop request is set while the dialog's timer is pending, and the move still runs.
        operationStop(s.st).request(); // left over: the goto goes anyway
        bool panelsOff = true;
        s.ui.onEvents = [&] { panelsOff = panelsOff && s.allPanels(false); };
        tick(s);
        EXPECT_NEAR(programPosition(s, AxisX), c.x, 1e-6);
        EXPECT_NEAR(programPosition(s, AxisZ), c.z, 1e-6);
        EXPECT_EQ(s.ui.messageTexts(), c.messages);
        EXPECT_TRUE(panelsOff);
        EXPECT_TRUE(s.allPanels(true));
        EXPECT_TRUE(manualControlAllowed(s.st));
        // Only the first two cases move both axes; they must send one LTRJ command on X whose
        // first 11 characters match.
        if (c.x != -0.5 && c.z != -1) {
            // A straight move at the rapid speed: 100 in/min, shared by the two axes.
            const Lines moves = s.commands("X LTRJ");
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0].substr(0, 11), "X LTRJ 002A");
        }
    }
}

TEST(GotoForm, ZeroAllThenGotoWithTheTextsUnchangedMovesNothing)
{
    ManualStation s;
    s.tap(KeyZ, ModCtrl);
    tick(s);
    posupdate_Timer(s.st);
    // The dialog's texts are given back as the readouts show them, 0.0000 for both axes after
    // Ctrl+Z, so no LTRJ command is sent to X or Z.
    s.ui.gotoChoices.push_back(std::array<std::string, 2>{s.ui.readouts[0], s.ui.readouts[2]});
    s.record();
    s.tap(KeyG);
    tick(s);
    EXPECT_EQ(s.ui.gotoOpened.back(), (std::array<std::string, 2>{"0.0000", "0.0000"}));
    EXPECT_TRUE(s.commands("X LTRJ").empty());
    EXPECT_TRUE(s.commands("Z LTRJ").empty());

    // Cancel: no timer, nothing blocked.
    s.tap(KeyG);
    // With no goto answer queued the dialog is cancelled, so no timer is armed.
    EXPECT_TRUE(s.ui.armedTimers.empty());
    EXPECT_TRUE(manualControlAllowed(s.st));
}

// A trigger timer that ticks inside a display pass (a spindle run-up started within its 100 ms)
// starts nothing there: it is armed again and acts at its next tick, after the pass.
TEST(HomeZero, ATriggerTickInADisplayPassComesAgainAfterIt)
{
    ManualStation s;
    s.st.pos.originOffset = {kUntouched, 0, kUntouched, 0};
    s.ui.hzChoices.push_back(kChooseX);
    EXPECT_TRUE(s.tap(KeyZ));
    int ticksInPass = 0;
    // Only the first display callback ticks the timer; the handler must put it back in the armed
    // list instead of acting.
    s.ui.onDisplay = [&] {
        if (ticksInPass++ == 0)
            tick(s);
    };
    letDisplayRun(s.st);
    EXPECT_EQ(ticksInPass, 1);
    EXPECT_EQ(s.st.pos.originOffset[AxisX], kUntouched) << "zeroed inside the display pass";
    // Once the pass has ended, the only armed timer is HomeZero again.
    EXPECT_EQ(s.ui.armedTimers, std::vector<TriggerTimer>{TriggerTimer::HomeZero});
    tick(s);
    // This tick comes after the pass: it zeroes X, the chosen axis, and leaves Z's offset
    // untouched.
    EXPECT_EQ(s.st.pos.originOffset[AxisX], commandedPosition(s.st, AxisX));
    EXPECT_EQ(s.st.pos.originOffset[AxisZ], kUntouched);
}
