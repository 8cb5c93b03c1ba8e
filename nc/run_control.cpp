#include "nc/run_control.h"

#include "config/password.h"
#include "config/settings.h"
#include "core/station.h"
#include "manual/jog.h"
#include "nc/block_reader.h"
#include "nc/path_motion.h"
#include "nc/preflight.h"
#include "nc/program_display.h"
#include "nc/restart.h"
#include "nc/thread_hold.h"
#include "nc/tool_change.h"
#include "servo/faults.h"
#include "servo/homing.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/spindle.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace quorlan {

namespace {

// Time the pause wait rests between two passes of window events.
constexpr double kPauseRest = 0.005;

void spindleTo(Station& st, double rpm)
{
    setSpindleRpm(st, rpm, false);
}

// The speed the spindle turns at now (rpm), 0 when it is off or nothing can tell.
double runningRpm(Station& st)
{
    const AxisSettings& spindle = st.axes[AxisSpindle];
    if (st.servo.demoMode || !(st.servo.controlImage & kOutSpindle) || spindle.scale == 0 ||
        spindle.velocityFactor == 0)
        return 0;
    return std::round(std::fabs(60.0 * readDesiredVelocity(st, AxisSpindle) /
                                spindle.velocityFactor));
}

// Paused at the clearance position until Resume, Reset or Quit: the excursion out from the saved
// point and, on Resume, back to it.
void goToClearance(Station& st, std::array<double, 3>& saved)
{
    RunState& run = st.run;
    auto& target = st.pos.targetPosition;
    enterPhase(st, Phase::ToClearance);
    showStatus(st, "Moving to clearance position.");
    showJogPanel(st);
    saved = {target[AxisX], target[AxisY], target[AxisZ]};
    // No move yet in this run: no known clearance, so nothing moves.
    if (st.pos.highestX) {
        target[AxisZ] = 0;
        target[AxisX] = *st.pos.highestX;
        rapidMove(st);
        target[AxisZ] = 0;
        feedMove(st);
    }
    letEventsIn(st);
    showStatus(st, "At clearance position.");
    enterPhase(st, Phase::AtClearance);
    run.atClearance = true;
    run.returnRequested = false;
}

} // namespace

void pauseProtocol(Station& st)
{
    RunState& run = st.run;
    auto& target = st.pos.targetPosition;
    st.ui.beep();
    // With Spindle Mode 0 the spindle is the operator's: the speed it ran at is the one to
    // restart, or the next cut would meet a standing part.
    const double pausedRpm = runningRpm(st);
    // The coolant stops with the spindle; Resume puts back what the program had ordered.
    switchCoolant(st, false);
    spindleTo(st, 0);
    std::array<double, 3> saved{};
    for (;;) {
        hideJogPanel(st);
        bool returned = false;
        enterPhase(st, Phase::Paused);
        showStatus(st, pausedStatus(st));
        // The paused text stays; a pause the program asked for says after it which line did.
        std::optional<WaitReason> told;
        if (!run.pauseReason.empty())
            told.emplace(st, [&run] { return run.pauseReason; });
        while (!run.stepRequested && !operationStop(st).requested() && run.pauseRequested) {
            letEventsIn(st);
            if (run.returnRequested && !returned) {
                told.reset();
                goToClearance(st, saved);
                returned = true;
            }
            if (told)
                told->look();
            run.returnRequested = false;
            st.clock.rest(kPauseRest);
        }
        run.atClearance = false;
        told.reset();
        if (!operationStop(st).requested())
            letEventsIn(st);
        if (!(returned && !run.pauseRequested && !operationStop(st).requested()))
            break;
        // Resume at the clearance position: back to the saved point, and pause there again.
        enterPhase(st, Phase::Returning);
        showStatus(st, "Returning to position.");
        target[AxisX] = saved[0];
        target[AxisY] = saved[1];
        target[AxisZ] = saved[2];
        rapidMove(st);
        target[AxisZ] = saved[2];
        feedMove(st);
        run.pauseRequested = true;
    }
    run.pauseReason.clear();
    if (!run.pauseRequested)
        showStatus(st, "Program is executing.");
    if (operationStop(st).requested())
        showStatus(st, "");
    enterPhase(st, Phase::Resumed);
    if (run.stepRequested) {
        showStatus(st, "Executing one step.");
        run.stepRequested = false;
        enterPhase(st, Phase::Stepping);
    }
    if (!operationStop(st).requested()) {
        if (const auto cycleRpm = cycleRestartRpm(st))
            spindleTo(st, *cycleRpm);
        else if (spindleModeOf(st.settings) != SpindleMode::Operator)
            spindleTo(st, st.manual.selectedRpm);
        else if (pausedRpm > 0)
            spindleTo(st, pausedRpm);
    }
    // Before the next move, also after a fault's re-enable, which switched every output off.
    if (!operationStop(st).requested() && st.servo.coolantOrdered)
        switchCoolant(st, true);
}

