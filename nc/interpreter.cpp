/*
 * Executes the G and M items of a block, choosing the action by code number. Motion codes record
 * themselves as the modal motion code and mark the start position from the previous target. They
 * then move the target by their axis words, absolute or incremental by the modal mode, take their
 * F and S, and leave the move itself to the Machine. The same code therefore serves the servo run,
 * the preview and traces. Arc offsets, drilling parameters, dwell time, plane and mode stay in
 * ModalState from line to line. drillingMoves makes the moves of a drilling cycle, and
 * drillingSpan gives the Z range those moves cover without moving.
 */
#include "nc/interpreter.h"

#include "config/settings.h"
#include "core/numbers.h"
#include "core/station.h"
#include "manual/speed_bars.h"
#include "nc/block_reader.h"
#include "nc/machine.h"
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

// The classic locale always writes a point as the decimal mark, whatever the system locale, so
// messages show R2.5 and not R2,5.
std::string numberText(double v)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

// F as feed: sets both cut and plunge speed unless the operator's speeds override the program.
bool feedFromWord(Station& st, Word f, double& speed)
{
    // On false the speed is untouched, so callers keep the feed already in force.
    if (!f || st.settings.overrideSpd)
        return false;
    speed = clampSpeed(st.settings, *f);
    return true;
}

// G00: the rapid speed from its F word, then the traverse.
void rapidPositioning(Station& st, const BlockItem& b, Machine& machine)
{
    Settings& s = st.settings;
    st.modal.motionCode = b.code;
    const Word x = b.word('X');
    const Word z = b.word('Z');
    const Word f = b.word('F');
    markStart(st);
    // G00's F sets the rapid speed, never the cut feed.
    if (f && !s.overrideSpd)
        s.rapidSpeed = clampSpeed(s, *f);

    // X and Z go to the traverse as words rather than being applied to the target here; Y is not
    // read.
    machine.traverse(st, x, z);
}

void linearFeed(Station& st, const BlockItem& b, Machine& machine)
{
    st.modal.motionCode = b.code;
    const Word x = b.word('X');
    const Word y = b.word('Y');
    const Word z = b.word('Z');
    const Word f = b.word('F');
    const Word sp = b.word('S');
    // markStart comes before the axis words so that the start is the previous target and not the
    // new one.
    markStart(st);
    applyAxisWord(st, AxisX, x);
    applyAxisWord(st, AxisY, y);
    applyAxisWord(st, AxisZ, z);
    FeedInForce& feed = st.run.feed;
    double speed = 0;
    // G01's F sets cut and plunge alike; without one both stay as they were, and the bars are
    // refreshed either way.
    if (feedFromWord(st, f, speed))
        feed.cut = feed.plunge = speed;
    showSpeedSetting(st, BarCutSpeed, feed.cut);
    showSpeedSetting(st, BarPlungeSpeed, feed.plunge);
    machine.feedSpindleWord(st, sp);
    st.manual.showToolMarker = true;
    machine.feed(st);
}

