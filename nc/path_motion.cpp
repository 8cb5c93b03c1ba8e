#include "nc/path_motion.h"

#include "config/settings.h"
#include "core/station.h"
#include "nc/block_reader.h"
#include "servo/arc.h"
#include "servo/motion.h"
#include "servo/registers.h"

#include <cmath>
#include <tuple>
#include <utility>

namespace quorlan {

void yieldToInterface(Station& st) { st.ui.processEvents(); }

namespace {

std::array<double, 3> machineTarget(const Station& st)
{
    std::array<double, 3> m{};
    for (size_t a = 0; a < 3; ++a)
        m[a] = st.pos.originOffset[a] + st.pos.targetPosition[a];
    return m;
}

void trackHighest(Station& st)
{
    Positions& p = st.pos;
    if (p.targetPosition[AxisZ] > p.highestZ)
        p.highestZ = p.targetPosition[AxisZ];
    if (p.targetPosition[AxisX] > p.highestX)
        p.highestX = p.targetPosition[AxisX];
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
    yieldToInterface(st);
    if (st.run.stopRequested)
        return false;
    trackHighest(st);
    return true;
}

void straightMove(Station& st, MotionKind kind)
{
    if (!beginMove(st))
        return;
    const Settings& s = st.settings;
    const auto m = machineTarget(st);
    const double dx = std::fabs(commandedPosition(st, AxisX) - m[AxisX]);
    const double dz = std::fabs(commandedPosition(st, AxisZ) - m[AxisZ]);
    double speed = s.plungeSpeed;
    if (dx + dz > 0)
        speed = s.plungeSpeed + (s.cutSpeed - s.plungeSpeed) * dz / (dx + dz);
    speed = clampSpeed(s, speed);
    if (st.servo.demoMode)
        waitSeconds(st, 0.01);
    reportStraight(st, kind, m, speed);
    linearMoveAndWait(st, s.cutAccel, speed / 60, m[AxisX], m[AxisY], m[AxisZ]);
}

} // namespace

void feedMove(Station& st) { straightMove(st, MotionKind::Feed); }
void rapidFeedMove(Station& st) { straightMove(st, MotionKind::Rapid); }
void threadPassMove(Station& st) { straightMove(st, MotionKind::Thread); }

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
    reportStraight(st, MotionKind::Rapid, leg, s.rapidSpeed);
    linearMoveAndWait(st, s.rapidAccel, s.rapidSpeed / 60, leg[AxisX], leg[AxisY], leg[AxisZ]);
    waitSeconds(st, 0.03);
    if (!st.run.stopRequested) {
        reportStraight(st, MotionKind::Rapid, m, s.rapidSpeed);
        linearMoveAndWait(st, s.rapidAccel, s.rapidSpeed / 60, m[AxisX], m[AxisY], m[AxisZ]);
    }
    waitSeconds(st, 0.03);
}

void arcFeedMove(Station& st, int g)
{
    yieldToInterface(st);
    if (st.run.stopRequested)
        return;
    const Settings& s = st.settings;
    const ModalState& mo = st.modal;
    const auto& off = st.pos.originOffset;
    const auto& t = st.pos.targetPosition;
    const bool absIjk = s.useAbsoluteIjk;
    int r = AxisZ, q = AxisX; // the plane's axes: the angle runs from r towards q
    double cur1 = 0, cur2 = 0, c1 = 0, c2 = 0, e1 = 0, e2 = 0;
    if (mo.plane == 2) {
        cur1 = commandedPosition(st, AxisZ);
        cur2 = commandedPosition(st, AxisX);
        e1 = off[AxisZ] + t[AxisZ];
        e2 = off[AxisX] + t[AxisX];
        c1 = (absIjk ? off[AxisZ] : cur1) + mo.arcOffsetK;
        c2 = (absIjk ? off[AxisX] : cur2) + mo.arcOffsetI;
    } else if (mo.plane == 0) {
        r = AxisX;
        q = AxisY;
        cur1 = commandedPosition(st, AxisX);
        cur2 = commandedPosition(st, AxisY);
        if (s.xyConfig > 0) {
            e1 = off[AxisX] + t[AxisX];
            e2 = off[AxisY] + t[AxisY];
            c1 = (absIjk ? off[AxisX] : cur1) + mo.arcOffsetI;
            c2 = (absIjk ? off[AxisY] : cur2) + mo.arcOffsetJ;
        } else {
            // X and Y swapped on the machine.
            e1 = off[AxisX] - t[AxisY];
            e2 = off[AxisY] + t[AxisX];
            c1 = absIjk ? off[AxisX] + mo.arcOffsetJ : cur1 - mo.arcOffsetJ;
            c2 = (absIjk ? off[AxisY] : cur2) + mo.arcOffsetI;
        }
    } else {
        r = AxisY;
        q = AxisZ;
        cur1 = commandedPosition(st, AxisY);
        cur2 = commandedPosition(st, AxisZ);
        e1 = off[AxisY] + t[AxisY];
        e2 = off[AxisZ] + t[AxisZ];
        c1 = (absIjk ? off[AxisY] : cur1) + mo.arcOffsetJ;
        c2 = (absIjk ? off[AxisZ] : cur2) + mo.arcOffsetK;
    }
    int direction = 2 * g - 5;

    if (std::hypot(cur1 - c1, cur2 - c2) == 0) {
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
        const bool swapped = mo.plane == 0 && s.xyConfig <= 0;
        auto program = [&](double v1, double v2) {
            return swapped ? std::pair{v2 - off[uq], -(v1 - off[ur])}
                           : std::pair{v1 - off[ur], v2 - off[uq]};
        };
        MotionRecord rec;
        rec.line = st.run.lineNumber;
        rec.kind = MotionKind::Arc;
        rec.end = {t[0], t[1], t[2]};
        rec.centre = rec.end;
        std::tie(rec.start1, rec.start2) = program(cur1, cur2);
        std::tie(rec.centre1, rec.centre2) = program(c1, c2);
        std::tie(rec.end1, rec.end2) = program(e1, e2);
        rec.centre[ur] = rec.centre1;
        rec.centre[uq] = rec.centre2;
        rec.speed = s.cutSpeed;
        rec.clockwise = g == 2;
        rec.axis1 = r;
        rec.axis2 = q;
        rec.direction = direction;
        st.run.onMotion(rec);
    }

    if (mo.plane == 1) {
        if (s.xyConfig < 0) {
            cur1 = -cur1, c1 = -c1, e1 = -e1;
            cur2 = -cur2, c2 = -c2, e2 = -e2;
        } else {
            cur2 = -cur2, c2 = -c2, e2 = -e2;
            direction = -direction;
        }
    }
    arcMove(st, s.cutAccel, s.cutSpeed / 60, r, q, cur1, cur2, c1, c2, e1, e2, direction);
}

} // namespace quorlan
