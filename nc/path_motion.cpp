#include "nc/path_motion.h"

#include "config/settings.h"
#include "core/station.h"
#include "manual/position_display.h"
#include "nc/block_reader.h"
#include "preview/preview_drawing.h"
#include "servo/arc.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/thread_start.h"
#include "servo/travel.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace quorlan {

namespace {

std::array<double, 3> machineTarget(const Station& st)
{
    std::array<double, 3> m{};
    for (size_t a = 0; a < 3; ++a)
        m[a] = st.pos.originOffset[a] + st.pos.targetPosition[a];
    return m;
}

// Tells the watcher of the run about a straight move to the machine point m, unless the axes
// already stand there (the servo layer then loads nothing).
void reportStraight(Station& st, MotionKind kind, const std::array<double, 3>& m, double speed)
{
    if (!st.run.onMotion)
        return;
    // The chips hold whole counts: a target within half a count of where an axis stands
    // moves nothing. Without a card every move is shown.
    bool moves = st.servo.demoMode;
    for (int a = 0; a < 3; ++a) {
        const double scale = std::fabs(st.axes[static_cast<size_t>(a)].scale);
        if (scale != 0 && std::fabs(m[static_cast<size_t>(a)] - commandedPosition(st, a)) * scale >= 0.5)
            moves = true;
    }
    if (!moves)
        return;
    MotionRecord r;
    r.line = st.run.lineNumber;
    r.kind = kind;
    for (size_t a = 0; a < 3; ++a)
        r.end[a] = m[a] - st.pos.originOffset[a];
    r.speed = speed;
    st.run.onMotion(r);
}

// Every move starts by letting events run; after a stop request no move starts.
bool beginMove(Station& st)
{
    letEventsIn(st);
    if (operationStop(st).requested())
        return false;
    trackHighest(st);
    return true;
}

using AxesMove = void (*)(Station& st, double acceleration, double speed, double x, double y,
                         double z);

// A straight move at the cut speed along Z and the plunge speed along X, blended for a mixed move.
void straightMove(Station& st, MotionKind kind, double cut, double plunge,
                  AxesMove move = linearMoveAndWait)
{
    if (!beginMove(st))
        return;
    const Settings& s = st.settings;
    const auto m = machineTarget(st);
    if (!runMayMoveTo(st, m))
        return;
    const double dx = std::fabs(commandedPosition(st, AxisX) - m[AxisX]);
    const double dz = std::fabs(commandedPosition(st, AxisZ) - m[AxisZ]);
    double speed = plunge;
    if (dx + dz > 0)
        speed = plunge + (cut - plunge) * dz / (dx + dz);
    speed = clampSpeed(s, speed);
    if (st.servo.demoMode)
        waitSeconds(st, 0.01);
    reportStraight(st, kind, m, speed);
    move(st, s.cutAccel, speed / 60, m[AxisX], m[AxisY], m[AxisZ]);
}

} // namespace

void feedMove(Station& st)
{
    straightMove(st, MotionKind::Feed, st.run.feed.cutNow(), st.run.feed.plungeNow());
}
void rapidFeedMove(Station& st)
{
    // Both ways at the rapid speed; the cut and plunge speeds are not touched, so that a change
    // the operator makes on their bars during the move stands.
    straightMove(st, MotionKind::Rapid, st.settings.rapidSpeed, st.settings.rapidSpeed);
}
void threadPassMove(Station& st)
{
    straightMove(st, MotionKind::Thread, st.run.feed.cutNow(), st.run.feed.plungeNow(),
                 threadMoveAndWait);
}

void rapidMove(Station& st)
{
    if (!beginMove(st))
        return;
    const Settings& s = st.settings;
    const auto m = machineTarget(st);
    const double cx = commandedPosition(st, AxisX);
    std::array<double, 3> leg = m;
    if (cx > m[AxisX]) {
        leg[AxisX] = cx;
        leg[AxisY] = commandedPosition(st, AxisY);
    } else {
        leg[AxisZ] = commandedPosition(st, AxisZ);
    }
    if (!runMayMoveTo(st, leg) || !runMayMoveTo(st, m))
        return;
    reportStraight(st, MotionKind::Rapid, leg, s.rapidSpeed);
    linearMoveAndWait(st, s.rapidAccel, s.rapidSpeed / 60, leg[AxisX], leg[AxisY], leg[AxisZ]);
    waitSeconds(st, 0.03);
    if (!operationStop(st).requested()) {
        reportStraight(st, MotionKind::Rapid, m, s.rapidSpeed);
        linearMoveAndWait(st, s.rapidAccel, s.rapidSpeed / 60, m[AxisX], m[AxisY], m[AxisZ]);
    }
    waitSeconds(st, 0.03);
}

