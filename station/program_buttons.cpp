#include "station/program_buttons.h"

#include "config/settings.h"
#include "core/station.h"
#include "manual/jog.h"
#include "manual/keyboard.h"
#include "nc/preview_mode.h"
#include "nc/program_display.h"
#include "nc/run_control.h"
#include "preview/preview_drawing.h"
#include "servo/registers.h"
#include "station/run_log.h"
#include "station/setup.h"
#include "station/startup.h"

namespace quorlan {

namespace {

bool busy(const Station& st) { return st.run.running || st.manual.previewing; }

// Preview mode gives three of the buttons its own requests, and the others nothing.
void previewPress(Station& st, int number)
{
    PreviewState& p = st.preview;
    switch (number) {
    case 2: p.previewStepRequested = true; break;
    case 3: p.previewRedrawRequested = true; break;
    case 5: p.previewCloseRequested = true; break;
    default: break;
    }
}

void setupOrPause(Station& st, const std::string& caption)
{
    if (caption == "&Pause") {
        showStatus(st, "Program will pause after current motion completes.");
        st.run.pauseRequested = true;
    } else if (caption == "Set&up" || caption == "&Configure Defaults") {
        // Between runs, or at the clearance position of a paused run.
        if (!st.run.running || st.run.atClearance)
            openSetup(st);
    }
}

void editOrStep(Station& st, const std::string& caption)
{
    if (caption == "&1 Step") {
        // While the program executes, a step means "pause after this line"; a request left
        // waiting would only make the next pause let one more line through.
        if (st.ui.programButtonCaption(1) == "&Pause" && st.ui.programButtonEnabled(1)) {
            showStatus(st, "Program will pause after current motion completes.");
            st.run.pauseRequested = true;
        } else {
            st.run.stepRequested = true;
        }
    } else if (caption == "&Edit") {
        if (!busy(st))
            st.ui.showEditor();
    }
}

void startOrResume(Station& st, const std::string& caption)
{
    if (caption == "&Start") {
        if (!busy(st) && settingsReadable(st))
            startProgram(st);
    } else if (caption == "&Resume") {
        st.run.pauseRequested = false;
    }
}

void previewReturnReset(Station& st, const std::string& caption)
{
    if (caption == "Pre&view") {
        if (!busy(st))
            previewMode(st);
    } else if (caption == "Retur&n") {
        st.run.returnRequested = true;
    } else if (caption == "Rese&t") {
        if (st.ui.message("Rewind the program to the beginning?", Buttons::OkCancel,
                          Icon::Question) != AnswerOk)
            return;
        st.cycle.run.endRequest = RunEndRequest::Reset;
        st.run.stopRequested = true;
        st.run.pauseRequested = false;
        st.run.stepRequested = false;
        applyProgramSettings(st, LoadMode::Full);
    }
}

void quitOrHalt(Station& st, const std::string& caption)
{
    if (caption == "&Halt") {
        st.cycle.run.endRequest = RunEndRequest::Halt;
        haltRun(st);
    } else if (caption == "&Quit") {
        if (st.ui.programButtonCaption(3) == "&Resume") {
            if (st.ui.message("Quit execution of toolpath?", Buttons::OkCancel, Icon::Question) ==
                AnswerOk) {
                st.cycle.run.endRequest = RunEndRequest::Quit;
                st.run.stopRequested = true;
                st.run.quitRequested = true;
            }
        } else {
            closeStation(st);
        }
    }
}

} // namespace

void programButton_Click(Station& st, int number)
{
    if (number < 1 || number > 5 || !st.ui.programButtonEnabled(number))
        return;
    if (st.manual.previewing) {
        previewPress(st, number);
        return;
    }
    const std::string caption = st.ui.programButtonCaption(number);
    // With no program loaded, button 1 opens the defaults' setup whatever it reads.
    if (number == 1 && st.settings.programBasePath.empty()) {
        if (!busy(st))
            openSetup(st);
        return;
    }
    switch (number) {
    case 1: setupOrPause(st, caption); break;
    case 2: editOrStep(st, caption); break;
    case 3: startOrResume(st, caption); break;
    case 4: previewReturnReset(st, caption); break;
    case 5: quitOrHalt(st, caption); break;
    default: break;
    }
}

void startProgram(Station& st)
{
    st.ui.clearPreview();
    setPreviewScale(st);
    drawStock(st, -25);
    beginRunLog(st);
    const RunOutcome outcome = runProgram(st, st.manual.programPath);
    endRunLog(st, outcome);
    st.run.stopRequested = false;
}

bool fileButtonAllowed(const Station& st) { return !busy(st); }

bool spindleButtonsAllowed(const Station& st)
{
    // The spindle is the operator's wherever manual control is: between runs and at the
    // clearance position, not in preview mode nor while a jog or the program runs.
    return manualControlAllowed(st);
}

void closeDuringOperation(Station& st)
{
    closeRunLog(st);
    st.run.stopRequested = true;
    restoreDemoMode(st);
    stopMotionsAbruptly(st);
    shutdownStation(st);
}

} // namespace quorlan
