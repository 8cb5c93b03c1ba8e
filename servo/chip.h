#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorlan {

struct Station;

// Command bytes of the motion chips.
inline constexpr int kCmdReset = 0x00; // RESET
inline constexpr int kCmdStart = 0x01; // STT: the loaded trajectory takes effect
inline constexpr int kCmdSetIndex = 0x03; // SIP: latch the position at the next index pulse
inline constexpr int kCmdUpdateFilter = 0x04; // UDF
inline constexpr int kCmdReadDesiredVelocity = 0x07; // RDDV
inline constexpr int kCmdReadDesiredPosition = 0x08; // RDDP
inline constexpr int kCmdReadRealPosition = 0x0A; // RDRP
inline constexpr int kCmdStopError = 0x1A; // LPES
inline constexpr int kCmdMaskInterrupts = 0x1C; // MSKI
inline constexpr int kCmdResetFlags = 0x1D; // RSTI
inline constexpr int kCmdLoadFilter = 0x1E; // LFIL
inline constexpr int kCmdLoadTrajectory = 0x1F; // LTRJ

// Status byte bits.
inline constexpr int kStatusBusy = 0x01;
inline constexpr int kStatusTrajectoryComplete = 0x04;
inline constexpr int kStatusIndexPulse = 0x08;
inline constexpr int kStatusPositionError = 0x20;
// Motor off, excessive position error, wraparound, command error.
inline constexpr int kStatusFaultMask = 0xB2;

// The four filter coefficients.
struct FilterGains {
    double kp = 0;
    double ki = 0;
    double kd = 0;
    double il = 0;
};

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
bool resetChip(Station& st, int chip);
// Warm start after a fault: no RESET, so the chip keeps its position. False on a timeout.
bool resumeChip(Station& st, int chip);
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