// Replaces the plane's two arc offsets with the centre worked out from R, relative to the start
// point (or to the program origin when the machine reads I, J, K as absolute). False when no
// centre exists: R is 0 or shorter than half the chord.
bool arcCentreFromRadius(Station& st, ArcTurn turn, double r)
{
    const auto& sp = st.pos.startPosition;
    const auto& tp = st.pos.targetPosition;
    // ZX is walked as the pair (X, Z), the reverse of its name, so XY and YZ, taken in their own
    // order, use the opposite turn sign.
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
    // R 0 gives no centre and is refused before the division below.
    if (r == 0)
        return false;
    // A half circle may come out a rounding error longer than the diameter.
    double ratio = chord / (2 * r);
    if (std::fabs(ratio) > 1 + 1e-9)
        return false;
    // After the tolerance check the ratio is clamped, so arcCosine never sees a value past ±1.
    ratio = std::clamp(ratio, -1.0, 1.0);
    const double alpha = angleOf(q1 - q0, p1 - p0);
    // The centre lies square to the chord, on the side given by the turn; a negative R takes the
    // other side, the longer arc.
    const double theta = alpha + sigma * (kPi / 2) * (r > 0 ? 1 : -1);
    // h is the distance from the chord's midpoint to the centre, √(r² − (c/2)²): start X0 Z0, end
    // X0 Z10 and R5 give ratio 1 and h 0, so I 0 and K 5, the midpoint.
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

void circularMove(Station& st, const BlockItem& b, ArcTurn turn, Machine& machine)
{
    Settings& s = st.settings;
    ModalState& m = st.modal;
    m.motionCode = b.code;
    const Word x = b.word('X');
    const Word y = b.word('Y');
    const Word z = b.word('Z');
    // An arc code reads absent I, J and K as 0.
    m.arcOffsetI = b.word('I').value_or(0);
    m.arcOffsetJ = b.word('J').value_or(0);
    m.arcOffsetK = b.word('K').value_or(0);
    const Word f = b.word('F');
    const Word sp = b.word('S');
    const Word r = b.word('R');
    markStart(st);
    applyAxisWord(st, AxisX, x);
    applyAxisWord(st, AxisY, y);
    applyAxisWord(st, AxisZ, z);
    bool arcPossible = true;
    // When no centre exists the offsets keep the I, J and K read above, and the machine is told
    // the arc is not possible.
    if (r && !arcCentreFromRadius(st, turn, *r)) {
        arcPossible = false;
        machine.blockFault(st, "the arc radius R" + numberText(*r) +
                                   " does not reach the end point; the block ends with a straight "
                                   "move.");
    }
    // An arc's F sets only the cut speed; the plunge speed stays.
    if (f && !s.overrideSpd)
        st.run.feed.cut = clampSpeed(s, *f);
    showSpeedSetting(st, BarCutSpeed, st.run.feed.cut);
    machine.arcSpindleWord(st, sp);
    st.manual.showToolMarker = true;
    machine.arc(st, turn, arcPossible);
}

void drillingCycle(Station& st, const BlockItem& b, Machine& machine)
{
    const int g = b.number();
    ModalState& m = st.modal;
    auto& target = st.pos.targetPosition;
    m.motionCode = b.code;
    const Word x = b.word('X');
    const Word y = b.word('Y');
    // Cycle words persist in ModalState: a word the line leaves out keeps the value from an
    // earlier cycle.
    auto keep = [](Word word, double& parameter) {
        if (word)
            parameter = *word;
    };
    keep(b.word('Z'), m.cycleDepth);
    keep(b.word('I'), m.cycleFirstPeck);
    // A zero peck would leave the peck loop in drillingMoves with a step of 0, so 0 falls back to
    // the first peck and then to 0.1.
    if (m.cycleFirstPeck == 0)
        m.cycleFirstPeck = 0.1;
    keep(b.word('J'), m.cyclePeck);
    if (m.cyclePeck == 0)
        m.cyclePeck = m.cycleFirstPeck;
    if (m.cyclePeck == 0)
        m.cyclePeck = 0.1;
    keep(b.word('D'), m.dwellTime);
    keep(b.word('B'), m.cycleBackoff);
    if (const Word r = b.word('R'))
        m.cycleRetract = *r;
    // With no retract plane kept yet, the Z where the cycle begins becomes the plane and is kept
    // for later cycles.
    if (!m.cycleRetract)
        m.cycleRetract = target[AxisZ];
    const double retract = *m.cycleRetract;
    double speed = 0;
    if (feedFromWord(st, b.word('F'), speed))
        st.run.feed.cut = st.run.feed.plunge = speed;

    // Only X and Y move the target; the cycle's Z is the depth, and drillingMoves returns to the
    // start Z marked here.
    markStart(st);
    applyAxisWord(st, AxisX, x);
    applyAxisWord(st, AxisY, y);
    machine.drillingCycle(st, g, retract);
}

void setPosition(Station& st, const BlockItem& b, Machine& machine)
{
    for (int axis : {AxisX, AxisY, AxisZ}) {
        const Word word = b.word("XYZ"[axis]);
        if (!word)
            continue;
        const auto a = static_cast<size_t>(axis);
        const double standsAt = machine.standsAt(st, axis);
        st.pos.targetPosition[a] = *word;
        // The offset is where the machine stands minus the value given: standing at 25, G92 X10
        // gives an offset of 15, and target and start both become 10, so nothing moves.
        st.pos.originOffset[a] = standsAt - *word;
        st.pos.startPosition[a] = *word;
    }
}

} // namespace

void applyAxisWord(Station& st, int axis, Word word)
{
    if (!word)
        return;
    double& t = st.pos.targetPosition[static_cast<size_t>(axis)];
    // Absolute mode replaces the target and incremental adds to it: with the target at 5, G91 X2
    // gives 7.
    t = st.modal.absoluteMode ? *word : t + *word;
}

void drillingMoves(Station& st, int g, double retract)
{
    const ModalState& m = st.modal;
    auto& target = st.pos.targetPosition;
    // The first rapid goes to the new X and Y at the current Z; only then does Z go to the retract
    // plane.
    rapidMove(st);
    target[AxisZ] = retract;
    rapidMove(st);

    // G81 and G82 drill in one feed to depth; the other cycles peck first.
    if (g != 81 && g != 82) {
        // Pecks from one first-peck depth below the retract plane, one peck further each time,
        // while the peck depth has not passed the final depth.
        const double step = -m.cyclePeck;
        // Retract 2, first peck 1, peck 3 and depth −8 give pecks at 1, −2, −5 and −8; −11 passes
        // the depth and ends the loop, and the final feed below goes to −8 again.
        for (double depth = retract - m.cycleFirstPeck;
             step < 0 ? depth >= m.cycleDepth : depth <= m.cycleDepth; depth += step) {
            if (lineCut(st))
                break;
            target[AxisZ] = depth;
            feedMove(st);
            if (g == 84 || g == 88)
                dwellWait(st);
            // G83 and G84 lift to the retract plane after each peck, while G87 and G88 back off by
            // cycleBackoff above the peck.
            target[AxisZ] = (g == 83 || g == 84) ? retract : depth + m.cycleBackoff;
            rapidMove(st);
        }
    }
    target[AxisZ] = m.cycleDepth;
    feedMove(st);
    // Every cycle but G81 dwells at the bottom before the rapid back to the start Z.
    if (g != 81)
        dwellWait(st);
    target[AxisZ] = st.pos.startPosition[AxisZ];
    rapidMove(st);
}

