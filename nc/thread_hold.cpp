/*
 * Reads the run's record of the cycle pass under way, which is present only while a cycle of the
 * run lasts. From it, pass ends are reported to onPass and may enter the pause. The pause's status
 * line, the spindle speed on Resume and the note after a Halt are also built from it.
 */
#include "nc/thread_hold.h"

#include "core/station.h"
#include "nc/run_control.h"

namespace quorlan {

void holdAfterPass(Station& st)
{
    RunState& run = st.run;
    if (!run.cyclePass)
        return;
    // Copied before the callback, so onPass receives a value that later changes to run.cyclePass
    // do not alter.
    const CyclePass pass = *run.cyclePass;
    if (run.onPass)
        run.onPass(pass);
    if (run.pauseRequested && !operationStop(st).requested() && pass.pass < pass.of)
        pauseProtocol(st);
}

std::string pausedStatus(const Station& st)
{
    const std::string choices = "  [Resume] to continue,  [Return] to jog.";
    const std::optional<CyclePass>& pass = st.run.cyclePass;
    if (!pass)
        return "Program is paused." + choices;
    return "Paused after pass " + std::to_string(pass->pass) + " of " + std::to_string(pass->of) +
           "." + choices;
}

std::optional<double> cycleRestartRpm(const Station& st)
{
    const std::optional<CyclePass>& pass = st.run.cyclePass;
    // An rpm of 0 gives nullopt, so pauseProtocol falls back to Spindle Mode to choose the restart
    // speed.
    if (pass && pass->rpm > 0)
        return pass->rpm;
    return std::nullopt;
}

void noteHaltInGroove(Station& st)
{
    const std::optional<CyclePass>& pass = st.run.cyclePass;
    if (!pass || !pass->inGroove)
        return;
    st.run.abortNote = "Halted in pass " + std::to_string(pass->pass) + " of " +
                       std::to_string(pass->of) + " of the thread on line " +
                       std::to_string(st.run.lineNumber) +
                       ": the tool stopped in the groove while the spindle ran down, so the "
                       "thread is likely spoiled. Check it before cutting it again.";
}

} // namespace quorlan
