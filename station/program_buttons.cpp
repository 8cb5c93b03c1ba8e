#include "station/program_buttons.h"

#include "config/settings.h"
#include "core/station.h"
#include "manual/jog.h"
#include "nc/preview_mode.h"
#include "nc/program_display.h"
#include "nc/run_control.h"
#include "preview/preview_drawing.h"
#include "servo/registers.h"
#include "station/key_map.h"
#include "station/operation_runner.h"
#include "station/phase_machine.h"
#include "station/run_journal.h"
#include "station/run_log.h"
#include "station/setup.h"
#include "station/startup.h"

namespace quorlan {

namespace {

void reset(Station& st)
{
    if (st.ui.message("Rewind the program to the beginning?", Buttons::OkCancel, Icon::Question) !=
        AnswerOk)
        return;
    st.cycle.run.endRequest = RunEndRequest::Reset;
    operationStop(st).request();
    st.run.pauseRequested = false;
    st.run.stepRequested = false;
    applyProgramSettings(st, LoadMode::Full);
}

// The row of a button in the current phase; one that leaves the button to the phase beneath
// gives that phase's row.
std::optional<PhaseRow> buttonRow(const Station& st, int number)
{
    auto row = phaseRow(currentPhase(st), number);
    if (row && row->press == Press::Beneath)
        row = phaseRow(st.phase.beneath, number);
    return row;
}

} // namespace

void programButton_Click(Station& st, int number)
{
    const auto row = buttonRow(st, number);
    if (!row)
        return;
    RunState& run = st.run;
    PreviewState& p = st.preview;
    switch (row->press) {
    case Press::OpenSetup:
        // Between runs, or at the clearance position of a paused run.
        if (!run.running || run.atClearance)
            openSetup(st);
        break;
    case Press::RequestPause: pausePress(st); break;
    // A request left waiting would only make the next pause let one more line through.
    case Press::Step: run.stepRequested = true; break;
    case Press::Edit:
        if (runnerAdmits(st, Operation::Editor)) {
            OperationScope op(st, Operation::Editor);
            st.ui.showEditor();
        }
        break;
    case Press::Start:
        if (runnerAdmits(st, Operation::Run) && settingsReadable(st))
            startProgram(st);
        break;
    case Press::Resume: run.pauseRequested = false; break;
    case Press::Preview:
        if (runnerAdmits(st, Operation::Preview))
            previewMode(st);
        break;
    case Press::Return: run.returnRequested = true; break;
    case Press::Reset: reset(st); break;
    case Press::Halt:
        st.cycle.run.endRequest = RunEndRequest::Halt;
        haltRun(st);
        break;
    case Press::QuitRun: quitPress(st, true); break;
    case Press::Close: quitPress(st, false); break;
    case Press::PreviewStep: p.previewStepRequested = true; break;
    case Press::PreviewRedraw: p.previewRedrawRequested = true; break;
    case Press::PreviewClose: p.previewCloseRequested = true; break;
    case Press::Beneath: break;
    }
}

bool previewAtOnce_Click(Station& st)
{
    const auto row = buttonRow(st, kPreviewButton);
    if (!row || row->press != Press::Preview)
        return false;
    if (runnerAdmits(st, Operation::Preview))
        previewMode(st, PreviewDrawing::AtOnce);
    return true;
}

void startProgram(Station& st, int fromLine)
{
    // Start's own token: what stopped the run is the run's, not the station's after it.
    OperationScope op(st, Operation::Run);
    st.ui.clearPreview();
    setPreviewScale(st);
    drawStock(st, -25);
    beginRunLog(st);
    st.cycle.run.firstLine = fromLine;
    beginRunJournal(st);
    const RunOutcome outcome = runProgram(st, st.program.path, fromLine);
    endRunJournal(st, outcome);
    endRunLog(st, outcome);
}

bool fileButtonAllowed(const Station& st) { return runnerAdmits(st, Operation::Load); }

bool spindleButtonsAllowed(const Station& st)
{
    // The spindle is the operator's wherever manual control is: between runs and at the
    // clearance position, not in preview mode nor while a jog or the program runs.
    return runnerAdmits(st, Operation::Spindle);
}

void closeDuringOperation(Station& st)
{
    stopForClose(st);
    shutdownStation(st);
}

} // namespace quorlan
