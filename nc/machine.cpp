/*
 * Implements the three machines that executeBlock can be handed. ServoMachine turns each request
 * into servo moves, spindle, coolant and tool-change calls. PreviewMachine inherits it, draws
 * straight moves and arcs instead of making them, drops M codes, and reuses the servo drilling
 * cycle and dwell unless the preview draws at once. TraceMachine moves nothing: it follows
 * targetPosition, records each commanded motion, widens the swept machine-coordinate spans and
 * collects findings. Each method reads and writes the Station it is passed, above all
 * pos.targetPosition, startPosition and originOffset.
 */
#include "nc/machine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "config/settings.h"
#include "core/station.h"
#include "manual/speed_bars.h"
#include "nc/block_reader.h"
#include "nc/interpreter.h"
#include "nc/program_display.h"
#include "nc/thread_hold.h"
#include "nc/threading.h"
#include "nc/tool_change.h"
#include "preview/preview_drawing.h"
#include "servo/arc.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/spindle.h"

namespace quorlan {

namespace {

bool programSpindle(const Station& st) { return spindleModeOf(st.settings) == SpindleMode::Program; }

double programPosition(Station& st, int axis)
{
    // Machine position minus the origin offset gives program coordinates: commanded 12.0 with
    // offset 2.0 gives 10.0.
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
    // With either word absent one leg is enough; no move is made when both are absent.
    if (!x || !z) {
        applyAxisWord(st, AxisX, x);
        applyAxisWord(st, AxisZ, z);
        if (x || z)
            rapidFeedMove(st);
        return;
    }
    std::array<double, 3> to{};
    // Incremental words are added to the previous target: target X 10 and X-2 give 8.
    to[AxisX] = abs ? *x : target[AxisX] + *x;
    to[AxisZ] = abs ? *z : target[AxisZ] + *z;
    // Two legs: X first when it moves the tool out, else Z first.
    const int first = to[AxisX] < st.pos.startPosition[AxisX] ? AxisX : AxisZ;
    const int second = first == AxisX ? AxisZ : AxisX;
    target[first] = to[first];
    // In absolute mode the second axis is held where it stands for the first leg; in incremental
    // mode it keeps its previous target.
    if (abs)
        target[second] = programPosition(st, second);
    rapidFeedMove(st);
    // Uses the value computed before the first leg changed the target, so an incremental word is
    // added only once.
    target[second] = to[second];
    rapidFeedMove(st);
}

void ServoMachine::feed(Station& st) { feedMove(st); }

void ServoMachine::arc(Station& st, ArcTurn turn, bool possible)
{
    if (possible)
        arcFeedMove(st, turn);
    // The pause follows every arc, even one without a centre.
    waitSeconds(st, 0.1);
    // The closing straight move ends the block exactly at its end point.
    if (!operationStop(st).requested())
        feedMove(st);
}

void ServoMachine::drillingCycle(Station& st, int g, double retract)
{
    drillingMoves(st, g, retract);
}

void ServoMachine::threadCycle(Station& st, const ThreadPlan& plan)
{
    makeThreadPasses(st, plan, *this, true);
}

void ServoMachine::threadCannotBeCut(Station& st, const ThreadProblem& problem)
{
    stopAtThread(st, problem);
}

void ServoMachine::betweenPasses(Station& st) { holdAfterPass(st); }

void ServoMachine::dwell(Station& st) { dwellWait(st); }

void ServoMachine::spindleWord(Station& st, Word rpm)
{
    // An absent S word, or a spindle not under program control, leaves both the spindle and the
    // selected speed unchanged.
    if (!rpm || !programSpindle(st))
        return;
    double v = *rpm;
    // v is stored only after the call, so a clamped value is what gets selected and shown.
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
    // Unlike spindleWord, the speed is selected and shown even when the spindle is not under
    // program control.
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
    // Without an S word the spindle starts at the last selected speed.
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
    // Events run first, so an M00 or M01 is seen by the window even when pause mode is off. With
    // code "M01" the reason reads "Paused by M01.".
    letEventsIn(st);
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
    makeThreadPasses(st, plan, *this, false);
}

void PreviewMachine::drillingCycle(Station& st, int g, double retract)
{
    // Drawing at once, only Z is put back to the block's start; X and Y keep the block's target.
    if (st.preview.atOnce)
        st.pos.targetPosition[AxisZ] = st.pos.startPosition[AxisZ];
    else
        ServoMachine::drillingCycle(st, g, retract);
}

void PreviewMachine::dwell(Station& st)
{
    if (!st.preview.atOnce)
        ServoMachine::dwell(st);
}

// The speed is selected, the spindle left alone.
void PreviewMachine::feedSpindleWord(Station& st, Word rpm)
{
    // Unlike ServoMachine, setSpindleRpm is never called, so the speed is not clamped.
    if (!rpm || !programSpindle(st))
        return;
    st.manual.selectedRpm = *rpm;
    showSelectedRpm(st);
}

double Machine::standsAt(Station& st, int axis) { return commandedPosition(st, axis); }

void TraceMachine::sweep(const Station& st, int axis, double at)
{
    const auto a = static_cast<size_t>(axis);
    Span& span = swept[a];
    // At 5 with an offset of 100 the span takes 105. A new Span starts with low above high, so its
    // first sweep sets both ends.
    const double m = at + st.pos.originOffset[a];
    span.low = std::min(span.low, m);
    span.high = std::max(span.high, m);
}

void TraceMachine::record(const Station& st, MotionKind kind)
{
    // The end point is swept in machine coordinates but recorded in program coordinates.
    for (int axis : {AxisX, AxisY, AxisZ})
        sweep(st, axis, st.pos.targetPosition[static_cast<size_t>(axis)]);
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
    // One Rapid record goes to the final point, though ServoMachine makes it in two legs.
    if (x || z)
        record(st, MotionKind::Rapid);
}

void TraceMachine::feed(Station& st) { record(st, MotionKind::Feed); }

// The arc as the interpolator makes it in the lathe's plane (in the others the axes without a
// motor make none), then the closing straight move to the end point.
void TraceMachine::arc(Station& st, ArcTurn turn, bool possible)
{
    const auto& sp = st.pos.startPosition;
    const auto& tp = st.pos.targetPosition;
    const ModalState& m = st.modal;
    // The same test arcFeedMove makes: without a motor on X or Z no arc is swept, only its end
    // point.
    const bool moves = st.axes[AxisX].scale != 0 && st.axes[AxisZ].scale != 0;
    if (possible && moves && m.plane == Plane::ZX) {
        const bool absIjk = st.settings.useAbsoluteIjk;
        // With absolute IJK the offsets are the centre itself; otherwise they are added to the
        // start: start Z 10 and K -5 give 5.
        const double cz = (absIjk ? 0 : sp[AxisZ]) + m.arcOffsetK;
        const double cx = (absIjk ? 0 : sp[AxisX]) + m.arcOffsetI;
        // A zero radius skips the extremes; record still sweeps the end point.
        if (std::hypot(sp[AxisZ] - cz, sp[AxisX] - cx) != 0) {
            // The direction sign follows arcPath: -1 clockwise, +1 counterclockwise.
            const ArcBox box = arcBox(sp[AxisZ], sp[AxisX], cz, cx, tp[AxisZ], tp[AxisX],
                                      turn == ArcTurn::Clockwise ? -1 : 1);
            for (double z : {box.low1, box.high1})
                sweep(st, AxisZ, z);
            for (double x : {box.low2, box.high2})
                sweep(st, AxisX, x);
        }
    }
    record(st, MotionKind::Arc);
}

void TraceMachine::drillingCycle(Station& st, int g, double retract)
{
    // The span is measured from the Z the block began at. The target is left alone, so the cycle
    // ends where it began, and Y is not swept.
    const ZSpan z = drillingSpan(st.modal, g, retract, st.pos.startPosition[AxisZ]);
    sweep(st, AxisX, st.pos.targetPosition[AxisX]);
    sweep(st, AxisZ, z.low);
    sweep(st, AxisZ, z.high);
}

void TraceMachine::threadCycle(Station& st, const ThreadPlan& plan)
{
    const ThreadSpan span = threadCycleSpan(plan);
    sweep(st, AxisX, span.lowX);
    sweep(st, AxisX, span.highX);
    sweep(st, AxisZ, span.lowZ);
    sweep(st, AxisZ, span.highZ);
}

void TraceMachine::toolChange(Station& st, Word tool)
{
    // Offsets go into originOffset only for a tool that toolOfTable accepts.
    const int t = toolChangedTo(st, tool);
    if (toolOfTable(t))
        putToolOffset(st, t);
}

double TraceMachine::standsAt(Station& st, int axis)
{
    const auto a = static_cast<size_t>(axis);
    // No servo is read: the machine stands where the last block sent it.
    return st.pos.targetPosition[a] + st.pos.originOffset[a];
}

void TraceMachine::threadCannotBeCut(Station& st, const ThreadProblem& problem)
{
    findings.push_back(threadFinding(st.run.lineNumber, problem));
}

// Once a line, as the run tells it.
void TraceMachine::blockFault(Station& st, const std::string& what)
{
    // A second fault on the same line is dropped, so each line yields at most one Block finding.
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
