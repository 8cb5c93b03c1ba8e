#pragma once

#include <functional>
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
// (machine stopped, every operation stopped) and its later waits end at once.
void waitNotBusy(Station& st, int statusRegister);
// A timed wait that lets no window event in; longer than 0.2 s it counts down on the status line.
// `why`, when given, says after half a second what the machine waits for (after the countdown).
// The chip protocol's settling waits use it: nothing may read a chip in their middle.
void waitSeconds(Station& st, double seconds, const std::function<std::string()>& why = {});
// A plain sleep of an operation (a spindle ramp, a relay or a lock settling): as waitSeconds, with
// the display running meanwhile (letDisplayRun) so that the window does not freeze; presses wait
// for the next full pass. Ends early once the station closes: the machine has been stopped.
void sleepShowing(Station& st, double seconds, const std::function<std::string()>& why = {});

// How long a wait may keep the machine still before the status line says why.
inline constexpr double kWaitUntold = 0.5; // s
// Why the machine stands still, on the status line once a wait has lasted kWaitUntold: the reason
// follows the text the line held when the wait began, which stays; that text alone comes back
// when the wait ends. look() is called from the wait's loop.
class WaitReason {
public:
    // `since`: when the wait began, on the station's clock; a negative time means now.
    WaitReason(Station& st, std::function<std::string()> reason, double since = -1);
    ~WaitReason();
    WaitReason(const WaitReason&) = delete;
    WaitReason& operator=(const WaitReason&) = delete;
    void look();

private:
    Station& st_;
    std::function<std::string()> reason_;
    std::string before_;
    std::string shown_;
    double start_;
    bool told_ = false; // the reason stands in ServoState::waitingFor
};
// The status text with a wait's reason after it.
std::string withReason(const std::string& text, const std::string& reason);
// Sets the status line and repaints it at once.
void showStatus(Station& st, const std::string& text);

} // namespace quorlan
