#include "servo/faults.h"

#include "core/station.h"
#include "servo/chip.h"
#include "servo/controller.h"
#include "servo/io.h"

#include <string>

namespace quorlan {

std::string signedText(int n) { return (n < 0 ? "" : " ") + std::to_string(n); }

namespace {

std::string axisName(const Station& st, int axis)
{
    return "axis #" + std::to_string(axis + 1) + "  (" +
           st.axes.at(static_cast<size_t>(axis)).letter + "-axis)";
}

// The controller's warm start behind the splash window: positions survive.
void reenableController(Station& st)
{
    st.servo.rewarmRequested = true;
    st.ui.runSplash([&st] { initializeController(st); });
    st.servo.rewarmRequested = false;
}

} // namespace

ControllerCheck ensureControllerEnabled(Station& st)
{
    if (st.servo.demoMode)
        return ControllerCheck::Enabled;
    ControllerCheck check = ControllerCheck::Enabled;
    while (controlInputSet(st, kInPowerDisabled)) {
        if (st.ui.message("Controller not enabled.  Enable the controller now?", Buttons::YesNo,
                          Icon::Warning) != AnswerYes)
            return ControllerCheck::LeftDisabled;
        reenableController(st);
        check = ControllerCheck::ReEnabled;
    }
    return check;
}

void reportAxisError(Station& st, int axis, int status)
{
    // A lost card's status reads all ones, fault bits and all: the loss has been told.
    if (st.servo.cardLost) {
        stopEveryOperation(st);
        return;
    }
    engageBrake(st);
    allOutputsOff(st);
    // The spindle's chip is reset on its next start, so there is nothing to re-enable for it.
    const bool spindle = axis == AxisSpindle && st.axes[AxisSpindle].scale > 0;
    std::string& fault = st.servo.faults.chip.at(static_cast<size_t>(axis));
    if (status & kStatusPositionError) {
        fault = spindle ? "Spindle Position Error" : "Position error on " + axisName(st, axis);
        if (spindle)
            st.ui.message(fault);
        else
            st.ui.message(fault, Buttons::Ok, Icon::Warning);
    } else if (status != 0) {
        fault = "Error" + signedText(status) + " on " + axisName(st, axis);
        st.ui.message(fault);
    }
    const Answer answer =
        spindle ? AnswerNo : st.ui.message("Re-enable the controller?", Buttons::YesNo);
    st.run.pauseRequested = true;
    if (answer == AnswerYes)
        reenableController(st);
    else
        stopEveryOperation(st);
}

void reportChipSilent(Station& st, int chip)
{
    st.servo.chipSilent.at(static_cast<size_t>(chip)) = true;
    st.servo.faults.chip.at(static_cast<size_t>(chip)) =
        "The servo controller stopped answering on " + axisName(st, chip) + ".";
    stopEveryOperation(st);
    // The control register is no chip: the machine can be made safe whatever the chip does.
    engageBrake(st);
    allOutputsOff(st);
    st.ui.message("The servo controller stopped answering on " + axisName(st, chip) + ".\n" +
                      "The machine was stopped.  Make sure the controller power is turned on.",
                  Buttons::Ok, Icon::Warning);
}

void reportCardLost(Station& st)
{
    st.servo.cardLost = true;
    st.servo.chipSilent.fill(true);
    stopEveryOperation(st);
    // Worth the try: an I/O error may be passing, and a card that came back must not be left on.
    engageBrake(st);
    allOutputsOff(st);
    // The library's text may come with blanks or a line end around it.
    const std::string text = st.card.geterrstr();
    const char* blank = " \t\r\n";
    const auto first = text.find_first_not_of(blank);
    const std::string reason =
        first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(blank) - first + 1);
    st.servo.faults.card = "The servo card stopped answering: " + reason;
    st.ui.message(st.servo.faults.card, Buttons::Ok, Icon::Warning);
}

} // namespace quorlan