namespace {

// An arc of a G02/G03 block in its plane: the angle runs from axis1 towards axis2.
struct ArcPath {
    int axis1 = AxisZ, axis2 = AxisX;
    double cur1 = 0, cur2 = 0, c1 = 0, c2 = 0, e1 = 0, e2 = 0;
    int direction = 0; // +1 the angle grows, -1 it shrinks
};

// The arc from the current position (commandedPosition) to targetPosition about the centre given
// by the arc offsets, with the program origin at `origin` (machine coordinates: originOffset).
ArcPath arcPath(Station& st, ArcTurn turn, const std::array<double, 4>& off)
{
    const Settings& s = st.settings;
    const ModalState& mo = st.modal;
    const auto& t = st.pos.targetPosition;
    const bool absIjk = s.useAbsoluteIjk;
    ArcPath a;
    if (mo.plane == Plane::ZX) {
        a.cur1 = commandedPosition(st, AxisZ);
        a.cur2 = commandedPosition(st, AxisX);
        a.e1 = off[AxisZ] + t[AxisZ];
        a.e2 = off[AxisX] + t[AxisX];
        a.c1 = (absIjk ? off[AxisZ] : a.cur1) + mo.arcOffsetK;
        a.c2 = (absIjk ? off[AxisX] : a.cur2) + mo.arcOffsetI;
    } else if (mo.plane == Plane::XY) {
        a.axis1 = AxisX;
        a.axis2 = AxisY;
        a.cur1 = commandedPosition(st, AxisX);
        a.cur2 = commandedPosition(st, AxisY);
        if (s.xyConfig > 0) {
            a.e1 = off[AxisX] + t[AxisX];
            a.e2 = off[AxisY] + t[AxisY];
            a.c1 = (absIjk ? off[AxisX] : a.cur1) + mo.arcOffsetI;
            a.c2 = (absIjk ? off[AxisY] : a.cur2) + mo.arcOffsetJ;
        } else {
            // X and Y swapped on the machine.
            a.e1 = off[AxisX] - t[AxisY];
            a.e2 = off[AxisY] + t[AxisX];
            a.c1 = absIjk ? off[AxisX] + mo.arcOffsetJ : a.cur1 - mo.arcOffsetJ;
            a.c2 = (absIjk ? off[AxisY] : a.cur2) + mo.arcOffsetI;
        }
    } else {
        a.axis1 = AxisY;
        a.axis2 = AxisZ;
        a.cur1 = commandedPosition(st, AxisY);
        a.cur2 = commandedPosition(st, AxisZ);
        a.e1 = off[AxisY] + t[AxisY];
        a.e2 = off[AxisZ] + t[AxisZ];
        a.c1 = (absIjk ? off[AxisY] : a.cur1) + mo.arcOffsetJ;
        a.c2 = (absIjk ? off[AxisZ] : a.cur2) + mo.arcOffsetK;
    }
    a.direction = turn == ArcTurn::Clockwise ? -1 : 1;
    return a;
}

// The YZ plane's senses as the interpolator takes them.
void turnYz(const Station& st, ArcPath& a)
{
    if (st.modal.plane != Plane::YZ)
        return;
    if (st.settings.xyConfig < 0) {
        a.cur1 = -a.cur1, a.c1 = -a.c1, a.e1 = -a.e1;
        a.cur2 = -a.cur2, a.c2 = -a.c2, a.e2 = -a.e2;
    } else {
        a.cur2 = -a.cur2, a.c2 = -a.c2, a.e2 = -a.e2;
        a.direction = -a.direction;
    }
}

// Steps of one drawn arc beyond which the time step is widened.
constexpr int kMaxArcSteps = 20000;

} // namespace

