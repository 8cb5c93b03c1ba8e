#include "manual/home_zero_goto.h"

#include "config/settings.h"
#include "core/station.h"
#include "manual/jog.h"
#include "servo/faults.h"
#include "servo/homing.h"
#include "servo/motion.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace quorlan {

namespace {

constexpr double kHoldTime = 0.8;  // s a press on Home or Zero must last to act on all axes
constexpr double kHoldPoll = 0.002; // s between two looks at the mouse button

const char* chooserCaption(HomeOrZero what) { return what == HomeOrZero::Home ? "HOME" : "ZERO"; }

char32_t upper(char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; }

// Arms a trigger timer. Manual control stays blocked from now until its action has finished,
// so that no second dialog or jog can come in between.
void armTrigger(Station& st, TriggerTimer timer)
{
    ManualState& m = st.manual;
    if (!m.triggerArmed)
        m.jogPanelBeforeTrigger = m.jogPanelEnabled;
    m.triggerArmed = true;
    setJogPanelEnabled(st, false);
    st.ui.armTriggerTimer(timer);
}

// The action of a trigger timer has ended: the panels as they were when it was armed.
void endTrigger(Station& st, bool panelsDisabled)
{
    ManualState& m = st.manual;
    m.triggerArmed = false;
    if (panelsDisabled)
        setManualPanelsEnabled(st, true);
    setJogPanelEnabled(st, m.jogPanelBeforeTrigger);
}

void homePressed(Station& st, HomeOrZero what, bool fromKey)
{
    ManualState& m = st.manual;
    if (!manualControlAllowed(st) || !settingsReadable(st))
        return;
    if (ensureControllerEnabled(st) != ControllerCheck::Enabled)
        return;
    OperationScope op(st, Operation::HomeZeroGoto);
    bool held = false;
    if (!fromKey) {
        // The hold test lets events run, since the button's release arrives as an event; no
        // other manual command may start meanwhile.
        m.holdTestRunning = true;
        const double start = st.clock.now();
        while (m.leftButtonDown && !operationStop(st).requested()) {
            if (st.clock.now() - start > kHoldTime) {
                held = true;
                break;
            }
            letEventsIn(st);
            st.clock.rest(kHoldPoll);
        }
        m.holdTestRunning = false;
    }
    m.chooserCaption = chooserCaption(what);
    m.chooserTag.clear();
    if (held) {
        st.ui.focusPanel(Panel::Position);
        m.chooserTag = kChooseAll;
        armTrigger(st, TriggerTimer::HomeZero);
        return;
    }
    const std::string choice = st.ui.showHZDialog(m.chooserCaption);
    st.ui.focusPanel(Panel::Position);
    if (choice.empty() || operationStop(st).requested())
        return;
    m.chooserTag = choice;
    armTrigger(st, TriggerTimer::HomeZero);
}

bool homeOne(Station& st, int axis)
{
    const Settings& s = st.settings;
    return homeAxis(st, axis, s.homeAccel, s.homeSpeed / 60,
                    st.axes[static_cast<size_t>(axis)].homeBackoff);
}

void zeroOne(Station& st, int axis)
{
    const auto i = static_cast<size_t>(axis);
    st.pos.originOffset[i] = commandedPosition(st, axis);
    st.pos.targetPosition[i] = 0;
}

} // namespace

void homebutton_MouseDown(Station& st, bool fromKey) { homePressed(st, HomeOrZero::Home, fromKey); }

void ZeroButton_MouseDown(Station& st, bool fromKey) { homePressed(st, HomeOrZero::Zero, fromKey); }

void homeZeroAllFromKey(Station& st, HomeOrZero what)
{
    if (!manualControlAllowed(st) || !settingsReadable(st))
        return;
    if (ensureControllerEnabled(st) != ControllerCheck::Enabled)
        return;
    st.ui.focusPanel(Panel::Position);
    st.manual.chooserCaption = chooserCaption(what);
    st.manual.chooserTag = kChooseAll;
    armTrigger(st, TriggerTimer::HomeZero);
}

std::string HZDialog_KeyChoice(char32_t typed)
{
    switch (upper(typed)) {
    case U'X': return kChooseX;
    case U'Z': return kChooseZ;
    case U'A':
    case U'L': return kChooseAll;
    default: return kChooseCancel;
    }
}

