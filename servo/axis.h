#pragma once

#include <array>
#include <string>

namespace quorlan {

struct Station;

// Axis indices; an axis's index is also the index of its motion chip.
enum AxisIndex : int { AxisX = 0, AxisY = 1, AxisZ = 2, AxisSpindle = 3 };
inline constexpr int kAxisCount = 4;

// The chip's sample period, s.
inline constexpr double kSamplePeriod = 0.000341;

struct AxisSettings {
    double scale = 0.0;          // encoder counts per machine unit (spindle: per rev); 0 = absent
    double velocityFactor = 0.0; // units/s -> counts/sample x 65536
    double accelFactor = 0.0;    // units/s^2 -> counts/sample^2 x 65536
    std::string gains;           // "kp,ki,kd,il"
    double homeBackoff = 0.0;    // signed distance off the switch after homing (units)
    std::string letter;          // axis letter used in messages
};

// Stores the scale and derives both factors; both keep the scale's sign.
void setAxisScale(Station& st, int axis, double scale);

// Axis letters from X-Y Config: X and Y swap when it is 0 or less; Z is always Z.
void setAxisLetters(Station& st, double xyConfig);

// An inch machine has more than 4000 counts per unit on X.
bool isInchMachine(const Station& st);

} // namespace quorlan
