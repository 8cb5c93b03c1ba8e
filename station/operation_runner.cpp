#include "station/operation_runner.h"

#include "core/station.h"
#include "manual/jog.h"
#include "nc/preview_mode.h"
#include "nc/run_control.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "station/key_map.h"
#include "station/run_journal.h"
#include "station/run_log.h"
#include "station/startup.h"

namespace quorlan {

bool runnerAdmits(const Station& st, Operation what)
{
    // A display pass runs timers and notifiers, never the start of an operation.
    if (currentPhase(st) == Phase::Closing || displayPassOnStack(st))
        return false;
    const bool runOrPreview = st.run.running || currentPhase(st) == Phase::Previewing ||
                              operationOnStack(st, Operation::Run) ||
                              operationOnStack(st, Operation::Preview);
    switch (what) {
    case Operation::Run:
    case Operation::Preview:
    case Operation::Load:
    case Operation::Editor: return !runOrPreview;
    // Manual control: where the jog panel is the operator's (between runs, at the clearance
    // position), not while Home or Zero is held for all axes.
    case Operation::Jog: return manualControlAllowed(st) && !operationOnStack(st, Operation::Jog);
    case Operation::HomeZeroGoto:
    case Operation::Spindle:
    case Operation::ServiceTest: return manualControlAllowed(st);
    default: return true;
    }
}

bool escPress(Station& st)
{
    if (st.ops.depth == 0)
        return false;
    for (auto it = st.ops.stack.rbegin(); it != st.ops.stack.rend(); ++it) {
        if (it->what != Operation::Jog && it->what != Operation::HomeZeroGoto &&
            it->what != Operation::ServiceTest)
            continue;
        it->stop.request();
        // A jog and a service test stop their motion at their next look at the token; a home
        // or goto move is the operator's to stop here, as Halt stops a run's.
        if (it->what == Operation::HomeZeroGoto)
            for (int axis : {AxisZ, AxisX})
                if (st.axes[static_cast<size_t>(axis)].scale != 0)
                    stopAxis(st, axis, 0);
        return true;
    }
    return false;
}

void pausePress(Station& st)
{
    // A pause belongs to a run: it is taken after the current motion.
    if (!operationOnStack(st, Operation::Run))
        return;
    showStatus(st, "Program will pause after current motion completes.");
    st.run.pauseRequested = true;
}

void quitPress(Station& st, bool endsPausedRun)
{
    // Anywhere but a run standing paused, Quit closes the station, on top of an operation too.
    if (!endsPausedRun) {
        closeStation(st);
        return;
    }
    if (st.ui.message("Quit execution of toolpath?", Buttons::OkCancel, Icon::Question) == AnswerOk) {
        st.cycle.run.endRequest = RunEndRequest::Quit;
        operationStop(st).request();
        st.run.quitRequested = true;
    }
}

bool closeLandsOnOperation(const Station& st)
{
    return insideOperation(st) || st.run.running || currentPhase(st) == Phase::Previewing;
}

void stopForClose(Station& st)
{
    closeRunLog(st);
    closeRunJournal(st);
    stopEveryOperation(st);
    restoreDemoMode(st);
    stopMotionsAbruptly(st);
}

bool closeOnTopOfOperation(Station& st, std::function<void()> endProcess)
{
    enterPhase(st, Phase::Closing);
    stopForClose(st);
    auto finish = [&st, endProcess = std::move(endProcess)] {
        shutdownStation(st);
        endProcess();
    };
    if (st.ops.depth == 0) {
        finish();
        return false;
    }
    st.ops.afterClose = std::move(finish);
    return true;
}

} // namespace quorlan
