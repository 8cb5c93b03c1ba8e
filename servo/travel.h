#pragma once

#include "core/axis_settings.h"
#include "core/settings_data.h"

#include <array>
#include <string>

namespace quorlan {

struct Station;

// The axes whose travel the machine file gives (X TRAVEL, Z TRAVEL), and their letters.
inline constexpr std::array<int, 2> kTravelAxes{AxisX, AxisZ};
const char* travelAxisLetter(int axis);

// "-6 to 0.5": a travel as the operator reads it.
std::string travelRangeText(const AxisTravel& travel);

// How far the span from `low` to `high` (machine positions in the travel's frame) passes the
// travel: 0 inside it, and within half an encoder count of its ends, which the chip cannot be
// sent past.
double travelExcess(const Station& st, int axis, const AxisTravel& travel, double low,
                    double high);

// Before a move of a run is commanded: false, with the run stopped and the operator told
// ("Line 12: X would pass its travel (-6 to 0.5)."), when the point (chip positions, machine
// units) lies past the known travel of an axis. True outside a run, in demo mode, and for an
// axis whose travel or home switch position is not known.
[[nodiscard]] bool runMayMoveTo(Station& st, int axis, double position);
[[nodiscard]] bool runMayMoveTo(Station& st, const std::array<double, 3>& point);

} // namespace quorlan
