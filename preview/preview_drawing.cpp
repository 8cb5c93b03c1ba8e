#include "preview/preview_drawing.h"

#include "config/axis.h"
#include "core/station.h"
#include "manual/position_display.h"
#include "servo/motion.h"
#include "servo/registers.h"

#include <algorithm>
#include <cmath>

namespace quorlan {

namespace {

// Steps of one straight move beyond which the step is widened: far more than any move across
// the whole view needs (a 25 in view in 0.01 in steps is 2500).
constexpr int kMaxStraightSteps = 10000;
// Marker updates between two passes of window events inside a straight move.
constexpr int kStepsPerEventPass = 8;

struct Window {
    double left, top, width, height;
};

// The coordinate window for a stock radius (set on `radius` when it does not fit the view), and
// where the stock starts.
Window scaleWindow(const Station& st, double& radius)
{
    if (isInchMachine(st)) {
        // Written so that a radius that is not a number takes the default as well.
        if (!(radius <= 3 && radius >= 0.05))
            radius = 0.5;
        if (radius > 1.9)
            return {-17.5, -3.5, 21, 7};
        if (radius > 1)
            return {-12.5, -2.5, 15, 5};
        return {-5, -1, 6, 2};
    }
    if (!(radius <= 40 && radius >= 1))
        radius = 15;
    if (radius > 25)
        return {-312.5, -62.5, 375, 125};
    return {-125, -25, 150, 50};
}

void setWindow(Station& st)
{
    double radius = std::fabs(st.settings.workOffset[0]);
    const Window w = scaleWindow(st, radius);
    st.preview.stockRadius = radius;
    st.preview.view = {w.left, w.top, w.width, w.height};
    st.ui.setPreviewWindow(w.left, w.top, w.width, w.height);
}

// How far from the axis the marker can draw anything in the view: the view's edge away from the
// axis plus the marker's flank.
double viewEdge(const Station& st)
{
    const auto& v = st.preview.view;
    const double flank = isInchMachine(st) ? 0.25 : 6.25;
    return std::max(std::fabs(v.top), std::fabs(v.top + v.height)) + 2 * flank;
}

// Z range in which the marker (narrow) can draw anything in the view.
bool zSeen(const Station& st, double z)
{
    const auto& v = st.preview.view;
    const double margin = isInchMachine(st) ? 0.5 : 12.5;
    return z >= v.left - margin && z <= v.left + v.width + margin;
}

// The part [u0, u1] of the move from (x0, z0) to (x1, z1), u from 0 to 1, along which the marker
// draws anything that can be seen: Z in the view, X not beyond the view's edge away from the
// axis. Past the axis, beyond the other edge, the marker draws the same as at that edge, so that
// part is kept (and drawn with X held at the edge). False when nothing is seen.
bool visiblePart(const Station& st, double x0, double z0, double x1, double z1, double& u0,
                 double& u1)
{
    const auto& v = st.preview.view;
    const double margin = isInchMachine(st) ? 0.5 : 12.5;
    u0 = 0;
    u1 = 1;
    auto clip = [&](double a0, double a1, double lo, double hi) {
        const double d = a1 - a0;
        if (d == 0)
            return a0 >= lo && a0 <= hi;
        double t0 = (lo - a0) / d, t1 = (hi - a0) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        u0 = std::max(u0, t0);
        u1 = std::min(u1, t1);
        return u0 <= u1;
    };
    return clip(z0, z1, v.left - margin, v.left + v.width + margin) &&
           clip(x0, x1, -HUGE_VAL, viewEdge(st));
}

// One marker update with the tool tip at (x, z), where it can be seen.
void markAt(Station& st, double x, double z)
{
    const double edge = viewEdge(st);
    if (!zSeen(st, z) || x > edge)
        return;
    auto& target = st.pos.targetPosition;
    target[AxisX] = std::max(x, -edge);
    target[AxisZ] = z;
    markTool(st);
}

} // namespace

PreviewConstants previewConstants(const Station& st)
{
    if (isInchMachine(st))
        return {0.01, 1.5, -25, 0.5};
    return {0.1, 15, -375, 15};
}

void rescaleSmallToolpathView(Station& st) { setWindow(st); }

void setPreviewScale(Station& st)
{
    setWindow(st);
    drawStock(st, previewConstants(st).stockStart);
}

void drawStock(Station& st, double zStart)
{
    const double r = st.preview.stockRadius;
    st.ui.previewFillRed(zStart, -r, 0, r);
}

void markTool(Station& st)
{
    if (!st.preview.atOnce) {
        posupdate_Timer(st);
        return;
    }
    // A marker that is not shown leaves nothing.
    if (st.manual.showToolMarker) {
        const auto& t = st.pos.targetPosition;
        st.preview.marks.push_back({static_cast<float>(t[AxisZ]), static_cast<float>(t[AxisX])});
    }
}

void trackHighest(Station& st)
{
    Positions& p = st.pos;
    // A target that is not a number raises nothing.
    auto raise = [](std::optional<double>& highest, double target) {
        if (!std::isnan(target) && (!highest || target > *highest))
            highest = target;
    };
    raise(p.highestZ, p.targetPosition[AxisZ]);
    raise(p.highestX, p.targetPosition[AxisX]);
}

bool lineCut(const Station& st)
{
    const PreviewState& p = st.preview;
    return operationStop(st).requested() ||
           (p.drawing && (p.previewCloseRequested || p.previewRedrawRequested));
}

void previewStraight(Station& st, double step)
{
    trackHighest(st);
    const bool atOnce = st.preview.atOnce;
    if (st.servo.demoMode && !atOnce)
        waitSeconds(st, 0.01);
    auto& target = st.pos.targetPosition;
    const double x0 = commandedPosition(st, AxisX);
    const double z0 = commandedPosition(st, AxisZ);
    const double x1 = target[AxisX];
    const double z1 = target[AxisZ];
    const double fine = previewConstants(st).step;
    const double dx = std::fabs(x1 - x0);
    const double dz = std::fabs(z1 - z0);
    // Not a number, or infinitely far: there is no line to draw.
    if (!std::isfinite(dx) || !std::isfinite(dz))
        return;

    bool alongX = false;
    if (dx > 0 && dx >= dz) {
        alongX = true;
        step = fine; // the given step is for moves along Z
    } else if (dz > 0) {
        if (!(step > 0))
            step = fine;
    } else {
        return; // a move of zero length draws nothing
    }

    double u0 = 0, u1 = 0;
    if (visiblePart(st, x0, z0, x1, z1, u0, u1)) {
        const double a0 = alongX ? x0 : z0, a1 = alongX ? x1 : z1;
        const double from = a0 + (a1 - a0) * u0, to = a0 + (a1 - a0) * u1;
        const double length = std::fabs(to - from);
        if (length / step > kMaxStraightSteps)
            step = length / kMaxStraightSteps;
        const double dir = to >= from ? 1 : -1;
        int count = 0;
        for (double e = from; dir * (to - e) >= 0; e = from + dir * step * ++count) {
            const double u = (e - a0) / (a1 - a0);
            markAt(st, alongX ? e : x0 + (x1 - x0) * u, alongX ? z0 + (z1 - z0) * u : e);
            if (!atOnce && count % kStepsPerEventPass == kStepsPerEventPass - 1)
                letEventsIn(st);
            if (lineCut(st))
                return;
        }
    }
    markAt(st, x1, z1);
    target[AxisX] = x1;
    target[AxisZ] = z1;
}

} // namespace quorlan
