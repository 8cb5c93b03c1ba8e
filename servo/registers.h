#pragma once

#include <string>

namespace quorlan {

struct Station;

// Register map of the card. Chip n: command/status at 2n, data at 2n + 1.
inline constexpr int kTimerCounter0 = 8;
inline constexpr int kTimerCounter1 = 9;
inline constexpr int kTimerControl = 11;
inline constexpr int kHomeInputs = 12;
inline constexpr int kGeneralInputsHigh = 13;
inline constexpr int kControlRegister = 14; // read: control inputs; write: control outputs
inline constexpr int kGeneralInputsLow = 15;
inline constexpr int chipCommandRegister(int chip) { return 2 * chip; }
inline constexpr int chipDataRegister(int chip) { return 2 * chip + 1; }

// One byte from a register: 0..255 from an open card, -1 with none. Demo mode is not consulted.
int readRegister(Station& st, int reg);
// One byte (the low byte of value) to a register. Demo mode is not consulted.
void writeRegister(Station& st, int reg, int value);
// No healthy chip stays busy anywhere near this long (a command keeps it busy for microseconds).
inline constexpr double kChipAnswerLimit = 3.0; // s

// Polls a chip's status register until its busy bit clears; returns at once in demo mode and for
// a chip already found not answering. Gives up after kChipAnswerLimit: with busyTimeoutEnabled
// the caller handles that (the chip reset); otherwise the chip is reported as not answering
// (machine stopped, stopRequested set) and its later waits end at once.
void waitNotBusy(Station& st, int statusRegister);
// A timed wait that lets no window event in; longer than 0.2 s it counts down on the status line.
void waitSeconds(Station& st, double seconds);
// Sets the status line and repaints it at once.
void showStatus(Station& st, const std::string& text);

} // namespace quorlan