void arcFeedMove(Station& st, ArcTurn turn)
{
    letEventsIn(st);
    if (operationStop(st).requested())
        return;
    const Settings& s = st.settings;
    const ModalState& mo = st.modal;
    const auto& off = st.pos.originOffset;
    const auto& t = st.pos.targetPosition;
    ArcPath a = arcPath(st, turn, off);
    const int r = a.axis1, q = a.axis2;

    if (std::hypot(a.cur1 - a.c1, a.cur2 - a.c2) == 0) {
        reportBlockFault(st, "the arc has no radius (its centre is its start point); the block "
                             "ends with a straight move.");
        return;
    }

    // Without a motor on either axis the interpolator makes no motion.
    const bool moves = st.axes[static_cast<size_t>(r)].scale != 0 &&
                       st.axes[static_cast<size_t>(q)].scale != 0;
    if (st.run.onMotion && moves) {
        // Back to program coordinates; with X and Y swapped on the machine, program X runs along
        // machine Y and program Y against machine X (a quarter turn: the sense of the arc stays).
        const auto ur = static_cast<size_t>(r), uq = static_cast<size_t>(q);
        const bool swapped = mo.plane == Plane::XY && s.xyConfig <= 0;
        auto program = [&](double v1, double v2) {
            return swapped ? std::pair{v2 - off[uq], -(v1 - off[ur])}
                           : std::pair{v1 - off[ur], v2 - off[uq]};
        };
        MotionRecord rec;
        rec.line = st.run.lineNumber;
        rec.kind = MotionKind::Arc;
        rec.end = {t[0], t[1], t[2]};
        rec.centre = rec.end;
        std::tie(rec.start1, rec.start2) = program(a.cur1, a.cur2);
        std::tie(rec.centre1, rec.centre2) = program(a.c1, a.c2);
        std::tie(rec.end1, rec.end2) = program(a.e1, a.e2);
        rec.centre[ur] = rec.centre1;
        rec.centre[uq] = rec.centre2;
        rec.speed = st.run.feed.cutNow();
        rec.clockwise = turn == ArcTurn::Clockwise;
        rec.axis1 = r;
        rec.axis2 = q;
        rec.direction = a.direction;
        st.run.onMotion(rec);
    }

    turnYz(st, a);
    arcMove(st, s.cutAccel, st.run.feed.cutNow() / 60, r, q, a.cur1, a.cur2, a.c1, a.c2, a.e1,
            a.e2, a.direction);
}

void previewArc(Station& st, ArcTurn turn)
{
    // In demo mode the current position is the block's start in program coordinates, so the
    // whole arc is worked out there, with the origin at 0.
    ArcPath a = arcPath(st, turn, {});
    turnYz(st, a);
    if (st.axes[static_cast<size_t>(a.axis1)].scale == 0 ||
        st.axes[static_cast<size_t>(a.axis2)].scale == 0)
        return;
    const double radius = std::hypot(a.cur1 - a.c1, a.cur2 - a.c2);
    if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(a.e1) || !std::isfinite(a.e2))
        return;
    const int d = a.direction;
    const ArcSweep sweep = arcSweep(a.cur1, a.cur2, a.c1, a.c2, a.e1, a.e2, d);
    const ArcProfile profile =
        arcProfile(radius, sweep.start, sweep.end, 60, previewConstants(st).arcSpeed);
    double step = 2 * kArcTick;
    if (profile.total / step > kMaxArcSteps)
        step = profile.total / kMaxArcSteps;
    auto& target = st.pos.targetPosition;
    // The last step lands on the end of the profile, so the drawn arc reaches its end point.
    for (double time = 0;; time = std::min(time + step, profile.total)) {
        const double phi = d * profile.angleAt(time);
        target[AxisZ] = a.c1 + radius * std::cos(phi);
        target[AxisX] = a.c2 + radius * std::sin(phi);
        markTool(st);
        if (!st.preview.atOnce)
            letEventsIn(st);
        if (time >= profile.total || lineCut(st))
            break;
    }
}

} // namespace quorlan
