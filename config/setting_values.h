#pragma once

#include "core/settings_data.h"

#include <optional>
#include <string_view>

namespace quorlan {

// How a settings value's text is read.
double numberValue(std::string_view value);    // leading number; &H and &O whole numbers
bool flagValue(std::string_view value);        // contains Y or y
bool strictFlagValue(std::string_view value);  // contains upper-case Y

// An axis's travel, "low,high": two numbers (blanks around them allowed), low below high;
// nullopt for anything else.
std::optional<AxisTravel> travelValue(std::string_view value);

// A speed within MIN SPEED and MAX SPEED.
double clampSpeed(const Settings& s, double value);

} // namespace quorlan
