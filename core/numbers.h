/*
 * Gives the core a single named constant for pi, taken from std::numbers.
 */
#pragma once

#include <numbers>

namespace quorlan {

inline constexpr double kPi = std::numbers::pi;

} // namespace quorlan