namespace {

// The run is on the stack: no program load may start inside it.
class RunningScope {
public:
    explicit RunningScope(Station& st) : st_(st), fileEnabled_(st.ui.fileButtonEnabled())
    {
        st_.run.running = true;
        st_.ui.setFileButtonEnabled(false);
    }
    ~RunningScope()
    {
        st_.run.running = false;
        st_.run.atClearance = false;
        st_.ui.setFileButtonEnabled(fileEnabled_);
    }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    Station& st_;
    bool fileEnabled_;
};

// The password, the Executing captions, the program opened and read through. A refusal, a file
// that cannot be opened or a read-through cancelled stops the run.
void admitRun(Station& st, const std::filesystem::path& program)
{
    RunState& run = st.run;
    st.modal.currentTool = 0;
    run.lastEnding = RunEnding::None;
    run.passwordRefused = false;
    if (!checkPassword(st))
        operationStop(st).request();
    enterPhase(st, Phase::Executing);
    run.pauseRequested = run.stepRequested = run.returnRequested = false;

    closeProgram(st);
    if (!operationStop(st).requested() && !openRunProgram(st, program)) {
        // The file went away after it was chosen: the run ends as stopped.
        st.ui.message("The program file " + program.string() + " cannot be opened.", Buttons::Ok,
                      Icon::Warning);
        operationStop(st).request();
    }
    // The program is read through before anything moves or the spindle turns.
    run.startCancelled = false;
    if (!operationStop(st).requested() && !confirmPreflight(st)) {
        run.startCancelled = true;
        operationStop(st).request();
    }
    run.lineReported = 0;
    run.lineDone = 0;
}

// The spindle at the selected speed, unless Spindle Mode leaves it to the program or the operator.
void startSpindleForRun(Station& st)
{
    // No spindle for a run that will execute nothing.
    const bool linesToRun = !operationStop(st).requested() && !programAtEnd(st);
    if (spindleModeOf(st.settings) == SpindleMode::Run && linesToRun)
        spindleTo(st, st.manual.selectedRpm);
}

// Nothing of an earlier run carries over: no modal motion, no highest point, no cycle retract.
void clearRunState(Station& st)
{
    hideJogPanel(st);
    st.modal.motionCode.clear();
    letEventsIn(st);
    st.pos.highestX.reset();
    st.pos.highestZ.reset();
    st.modal.cycleRetract.reset();
    showStatus(st, "Program is executing.");
}

// Home before the run when the settings ask for it; the program starts where the tool is.
void goToStart(Station& st)
{
    if (st.settings.homeBeforeRun && !operationStop(st).requested()) {
        showStatus(st, "Moving machine to home position.");
        if (!homeAxes(st))
            operationStop(st).request();
    }
    for (int axis : {AxisX, AxisY, AxisZ}) {
        const auto a = static_cast<size_t>(axis);
        st.pos.targetPosition[a] = commandedPosition(st, axis) - st.pos.originOffset[a];
        st.pos.startPosition[a] = st.pos.targetPosition[a];
    }
    showStatus(st, "Program is executing.");
}

// Line after line to the end of the program or a stop; a pause is served between two lines.
void executeLines(Station& st, bool atEnd)
{
    RunState& run = st.run;
    while (!operationStop(st).requested() && !atEnd) {
        if (run.pauseRequested)
            pauseProtocol(st);
        if (!operationStop(st).requested())
            executeNextLine(st);
        if (!operationStop(st).requested())
            noteLineDone(st);
        if (!operationStop(st).requested() && programAtEnd(st))
            atEnd = true;
    }
}

// Whatever ended the run (its end, Halt, Quit, Reset, a fault, a refused start), nothing it
// switched on stays on: the coolant off, the spindle stopped and its shield lock released once it
// stands. The servo power stays as the ending left it.
void switchOffAfterRun(Station& st)
{
    orderCoolant(st, false);
    spindleTo(st, 0);
}

// The outputs off, home after the run when the settings ask for it, the program closed. True when
// the run completed.
bool endRun(Station& st)
{
    if (!operationStop(st).requested())
        showRunProgress(st);
    st.manual.showToolMarker = false;
    switchOffAfterRun(st);
    if (st.settings.homeAfterRun && !operationStop(st).requested()) {
        showStatus(st, "Moving machine to home position.");
        // The program completed; a homing that fails after it is told there.
        static_cast<void>(homeAxes(st));
        letEventsIn(st);
    }
    const bool completed = !operationStop(st).requested();
    const bool refused = st.run.passwordRefused || st.run.startCancelled;
    st.run.lastEnding = completed ? RunEnding::Completed : refused ? RunEnding::None : RunEnding::Stopped;
    showStatus(st, completed ? "Program ended." : "");
    closeProgram(st);
    return completed;
}

// The run's end shown, and told unless the operator quit, refused the password or
// cancelled at the read-through.
void tellRunOutcome(Station& st, bool completed)
{
    RunState& run = st.run;
    const std::string note = std::exchange(run.abortNote, {});
    enterPhase(st, Phase::RunEnded);
    if (run.quitRequested)
        return;
    if (completed) {
        st.ui.message("Program execution completed.", Buttons::Ok, Icon::Information);
        run.currentLine.clear();
        for (int i = 0; i < 3; ++i)
            showProgramLine(st, run.currentLine);
    } else if (!run.passwordRefused && !run.startCancelled) {
        st.ui.message("Program execution aborted." + (note.empty() ? "" : "\r\n" + note),
                      Buttons::Ok, Icon::Information);
    }
}

// The settings as a load after a run leaves them, no tool offset, and manual control back.
void restoreAfterRun(Station& st)
{
    RunState& run = st.run;
    applyProgramSettings(st, LoadMode::AfterRun);
    // Between runs originOffset holds no tool offset.
    takeOutToolOffset(st);
    if (run.quitRequested) {
        run.quitRequested = false;
        operationStop(st).request();
        closeProgramFile(st.preview.file);
    }
    showJogPanel(st);
}

} // namespace