void homezerotriggertimer_Timer(Station& st)
{
    ManualState& m = st.manual;
    if (!m.triggerArmed)
        return;
    // A tick inside a display pass (a spindle run-up started meanwhile) comes again after it.
    if (displayPassOnStack(st)) {
        st.ui.armTriggerTimer(TriggerTimer::HomeZero);
        return;
    }
    // The chooser is unloaded: the next use starts with an empty tag.
    const std::string caption = std::exchange(m.chooserCaption, {});
    const std::string tag = std::exchange(m.chooserTag, {});
    OperationScope op(st, Operation::HomeZeroGoto);
    if (st.servo.demoMode || operationStop(st).requested()) {
        endTrigger(st, false);
        return;
    }
    setManualPanelsEnabled(st, false);
    const bool x = tag == kChooseX || tag == kChooseAll;
    const bool z = tag == kChooseZ || tag == kChooseAll;
    if (caption == "HOME") {
        // Z is not homed after X failed.
        const bool xHomed = !x || homeOne(st, AxisX);
        if (z && xHomed)
            homeOne(st, AxisZ);
    } else if (caption == "ZERO") {
        if (z)
            zeroOne(st, AxisZ);
        if (x)
            zeroOne(st, AxisX);
    }
    endTrigger(st, true);
}

void GotoButton_MouseDown(Station& st)
{
    ManualState& m = st.manual;
    if (!manualControlAllowed(st) || !settingsReadable(st))
        return;
    if (ensureControllerEnabled(st) != ControllerCheck::Enabled)
        return;
    OperationScope op(st, Operation::HomeZeroGoto);
    const auto texts = st.ui.showGotoForm(m.readouts[AxisX], m.readouts[AxisZ]);
    if (!texts || operationStop(st).requested())
        return;
    m.gotoTexts[AxisX] = (*texts)[0];
    m.gotoTexts[AxisZ] = (*texts)[1];
    armTrigger(st, TriggerTimer::Goto);
}

bool GotoForm_CharacterAllowed(char32_t typed)
{
    return (typed >= U'0' && typed <= U'9') || typed == U'\b' || typed == U'.' || typed == U'-' ||
           typed == U'+';
}

GotoKey GotoForm_Key(char32_t typed, bool escape)
{
    if (escape)
        return GotoKey::Cancel;
    switch (upper(typed)) {
    case U'O': return GotoKey::Origin;
    case U'G': return GotoKey::Go;
    case U'C': return GotoKey::Cancel;
    default: return GotoKey::None;
    }
}

std::optional<double> gotoValue(const std::string& text)
{
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos)
        return std::nullopt;
    std::string number;
    if (text[i] == '+')
        ++i;
    else if (text[i] == '-')
        number += text[i++];
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number += c;
    }
    if (!digits)
        return std::nullopt;
    // Read the same way whatever the locale; a number too large for a double is still a
    // number, one no axis can reach.
    double v = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
    if (r.ec == std::errc::result_out_of_range)
        v = number[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return v;
}

void gototriggertimer_Timer(Station& st)
{
    ManualState& m = st.manual;
    if (!m.triggerArmed)
        return;
    // A tick inside a display pass (a spindle run-up started meanwhile) comes again after it.
    if (displayPassOnStack(st)) {
        st.ui.armTriggerTimer(TriggerTimer::Goto);
        return;
    }
    const std::string texts[2] = {std::exchange(m.gotoTexts[AxisX], {}),
                                  std::exchange(m.gotoTexts[AxisZ], {})};
    OperationScope op(st, Operation::HomeZeroGoto);
    if (st.servo.demoMode || operationStop(st).requested()) {
        endTrigger(st, false);
        return;
    }
    setManualPanelsEnabled(st, false);
    const auto& origin = st.pos.originOffset;
    double target[2] = {};
    const int axes[2] = {AxisX, AxisZ};
    for (int k = 0; k < 2; ++k) {
        const int axis = axes[k];
        const auto i = static_cast<size_t>(axis);
        const std::optional<double> v = gotoValue(texts[k]);
        // An empty box, or one holding only a sign or a point, leaves its axis where it is.
        target[k] = v ? origin[i] + *v : commandedPosition(st, axis);
        const double counts = st.axes[i].scale * target[k];
        if (v && !(std::fabs(counts) <= std::numeric_limits<std::int32_t>::max())) {
            st.ui.message("Position out of range: " + st.axes[i].letter + " " + texts[k],
                          Buttons::Ok, Icon::Warning);
            endTrigger(st, true);
            return;
        }
    }
    const Settings& s = st.settings;
    linearMoveAndWait(st, s.rapidAccel, s.rapidSpeed / 60, target[0], origin[AxisY], target[1]);
    endTrigger(st, true);
}

} // namespace quorlan
