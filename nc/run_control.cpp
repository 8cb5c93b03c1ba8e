#include "nc/run_control.h"

#include "config/settings.h"
#include "core/station.h"
#include "core/text.h"
#include "nc/block_reader.h"
#include "nc/path_motion.h"
#include "nc/program_display.h"
#include "servo/faults.h"
#include "servo/homing.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/spindle.h"

#include <algorithm>
#include <cctype>

namespace quorlan {

namespace {

std::string trimmedUpper(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return toUpper(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The password check before a run: the typed text against PASSWORD, blanks around either and
// letter case ignored.
bool passwordAccepted(Station& st)
{
    const auto typed = st.ui.input("", "Password Required", "");
    return typed && trimmedUpper(*typed) == trimmedUpper(st.settings.password);
}

void spindleTo(Station& st, double rpm)
{
    setSpindleRpm(st, rpm, false);
}

} // namespace

bool homeAxes(Station& st)
{
    const Settings& s = st.settings;
    const int first = s.homeXFirst ? AxisX : AxisZ;
    const int last = s.homeXFirst ? AxisZ : AxisX;
    int error = 0;
    for (int axis : {first, static_cast<int>(AxisY), last}) {
        homeAxis(st, axis, s.homeAccel, s.homeSpeed / 60,
                 st.axes[static_cast<size_t>(axis)].homeBackoff, error);
        if (error > 0)
            return false;
    }
    return true;
}

RunOutcome runProgram(Station& st, const std::filesystem::path& program)
{
    RunState& run = st.run;
    int answer = 0;
    ensureControllerEnabled(st, answer);
    if (answer != 0)
        return RunOutcome::NotStarted;

    st.modal.currentTool = 0;
    run.passwordRefused = false;
    run.stopRequested = false;
    run.fatalStop = false;
    if (!st.settings.password.empty() && !passwordAccepted(st)) {
        run.passwordRefused = true;
        run.stopRequested = true;
    }
    run.pauseRequested = run.stepRequested = run.returnRequested = false;

    if (!openProgram(st, program)) {
        // The file went away after it was chosen: the run ends as stopped.
        st.ui.message("The program file " + program.string() + " cannot be opened.", Buttons::Ok,
                      Icon::Warning);
        run.stopRequested = true;
    }
    run.lineReported = 0;
    if (st.settings.spindleMode != 0 && st.settings.spindleMode != 2)
        spindleTo(st, st.manual.selectedRpm);

    st.modal.motionCode.clear();
    yieldToInterface(st);
    st.pos.highestX = st.pos.highestZ = -999999;
    st.modal.cycleRetract = absentMarker;
    showStatus(st, "Program is executing.");
    bool atEnd = programAtEnd(st);

    if (st.settings.homeBeforeRun && !run.stopRequested) {
        showStatus(st, "Moving machine to home position.");
        if (!homeAxes(st))
            run.stopRequested = true;
    }
    for (int axis : {AxisX, AxisY, AxisZ}) {
        const auto a = static_cast<size_t>(axis);
        st.pos.targetPosition[a] = commandedPosition(st, axis) - st.pos.originOffset[a];
        st.pos.startPosition[a] = st.pos.targetPosition[a];
    }
    showStatus(st, "Program is executing.");

    while (!run.stopRequested && !atEnd) {
        executeNextLine(st);
        if (!run.stopRequested && programAtEnd(st))
            atEnd = true;
    }
    if (run.fatalStop) {
        closeProgram(st);
        return RunOutcome::Fatal;
    }

    if (!run.stopRequested)
        showRunProgress(st);
    st.manual.showToolMarker = false;
    spindleTo(st, 0);
    if (st.settings.homeAfterRun && !run.stopRequested) {
        showStatus(st, "Moving machine to home position.");
        homeAxes(st);
        yieldToInterface(st);
    }
    const bool completed = !run.stopRequested;
    showStatus(st, completed ? "Program ended." : "");
    closeProgram(st);

    if (!run.quitRequested) {
        if (completed) {
            st.ui.message("Program execution completed.", Buttons::Ok, Icon::Information);
            run.currentLine.clear();
            for (int i = 0; i < 3; ++i)
                showProgramLine(st, run.currentLine);
        } else if (!run.passwordRefused) {
            st.ui.message("Program execution aborted.", Buttons::Ok, Icon::Information);
        }
    }
    applyProgramSettings(st, LoadMode::AfterRun);
    // Between runs originOffset holds no tool offset.
    if (st.modal.currentTool != 0) {
        const auto& off = st.settings.toolOffsets[static_cast<size_t>(st.modal.currentTool)];
        st.pos.originOffset[AxisX] -= off.x;
        st.pos.originOffset[AxisZ] -= off.z;
    }
    if (run.quitRequested) {
        run.quitRequested = false;
        run.stopRequested = true;
    }
    return completed ? RunOutcome::Completed : RunOutcome::Aborted;
}

} // namespace quorlan