ZSpan drillingSpan(const ModalState& m, int g, double retract, double fromZ)
{
    // The span holds the start Z, the retract plane and the depth, and the peck geometry of
    // drillingMoves widens it.
    ZSpan span{std::min({fromZ, retract, m.cycleDepth}), std::max({fromZ, retract, m.cycleDepth})};
    const double step = -m.cyclePeck;
    const double first = retract - m.cycleFirstPeck;
    if (g == 81 || g == 82 || !(step < 0 ? first >= m.cycleDepth : first <= m.cycleDepth))
        return span;
    // The pecks lie between the first and the last; the chip-breaking cycles back off from each.
    double last = first + step * std::floor((m.cycleDepth - first) / step);
    // A zero peck makes the quotient infinite or NaN; the depth then stands in for the last peck.
    if (!std::isfinite(last))
        last = m.cycleDepth;
    last = std::clamp(last, std::min(first, m.cycleDepth), std::max(first, m.cycleDepth));
    const double backoff = (g == 83 || g == 84) ? 0 : m.cycleBackoff;
    for (double z : {first, last, first + backoff, last + backoff}) {
        span.low = std::min(span.low, z);
        span.high = std::max(span.high, z);
    }
    return span;
}

double arcCosine(double x)
{
    // At ±1 the formula would divide by 0, so the exact angles are returned; in between,
    // atan(−x/√(1−x²)) + π/2 equals acos x, and 0 gives π/2.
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
    // The wait is a tenth of dwellTime on st.clock: 25 waits 2.5.
    const double seconds = st.modal.dwellTime / 10;
    if (seconds <= 0)
        return;
    const double start = st.clock.now();
    // Events are let in while waiting, and each rest is at most 0.001 or what is left, so a stop
    // request ends the dwell promptly.
    for (double elapsed = 0; elapsed < seconds && !lineCut(st);
         elapsed = st.clock.now() - start) {
        letEventsIn(st);
        st.clock.rest(std::min(0.001, seconds - elapsed));
    }
}

void executeGWord(Station& st, const BlockItem& b, Machine& machine)
{
    const int g = b.number();
    ModalState& m = st.modal;
    switch (g) {
    case 0: rapidPositioning(st, b, machine); break;
    case 1: linearFeed(st, b, machine); break;
    case 2: circularMove(st, b, ArcTurn::Clockwise, machine); break;
    case 3: circularMove(st, b, ArcTurn::Counterclockwise, machine); break;
    case 4: {
        // G04 takes its time from the word read under '/'; without that word the dwell time kept
        // from before is used.
        if (const Word d = b.word('/'))
            m.dwellTime = *d;
        machine.dwell(st);
        break;
    }
    case 17: m.plane = Plane::XY; break;
    case 18: m.plane = Plane::ZX; break;
    case 19: m.plane = Plane::YZ; break;
    case 33:
    case 74: threadCycle(st, b, machine); break;
    // The emptied motion code reads as motion 0 for codeNumber, as checkBlock and executeBlock
    // test it.
    case 80: m.motionCode.clear(); break;
    case 81:
    case 82:
    case 83:
    case 84:
    case 87:
    case 88: drillingCycle(st, b, machine); break;
    case 90: m.absoluteMode = true; break;
    case 91: m.absoluteMode = false; break;
    case 92: setPosition(st, b, machine); break;
    default: break;
    }
}

void executeMWord(Station& st, const BlockItem& b, Machine& machine)
{
    switch (b.number()) {
    case 0:
    // M00 and M01 both reach optionalStop, which gets the code to tell them apart; M02 and M30 do
    // nothing here.
    case 1: machine.optionalStop(st, b.code); break;
    case 3:
    case 4:
    case 13:
    // Each of these spindle codes passes its own S word.
    case 14: machine.spindleStart(st, b.word('S')); break;
    case 5: machine.spindleStop(st); break;
    case 6: machine.toolChange(st, b.word('T')); break;
    case 7:
    case 8: machine.coolant(st, true); break;
    case 9: machine.coolant(st, false); break;
    default: break;
    }
}

} // namespace quorlan
