#pragma once

#include <array>
#include <optional>
#include <string>

namespace quorlan {

struct Station;

// The setup dialog's diagnostics tab: the card's inputs, the control register driven bit by bit,
// the interval timer's tick check and the chips' positions. Bits are numbered 0 to 7.
struct DiagnosticsState {
    std::array<bool, 8> inputsLow{};  // register 15: inputs 0 to 7
    std::array<bool, 8> inputsHigh{}; // register 13: inputs 8 to 15
    std::array<bool, 8> control{};    // "CtrlReg": what the pass writes to register 14
    std::array<bool, 8> outputs{};    // "Outputs": shown and toggled, driving nothing
    std::array<bool, 8> ctrlInputs{}; // register 14 read back
    std::array<bool, 8> home{};       // register 12
    bool tickInRange = false;
    std::string tickCaption = "Timer tick";
    // X (M1), Z (M3), Spindle (M4)
    std::array<std::string, 3> positions{"0.0000", "0.0000", "0.0000"};
    std::string notice; // why the pass changed a box on its own, for the message line
};

inline constexpr const char* kDiagnosticsWarning =
    "WARNING: Do not click on these unless instructed to do so by technical support!\r\n\r\n"
    "CLICK CANCEL NOW";

// Programs the interval timer the tick check measures: counter 0 divides by 50 and feeds
// counter 1, which divides by 250, both square waves.
void programIntervalTimer(Station& st);
// The "CtrlReg" boxes from controlImage.
void loadControlBoxes(const Station& st, DiagnosticsState& d);

// The tick rate: counter 1's output cycles counted for a little over 0.1 s, times 5.5 per
// second; each wait ends at most 0.1 s after it began, so a stuck output gives about 55.
double measureTimerTicks(Station& st);
// A tick rate the card should show.
bool tickRateInRange(double value);

// One refresh: inputs, the tick check, the control register written from the boxes and read
// back, the home inputs and the positions. Does nothing in demo mode or when the tab is not
// shown (returns false then). The spindle output never goes out with the shield open (unless
// IGNORE SAFETY SHIELD), nor without the shield lock.
bool diagnosticsPass(Station& st, DiagnosticsState& d, bool tabShown);

// A click on a "CtrlReg" box that the technician confirmed: toggles it unless that would switch
// the spindle on with the shield open or release the shield lock with the spindle on; then the
// reason comes back and nothing changes. Switching the spindle on also locks the shield.
std::optional<std::string> toggleControlBox(Station& st, DiagnosticsState& d, int bit);

} // namespace quorlan
