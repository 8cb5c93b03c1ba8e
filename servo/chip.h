#pragma once

#include "core/chip_protocol.h"

#include <array>
#include <cstdint>
#include <string>

namespace quorlan {

struct Station;

// The four filter coefficients.
struct FilterGains {
    double kp = 0;
    double ki = 0;
    double kd = 0;
    double il = 0;
};

// Filter defaults of the servo layer's own (the factory gains are in core/machine_constants.h).
inline constexpr FilterGains kResetGains{125, 15, 1000, 15};  // an axis chip right after RESET
inline constexpr FilterGains kSpindleStartGains{2, 0, 3, 0};  // the spindle without a gains text
// rev/s^2: the spindle chip's ramp, loaded at speed 0 once its filter is set.
inline constexpr double kSpindleStartAccel = 8;

// Chip values from machine values: the nearest integer (halves to even), or the smallest
// integer not below the value, limited to the 32-bit range of a chip long so that a wild value
// from a program or a setting can never wrap; NaN gives 0.
std::int32_t chipRound(double value);
std::int32_t chipCeil(double value);

// Waits for the chip, then writes a command byte to its command register.
void sendCommand(Station& st, int chip, int command);
// Writes a 16-bit word (its low 16 bits), high byte first, each byte after a busy check.
void writeWord(Station& st, int chip, int word);
// The four bytes of a 32-bit value, most significant first (two's complement).
std::array<int, 4> splitLong(std::int32_t value);
// Writes a 32-bit value, most significant byte first.
void writeDataLong(Station& st, int chip, std::int32_t value);
// Sends a report command and reads back its 32-bit signed value.
std::int32_t readDataLong(Station& st, int chip, int reportCommand);
// One read of the chip's status byte (-1 with no card open).
int readChipStatus(Station& st, int chip);

// Cold start: RESET until the chip answers, then default filter, stop error and trajectory
// limits. False when the operator gave up on the chip (demo mode from then on).
[[nodiscard]] bool resetChip(Station& st, int chip);
// Warm start after a fault: no RESET, so the chip keeps its position. False on a timeout.
[[nodiscard]] bool resumeChip(Station& st, int chip);
// Loads the filter: `gains` ("kp,ki,kd,il"), when not empty, replaces the defaults. Returns the
// coefficients sent (the defaults in demo mode).
FilterGains loadFilter(Station& st, int chip, FilterGains defaults, const std::string& gains);
// The coefficients a gains text holds; a missing or non-numeric field reads 0.
FilterGains parseGains(const std::string& gains);
// The position error (counts) beyond which the chip switches its motor off.
void loadStopError(Station& st, int chip, int counts);
// RSTI until the chip shows no flag in bits 0 to 5.
void clearChipFlags(Station& st, int chip);

} // namespace quorlan
