#include "nc/interpreter.h"

#include "config/settings.h"
#include "core/numbers.h"
#include "core/station.h"
#include "manual/speed_bars.h"
#include "nc/block_reader.h"
#include "nc/path_motion.h"
#include "nc/program_display.h"
#include "nc/threading.h"
#include "nc/tool_change.h"
#include "nc/word.h"
#include "preview/preview_drawing.h"
#include "servo/arc.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/spindle.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace quorlan {

namespace {

std::string numberText(double v)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

// Sets the target of one axis from its word: the word itself in absolute mode, added to the
// target in incremental mode.
void applyAxisWord(Station& st, int axis, Word word)
{
    if (!word)
        return;
    double& t = st.pos.targetPosition[static_cast<size_t>(axis)];
    t = st.modal.absoluteMode ? *word : t + *word;
}

// F as feed: sets both cut and plunge speed unless the operator's speeds override the program.
bool feedFromWord(Station& st, Word f, double& speed)
{
    if (!f || st.settings.overrideSpd)
        return false;
    speed = clampSpeed(st.settings, *f);
    return true;
}

// The S word of a move; it comes back clamped when it ran the spindle.
void spindleFromWord(Station& st, Word& s)
{
    if (s && spindleModeOf(st.settings) == SpindleMode::Program)
        setSpindleRpm(st, *s, false);
}

double programPosition(Station& st, int axis)
{
    return commandedPosition(st, axis) - st.pos.originOffset[static_cast<size_t>(axis)];
}

// G00: at the rapid speed through the feed move, in up to two legs. A move that lowers X moves
// X first, one that raises or keeps it moves Z first, so the tool leaves and nears the work
// along the safe side.
void rapidPositioning(Station& st)
{
    Settings& s = st.settings;
    auto& target = st.pos.targetPosition;
    st.modal.motionCode = st.run.currentGWord;
    const Word x = takeWord(st, 'X');
    takeWord(st, 'Y');
    const Word z = takeWord(st, 'Z');
    const Word f = takeWord(st, 'F');
    markStart(st);
    if (f && !s.overrideSpd)
        s.rapidSpeed = clampSpeed(s, *f);
    const double cut = s.cutSpeed;
    const double plunge = s.plungeSpeed;
    s.cutSpeed = s.plungeSpeed = s.rapidSpeed;

    const bool abs = st.modal.absoluteMode;
    if (!linePolicy(st).moves) {
        // Rapid moves cut nothing: the preview draws them only line by line.
        applyAxisWord(st, AxisX, x);
        applyAxisWord(st, AxisZ, z);
        if (st.manual.previewStepMode)
            previewStraight(st, 10);
    } else if (!x || !z) {
        applyAxisWord(st, AxisX, x);
        applyAxisWord(st, AxisZ, z);
        if (x || z)
            rapidFeedMove(st);
    } else {
        const double newX = abs ? *x : target[AxisX] + *x;
        const double newZ = abs ? *z : target[AxisZ] + *z;
        if (newX < st.pos.startPosition[AxisX]) {
            target[AxisX] = newX;
            if (abs)
                target[AxisZ] = programPosition(st, AxisZ);
            rapidFeedMove(st);
            target[AxisZ] = newZ;
            rapidFeedMove(st);
        } else {
            target[AxisZ] = newZ;
            if (abs)
                target[AxisX] = programPosition(st, AxisX);
            rapidFeedMove(st);
            target[AxisX] = newX;
            rapidFeedMove(st);
        }
    }
    s.cutSpeed = cut;
    s.plungeSpeed = plunge;
}

void linearFeed(Station& st)
{
    Settings& s = st.settings;
    const LinePolicy& policy = linePolicy(st);
    if (!policy.moves)
        st.manual.showToolMarker = true;
    st.modal.motionCode = st.run.currentGWord;
    const Word x = takeWord(st, 'X');
    const Word y = takeWord(st, 'Y');
    const Word z = takeWord(st, 'Z');
    const Word f = takeWord(st, 'F');
    Word sp = takeWord(st, 'S');
    markStart(st);
    applyAxisWord(st, AxisX, x);
    applyAxisWord(st, AxisY, y);
    applyAxisWord(st, AxisZ, z);
    double speed = 0;
    if (feedFromWord(st, f, speed))
        s.cutSpeed = s.plungeSpeed = speed;
    showSpeedSetting(st, BarCutSpeed, s.cutSpeed);
    showSpeedSetting(st, BarPlungeSpeed, s.plungeSpeed);
    if (sp && (policy.spindleWords || spindleModeOf(s) == SpindleMode::Program)) {
        if (policy.spindleWords)
            spindleFromWord(st, sp);
        st.manual.selectedRpm = *sp;
        showSelectedRpm(st);
    }
    st.manual.showToolMarker = true;
    if (policy.moves)
        feedMove(st);
    else if (!policy.checksOnly)
        previewStraight(st);
}

// Replaces the plane's two arc offsets with the centre worked out from R, relative to the start
// point (or to the program origin when the machine reads I, J, K as absolute). False when no
// centre exists: R is 0 or shorter than half the chord.
bool arcCentreFromRadius(Station& st, ArcTurn turn, double r)
{
    const auto& sp = st.pos.startPosition;
    const auto& tp = st.pos.targetPosition;
    int pAxis = AxisX, qAxis = AxisZ; // ZX plane: first X, second Z
    double* pOffset = &st.modal.arcOffsetI;
    double* qOffset = &st.modal.arcOffsetK;
    double sigma = turn == ArcTurn::Clockwise ? 1 : -1;
    if (st.modal.plane == Plane::XY) {
        qAxis = AxisY;
        qOffset = &st.modal.arcOffsetJ;
        sigma = -sigma;
    } else if (st.modal.plane == Plane::YZ) {
        pAxis = AxisY;
        pOffset = &st.modal.arcOffsetJ;
        sigma = -sigma;
    }
    const double p0 = sp[static_cast<size_t>(pAxis)], q0 = sp[static_cast<size_t>(qAxis)];
    const double p1 = tp[static_cast<size_t>(pAxis)], q1 = tp[static_cast<size_t>(qAxis)];
    const double chord = std::hypot(p1 - p0, q1 - q0);
    if (r == 0)
        return false;
    // A half circle may come out a rounding error longer than the diameter.
    double ratio = chord / (2 * r);
    if (std::fabs(ratio) > 1 + 1e-9)
        return false;
    ratio = std::clamp(ratio, -1.0, 1.0);
    const double alpha = angleOf(q1 - q0, p1 - p0);
    const double theta = alpha + sigma * (kPi / 2) * (r > 0 ? 1 : -1);
    const double h = std::fabs(r) * std::sin(arcCosine(ratio));
    *pOffset = h * std::cos(theta) + ((p0 + p1) / 2 - p0);
    *qOffset = h * std::sin(theta) + ((q0 + q1) / 2 - q0);
    if (st.settings.useAbsoluteIjk) {
        // The arc executor then reads the offsets from the program origin.
        *pOffset += p0;
        *qOffset += q0;
    }
    return true;
}

void circularMove(Station& st, ArcTurn turn)
{
    Settings& s = st.settings;
    ModalState& m = st.modal;
    m.motionCode = st.run.currentGWord;
    const Word x = takeWord(st, 'X');
    const Word y = takeWord(st, 'Y');
    const Word z = takeWord(st, 'Z');
    // An arc code reads absent I, J and K as 0.
    m.arcOffsetI = takeWord(st, 'I').value_or(0);
    m.arcOffsetJ = takeWord(st, 'J').value_or(0);
    m.arcOffsetK = takeWord(st, 'K').value_or(0);
    const Word f = takeWord(st, 'F');
    Word sp = takeWord(st, 'S');
    const Word r = takeWord(st, 'R');
    markStart(st);
    applyAxisWord(st, AxisX, x);
    applyAxisWord(st, AxisY, y);
    applyAxisWord(st, AxisZ, z);
    bool arcPossible = true;
    if (r && !arcCentreFromRadius(st, turn, *r)) {
        arcPossible = false;
        reportBlockFault(st, "the arc radius R" + numberText(*r) +
                                 " does not reach the end point; the block ends with a straight move.");
    }
    if (f && !s.overrideSpd)
        s.cutSpeed = clampSpeed(s, *f);
    showSpeedSetting(st, BarCutSpeed, s.cutSpeed);
    spindleFromWord(st, sp);
    st.manual.showToolMarker = true;
    if (!linePolicy(st).moves) {
        // The drawn arc ends the block where its drawing ended.
        if (arcPossible && !linePolicy(st).checksOnly)
            previewArc(st, turn);
        return;
    }
    if (arcPossible)
        arcFeedMove(st, turn);
    waitSeconds(st, 0.1);
    if (!st.run.stopRequested)
        feedMove(st);
}

void drillingCycle(Station& st, int g)
{
    Settings& s = st.settings;
    ModalState& m = st.modal;
    auto& target = st.pos.targetPosition;
    m.motionCode = st.run.currentGWord;
    const Word x = takeWord(st, 'X');
    const Word y = takeWord(st, 'Y');
    auto keep = [](Word word, double& parameter) {
        if (word)
            parameter = *word;
    };
    keep(takeWord(st, 'Z'), m.cycleDepth);
    keep(takeWord(st, 'I'), m.cycleFirstPeck);
    if (m.cycleFirstPeck == 0)
        m.cycleFirstPeck = 0.1;
    keep(takeWord(st, 'J'), m.cyclePeck);
    if (m.cyclePeck == 0)
        m.cyclePeck = m.cycleFirstPeck;
    if (m.cyclePeck == 0)
        m.cyclePeck = 0.1;
    keep(takeWord(st, 'D'), m.dwellTime);
    keep(takeWord(st, 'B'), m.cycleBackoff);
    if (const Word r = takeWord(st, 'R'))
        m.cycleRetract = *r;
    if (!m.cycleRetract)
        m.cycleRetract = target[AxisZ];
    const double retract = *m.cycleRetract;
    double speed = 0;
    if (feedFromWord(st, takeWord(st, 'F'), speed))
        s.cutSpeed = s.plungeSpeed = speed;

    markStart(st);
    applyAxisWord(st, AxisX, x);
    applyAxisWord(st, AxisY, y);
    // The cycle ends where it began in Z.
    if (linePolicy(st).checksOnly)
        return;
    rapidMove(st);
    target[AxisZ] = retract;
    rapidMove(st);

    if (g != 81 && g != 82) {
        // Pecks from one first-peck depth below the retract plane, one peck further each time,
        // while the peck depth has not passed the final depth.
        const double step = -m.cyclePeck;
        for (double depth = retract - m.cycleFirstPeck;
             step < 0 ? depth >= m.cycleDepth : depth <= m.cycleDepth; depth += step) {
            if (lineCut(st))
                break;
            target[AxisZ] = depth;
            feedMove(st);
            if (g == 84 || g == 88)
                dwellWait(st);
            target[AxisZ] = (g == 83 || g == 84) ? retract : depth + m.cycleBackoff;
            rapidMove(st);
        }
    }
    target[AxisZ] = m.cycleDepth;
    feedMove(st);
    if (g != 81)
        dwellWait(st);
    target[AxisZ] = st.pos.startPosition[AxisZ];
    rapidMove(st);
}

void setPosition(Station& st)
{
    for (int axis : {AxisX, AxisY, AxisZ}) {
        const Word word = takeWord(st, "XYZ"[axis]);
        if (!word)
            continue;
        const auto a = static_cast<size_t>(axis);
        st.pos.targetPosition[a] = *word;
        st.pos.originOffset[a] = commandedPosition(st, axis) - *word;
        st.pos.startPosition[a] = *word;
    }
}

} // namespace

