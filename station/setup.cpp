/*
 * Opens the setup and tool-offset windows, saves what they hold, and loads the program's settings
 * again afterwards. openSetup holds a Setup operation and checks the password first. Whether a run
 * is paused decides whether settings reload in Paused or Full mode.
 */
#include "station/setup.h"

#include "config/password.h"
#include "config/settings.h"
#include "config/setup_form.h"
#include "config/tool_offsets.h"
#include "core/station.h"
#include "manual/speed_bars.h"
#include "nc/program_display.h"
#include "servo/diagnostics.h"
#include "servo/motion.h"


namespace quorlan {

void openSetup(Station& st)
{
    // Held for the whole call, password check and dialog included.
    OperationScope op(st, Operation::Setup);
    if (!checkPassword(st))
        return;
    // With no program loaded, the defaults dialog is shown and no program settings are loaded
    // again.
    if (st.settings.programBasePath.empty()) {
        st.ui.showSetupDialog("Configure Defaults");
        return;
    }
    // The lockout applies only with a program loaded, and the operator is not told.
    if (st.settings.lockOutConfigOnExecute)
        return;
    st.ui.showSetupDialog("Setup - [" + st.settings.programName + "]");
    applyProgramSettings(st, runPaused(currentPhase(st)) ? LoadMode::Paused : LoadMode::Full);
}

void beginSetupDialog(Station& st, SetupForm& form, DiagnosticsState& diag)
{
    programIntervalTimer(st);
    activateSetupForm(st, form);
    // Cleared before the control boxes are read into it.
    diag = DiagnosticsState{};
    loadControlBoxes(st, diag);
}

bool saveSetup(Station& st, const SetupForm& form)
{
    const auto saved = saveSetupFile(st, form);
    if (!saved) {
        st.ui.message(saved.why(), Buttons::Ok, Icon::Warning);
        return false;
    }
    // Loaded Paused whatever the phase, then the three speed bars show the saved speeds.
    applyProgramSettings(st, LoadMode::Paused);
    showSpeedSetting(st, BarCutSpeed, st.settings.cutSpeed);
    showSpeedSetting(st, BarPlungeSpeed, st.settings.plungeSpeed);
    showSpeedSetting(st, BarJogSpeed, st.settings.jogSpeed);
    return true;
}

std::string toolSetupCaption(const Station& st)
{
    if (st.settings.programBasePath.empty())
        return "Tool Setup - Defaults";
    return "Tool Setup - [" + st.settings.programName + "]";
}

void openToolSetup(Station& st) { st.ui.showToolSetup(toolSetupCaption(st)); }

bool saveToolOffset(Station& st, int tool, const std::function<void()>& showSaved)
{
    // kToolCount bounds the choice; 0, for none, is refused too.
    if (tool < 1 || tool > kToolCount) {
        st.ui.message("Choose the tool whose offset is to be saved.", Buttons::Ok,
                      Icon::Information);
        return false;
    }
    // Relative to the origin offset: commanded X 12.5 with an offset of 2.5 saves 10.
    const double x = commandedPosition(st, AxisX) - st.pos.originOffset[AxisX];
    const double z = commandedPosition(st, AxisZ) - st.pos.originOffset[AxisZ];
    const auto file = toolOffsetFile(st);
    const auto written = writeToolOffset(file, tool, x, z, newFileModeFor(st, file));
    if (!written) {
        st.ui.message("The offset of tool " + std::to_string(tool) + " could not be saved to " +
                          file.string() + ": " + written.why() + ".",
                      Buttons::Ok, Icon::Warning);
        return false;
    }
    if (showSaved)
        showSaved();
    // The station clock waits half a second after showSaved before the reload.
    st.clock.rest(0.5);
    if (runPaused(currentPhase(st))) {
        applyProgramSettings(st, LoadMode::Paused);
        return true;
    }
    // With no program loaded the buttons stay as they are: a load's idle set would offer Start
    // and Edit with nothing to run or edit.
    const Phase before = currentPhase(st);
    applyProgramSettings(st, LoadMode::Full);
    if (st.settings.programBasePath.empty())
        enterPhase(st, before);
    return true;
}

} // namespace quorlan
