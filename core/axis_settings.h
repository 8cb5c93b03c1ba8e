#pragma once

#include "core/machine_constants.h"

#include <string>

namespace quorlan {

// Axis indices; an axis's index is also the index of its motion chip.
enum AxisIndex : int { AxisX = 0, AxisY = 1, AxisZ = 2, AxisSpindle = 3 };
inline constexpr int kAxisCount = 4;

struct AxisSettings {
    double scale = 0.0;          // encoder counts per machine unit (spindle: per rev); 0 = absent
    double velocityFactor = 0.0; // units/s -> counts/sample x 65536
    double accelFactor = 0.0;    // units/s^2 -> counts/sample^2 x 65536
    std::string gains;           // "kp,ki,kd,il"
    double homeBackoff = 0.0;    // signed distance off the switch after homing (units)
    std::string letter;          // axis letter used in messages
};

} // namespace quorlan
