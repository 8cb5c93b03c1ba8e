/*
 * Checks a run's target positions against the machine file's axis travel: a position is moved into
 * the travel's frame by subtracting the axis's home switch position, and a point past the travel
 * by more than half an encoder count stops the run and tells the operator which line and axis.
 */
#include "servo/travel.h"

#include "core/station.h"
#include "core/text.h"

#include <algorithm>
#include <cmath>

namespace quorlan {

const char* travelAxisLetter(int axis) { return axis == AxisZ ? "Z" : axis == AxisX ? "X" : "Y"; }

std::string travelRangeText(const AxisTravel& travel)
{
    return generalNumber(travel.low) + " to " + generalNumber(travel.high);
}

double travelExcess(const Station& st, int axis, const AxisTravel& travel, double low, double high)
{
    // The scale is counts per unit, so 0.5 / scale is half a count: with a scale of 10000 a point
    // 0.00003 past an end still gives 0.
    const double scale = std::fabs(st.axes[static_cast<size_t>(axis)].scale);
    const double halfCount = scale != 0 ? 0.5 / scale : 0;
    const double below = travel.low - low;
    const double above = high - travel.high;
    const double excess = std::max(below, above);
    return excess > halfCount ? excess : 0;
}

bool runMayMoveTo(Station& st, int axis, double position)
{
    if (!st.run.running || st.servo.demoMode)
        return true;
    const auto a = static_cast<size_t>(axis);
    if (a >= st.settings.travel.size() || !st.settings.travel[a] || !st.pos.switchAt[a] ||
        st.axes[a].scale == 0)
        return true;
    const AxisTravel& travel = *st.settings.travel[a];
    // The point is passed as both ends of the span.
    const double at = position - *st.pos.switchAt[a];
    if (travelExcess(st, axis, travel, at, at) == 0)
        return true;
    operationStop(st).request();
    st.ui.message("Line " + std::to_string(st.run.lineNumber) + ": " + travelAxisLetter(axis) +
                      " would pass its travel (" + travelRangeText(travel) + ").",
                  Buttons::Ok, Icon::Warning);
    return false;
}

bool runMayMoveTo(Station& st, const std::array<double, 3>& point)
{
    for (int axis : kTravelAxes)
        if (!runMayMoveTo(st, axis, point[static_cast<size_t>(axis)]))
            return false;
    return true;
}

} // namespace quorlan
