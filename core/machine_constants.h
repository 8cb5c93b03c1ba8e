#pragma once

// What the station loads into the motion chips and how the chips count time: one source for the
// settings, the servo layer and the simulated card.

namespace quorlan {

// The chips' servo sample, s. A chip takes a velocity in counts a sample and an acceleration in
// counts a sample squared, both times 65536.
inline constexpr double kSamplePeriod = 341e-6;
// Per count of an axis's scale: units/s to the chip's velocity word (22.347776) and units/s^2 to
// its acceleration word (0.007620591616).
inline constexpr double kVelocityFactorPerCount = kSamplePeriod * 65536;
inline constexpr double kAccelFactorPerCount = kSamplePeriod * kSamplePeriod * 65536;

// The factory filter gains ("kp,ki,kd,il") as the settings file holds them. X, Y and Z take
// theirs when an axis has no gains text.
inline constexpr const char* kFactoryAxisGains = "125,15,600,15";
inline constexpr const char* kFactorySpindleGains = "10,0,30,0";

// Stop errors: the position error, in counts, beyond which a chip switches its motor off.
inline constexpr int kStopErrorAfterReset = 4000; // an axis, from its reset or resume on
inline constexpr int kStopErrorAxis = 5000;       // an axis once the controller is initialised
inline constexpr int kStopErrorSpindle = 32760;   // the spindle: practically never trips

} // namespace quorlan
