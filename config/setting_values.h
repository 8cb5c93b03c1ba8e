#pragma once

#include "core/settings_data.h"

#include <string_view>

namespace quorlan {

// How a settings value's text is read.
double numberValue(std::string_view value);    // leading number; &H and &O whole numbers
bool flagValue(std::string_view value);        // contains Y or y
bool strictFlagValue(std::string_view value);  // contains upper-case Y

// A speed within MIN SPEED and MAX SPEED.
double clampSpeed(const Settings& s, double value);

} // namespace quorlan