bool homeAxes(Station& st)
{
    const Settings& s = st.settings;
    const int first = s.homeXFirst ? AxisX : AxisZ;
    const int last = s.homeXFirst ? AxisZ : AxisX;
    for (int axis : {first, static_cast<int>(AxisY), last}) {
        if (!homeAxis(st, axis, s.homeAccel, s.homeSpeed / 60,
                      st.axes[static_cast<size_t>(axis)].homeBackoff))
            return false;
    }
    return true;
}

void hideJogPanel(Station& st)
{
    setJogPanelEnabled(st, false);
    st.ui.hideJogPanel();
}

void showJogPanel(Station& st)
{
    st.ui.showJogPanel();
    setJogPanelEnabled(st, true);
}

void stopMotionsAbruptly(Station& st)
{
    haltSpindleChip(st);
    stopTravelAxes(st);
}

void haltRun(Station& st)
{
    haltSpindleChip(st);
    switchCoolant(st, false);
    operationStop(st).request();
    noteHaltInGroove(st);
    enterPhase(st, Phase::Halting);
    showStatus(st, "Stopping motions.  Wait.");
    stopTravelAxes(st);
    {
        // The spindle's run-down is waited for in full: Halt's own waits have a token of their
        // own, which the run's stop does not cut short.
        OperationScope halting(st, Operation::Halt);
        stopSpindleQuietly(st);
    }
    operationStop(st).request();
    showStatus(st, "");
    enterPhase(st, Phase::Halted);
}

RunOutcome runProgram(Station& st, const std::filesystem::path& program, int fromLine)
{
    OperationScope op(st, Operation::Run);
    if (ensureControllerEnabled(st) != ControllerCheck::Enabled)
        return RunOutcome::NotStarted;
    RunningScope running(st);

    admitRun(st, program);
    startSpindleForRun(st);
    clearRunState(st);
    const bool atEnd = programAtEnd(st);
    goToStart(st);
    if (fromLine > 1 && !operationStop(st).requested() && !atEnd && !approachLine(st, fromLine))
        operationStop(st).request();
    executeLines(st, atEnd);
    const bool completed = endRun(st);
    st.run.runsCompleted += completed;
    tellRunOutcome(st, completed);
    restoreAfterRun(st);
    return completed ? RunOutcome::Completed : RunOutcome::Aborted;
}

} // namespace quorlan