bool isDrillingCycle(int g)
{
    return g == 81 || g == 82 || g == 83 || g == 84 || g == 87 || g == 88;
}

double arcCosine(double x)
{
    if (x == 1)
        return 0;
    if (x == -1)
        return kPi;
    return std::atan(-x / std::sqrt(1 - x * x)) + kPi / 2;
}

void markStart(Station& st)
{
    for (size_t a = 0; a < 3; ++a)
        st.pos.startPosition[a] = st.pos.targetPosition[a];
}

void dwellWait(Station& st)
{
    const double seconds = st.modal.dwellTime / 10;
    if (seconds <= 0 || linePolicy(st).checksOnly)
        return;
    const double start = st.clock.now();
    for (double elapsed = 0; elapsed < seconds && !lineCut(st);
         elapsed = st.clock.now() - start) {
        st.ui.processEvents();
        st.clock.rest(std::min(0.001, seconds - elapsed));
    }
}

void executeGWord(Station& st)
{
    const int g = codeNumber(st.run.currentGWord);
    ModalState& m = st.modal;
    switch (g) {
    case 0: rapidPositioning(st); break;
    case 1: linearFeed(st); break;
    case 2: circularMove(st, ArcTurn::Clockwise); break;
    case 3: circularMove(st, ArcTurn::Counterclockwise); break;
    case 4: {
        if (const Word d = takeWord(st, '/'))
            m.dwellTime = *d;
        dwellWait(st);
        break;
    }
    case 17: m.plane = Plane::XY; break;
    case 18: m.plane = Plane::ZX; break;
    case 19: m.plane = Plane::YZ; break;
    case 33:
    case 74: threadCycle(st, g); break;
    case 80: m.motionCode.clear(); break;
    case 81:
    case 82:
    case 83:
    case 84:
    case 87:
    case 88: drillingCycle(st, g); break;
    case 90: m.absoluteMode = true; break;
    case 91: m.absoluteMode = false; break;
    case 92: setPosition(st); break;
    default: break;
    }
}

void executeMWord(Station& st)
{
    const int code = codeNumber(st.run.currentMWord);
    Settings& s = st.settings;
    switch (code) {
    case 0:
    case 1:
        st.ui.processEvents();
        if (s.pauseMode) {
            st.run.pauseRequested = true;
            st.run.pauseReason = "Paused by " + st.run.currentMWord + ".";
        }
        break;
    case 3:
    case 4:
    case 13:
    case 14: {
        const Word rpm = takeWord(st, 'S');
        const bool program = spindleModeOf(s) == SpindleMode::Program;
        if (program && rpm)
            st.manual.selectedRpm = *rpm;
        if (program) {
            setSpindleRpm(st, st.manual.selectedRpm, false);
            showSelectedRpm(st);
        }
        break;
    }
    case 5:
        if (spindleModeOf(s) == SpindleMode::Program) {
            double stop = 0;
            setSpindleRpm(st, stop, false);
        }
        break;
    case 6: changeTool(st); break;
    case 7:
    case 8: orderCoolant(st, true); break;
    case 9: orderCoolant(st, false); break;
    default: break;
    }
}

} // namespace quorlan
