#include "config/axis.h"

#include "core/station.h"

#include <cmath>

namespace quorlan {

void setAxisScale(Station& st, int axis, double scale)
{
    AxisSettings& a = st.axes.at(static_cast<size_t>(axis));
    a.scale = scale;
    a.velocityFactor = scale * 22.347776;     // scale x 0.000341 x 65536
    a.accelFactor = scale * 0.007620591616;   // scale x 0.000341^2 x 65536
}

void setAxisLetters(Station& st, double xyConfig)
{
    const bool swapped = xyConfig <= 0;
    st.axes[AxisX].letter = swapped ? "Y" : "X";
    st.axes[AxisY].letter = swapped ? "X" : "Y";
    st.axes[AxisZ].letter = "Z";
    st.axes[AxisSpindle].letter = "S";
}

bool isInchMachine(const Station& st) { return std::fabs(st.axes[AxisX].scale) > 4000; }

} // namespace quorlan
