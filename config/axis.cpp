/*
 * Sets an axis's scale with its two derived factors, names the axes from X-Y Config, and
 * classifies the machine as inch or metric from the scale on X.
 */
#include "config/axis.h"

#include "core/machine_constants.h"
#include "core/station.h"

#include <cmath>

namespace quorlan {

void setAxisScale(Station& st, int axis, double scale)
{
    // at() throws std::out_of_range for an axis past the table, and a negative axis becomes a huge
    // size_t, so it throws too.
    AxisSettings& a = st.axes.at(static_cast<size_t>(axis));
    a.scale = scale;
    a.velocityFactor = scale * kVelocityFactorPerCount;
    a.accelFactor = scale * kAccelFactorPerCount;
}

void setAxisLetters(Station& st, double xyConfig)
{
    // For example, 0 and -1 swap X and Y, while 0.5 keeps them.
    const bool swapped = xyConfig <= 0;
    st.axes[AxisX].letter = swapped ? "Y" : "X";
    st.axes[AxisY].letter = swapped ? "X" : "Y";
    st.axes[AxisZ].letter = "Z";
    st.axes[AxisSpindle].letter = "S";
}

bool isInchMachine(const Station& st)
{
    return std::fabs(st.axes[AxisX].scale) > kInchScaleThreshold;
}

bool usesInchTables(const Station& st)
{
    // A scale of -4000 gives fabs 4000, which uses the inch tables although isInchMachine is
    // false.
    return std::fabs(st.axes[AxisX].scale) >= kInchScaleThreshold;
}

} // namespace quorlan
