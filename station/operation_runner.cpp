#include "station/operation_runner.h"

#include "core/station.h"
#include "nc/preview_mode.h"
#include "nc/run_control.h"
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
    case Operation::Jog: return !operationOnStack(st, Operation::Jog);
    default: return true;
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
