#include "nc/machine.h"

#include <array>

#include "config/settings.h"
#include "core/station.h"
#include "manual/speed_bars.h"
#include "nc/block_reader.h"
#include "nc/interpreter.h"
#include "nc/program_display.h"
#include "nc/threading.h"
#include "nc/tool_change.h"
#include "preview/preview_drawing.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/spindle.h"

namespace quorlan {

namespace {

bool programSpindle(const Station& st) { return spindleModeOf(st.settings) == SpindleMode::Program; }

double programPosition(Station& st, int axis)
{
    return commandedPosition(st, axis) - st.pos.originOffset[static_cast<size_t>(axis)];
}

} // namespace

// In up to two legs through the feed move at the rapid speed. A move that lowers X moves X
// first, one that raises or keeps it moves Z first, so the tool leaves and nears the work along
// the safe side.
void ServoMachine::traverse(Station& st, Word x, Word z)
{
    auto& target = st.pos.targetPosition;
    const bool abs = st.modal.absoluteMode;
    if (!x || !z) {
        applyAxisWord(st, AxisX, x);
        applyAxisWord(st, AxisZ, z);
        if (x || z)
            rapidFeedMove(st);
        return;
    }
    std::array<double, 3> to{};
    to[AxisX] = abs ? *x : target[AxisX] + *x;
    to[AxisZ] = abs ? *z : target[AxisZ] + *z;
    // Two legs: X first when it moves the tool out, else Z first.
    const int first = to[AxisX] < st.pos.startPosition[AxisX] ? AxisX : AxisZ;
    const int second = first == AxisX ? AxisZ : AxisX;
    target[first] = to[first];
    if (abs)
        target[second] = programPosition(st, second);
    rapidFeedMove(st);
    target[second] = to[second];
    rapidFeedMove(st);
}

void ServoMachine::feed(Station& st) { feedMove(st); }

void ServoMachine::arc(Station& st, ArcTurn turn, bool possible)
{
    if (possible)
        arcFeedMove(st, turn);
    waitSeconds(st, 0.1);
    // The closing straight move ends the block exactly at its end point.
    if (!st.run.stopRequested)
        feedMove(st);
}

void ServoMachine::drillingCycle(Station& st, int g, double retract)
{
    drillingMoves(st, g, retract);
}

void ServoMachine::threadCycle(Station& st, const ThreadPlan& plan)
{
    makeThreadPasses(st, plan, true);
}

void ServoMachine::threadCannotBeCut(Station& st, const ThreadProblem& problem)
{
    stopAtThread(st, problem);
}

void ServoMachine::dwell(Station& st) { dwellWait(st); }

void ServoMachine::spindleWord(Station& st, Word rpm)
{
    if (!rpm || !programSpindle(st))
        return;
    double v = *rpm;
    setSpindleRpm(st, v, false);
    st.manual.selectedRpm = v;
    showSelectedRpm(st);
}

void ServoMachine::feedSpindleWord(Station& st, Word rpm)
{
    if (!rpm)
        return;
    // The speed comes back clamped when it ran the spindle.
    double v = *rpm;
    if (programSpindle(st))
        setSpindleRpm(st, v, false);
    st.manual.selectedRpm = v;
    showSelectedRpm(st);
}

void ServoMachine::arcSpindleWord(Station& st, Word rpm)
{
    if (!rpm || !programSpindle(st))
        return;
    double v = *rpm;
    setSpindleRpm(st, v, false);
}

void ServoMachine::spindleStart(Station& st, Word rpm)
{
    if (!programSpindle(st))
        return;
    if (rpm)
        st.manual.selectedRpm = *rpm;
    setSpindleRpm(st, st.manual.selectedRpm, false);
    showSelectedRpm(st);
}

void ServoMachine::spindleStop(Station& st)
{
    if (!programSpindle(st))
        return;
    double stop = 0;
    setSpindleRpm(st, stop, false);
}

void ServoMachine::coolant(Station& st, bool on) { orderCoolant(st, on); }

void ServoMachine::toolChange(Station& st, Word tool) { changeTool(st, tool); }

void ServoMachine::optionalStop(Station& st, const std::string& code)
{
    st.ui.processEvents();
    if (st.settings.pauseMode) {
        st.run.pauseRequested = true;
        st.run.pauseReason = "Paused by " + code + ".";
    }
}

void ServoMachine::blockFault(Station& st, const std::string& what) { reportBlockFault(st, what); }

// Rapid moves cut nothing: the preview draws them only line by line.
void PreviewMachine::traverse(Station& st, Word x, Word z)
{
    applyAxisWord(st, AxisX, x);
    applyAxisWord(st, AxisZ, z);
    if (st.manual.previewStepMode)
        previewStraight(st, 10);
}

void PreviewMachine::feed(Station& st) { previewStraight(st); }

// The drawn arc ends the block where its drawing ended.
void PreviewMachine::arc(Station& st, ArcTurn turn, bool possible)
{
    if (possible)
        previewArc(st, turn);
}

void PreviewMachine::threadCycle(Station& st, const ThreadPlan& plan)
{
    makeThreadPasses(st, plan, false);
}

// The speed is selected, the spindle left alone.
void PreviewMachine::feedSpindleWord(Station& st, Word rpm)
{
    if (!rpm || !programSpindle(st))
        return;
    st.manual.selectedRpm = *rpm;
    showSelectedRpm(st);
}

void TraceMachine::record(const Station& st, MotionKind kind)
{
    MotionRecord r;
    r.line = st.run.lineNumber;
    r.kind = kind;
    for (size_t a = 0; a < 3; ++a)
        r.end[a] = st.pos.targetPosition[a];
    motions.push_back(r);
}

void TraceMachine::traverse(Station& st, Word x, Word z)
{
    applyAxisWord(st, AxisX, x);
    applyAxisWord(st, AxisZ, z);
    if (x || z)
        record(st, MotionKind::Rapid);
}

void TraceMachine::feed(Station& st) { record(st, MotionKind::Feed); }

void TraceMachine::arc(Station& st, ArcTurn, bool) { record(st, MotionKind::Arc); }

void TraceMachine::threadCannotBeCut(Station& st, const ThreadProblem& problem)
{
    findings.push_back(threadFinding(st.run.lineNumber, problem));
}

// Once a line, as the run tells it.
void TraceMachine::blockFault(Station& st, const std::string& what)
{
    if (st.run.lineReported == st.run.lineNumber)
        return;
    st.run.lineReported = st.run.lineNumber;
    PreflightFinding f;
    f.kind = PreflightFinding::Kind::Block;
    f.line = st.run.lineNumber;
    f.text = what;
    findings.push_back(std::move(f));
}

} // namespace quorlan
