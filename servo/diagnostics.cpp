/*
 * Backs the setup dialog's diagnostics tab: each pass copies the card's input registers into box
 * arrays, times the interval timer's output, writes the control register from the "CtrlReg" boxes
 * after applying the spindle and shield-lock rules, reads it back and shows axis positions.
 * controlImage is set to the byte written, so the output helpers change bits starting from the
 * tab's state.
 */
#include "servo/diagnostics.h"

#include "core/station.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"

#include <charconv>
#include <cmath>

namespace quorlan {

namespace {

constexpr int kTimerOutputBit = 0x80;
constexpr double kTickWaitLimit = 0.1; // s: no wait of the tick check lasts longer
constexpr int kSpindleBit = 3;
constexpr int kLockSolenoidBit = 6;

// Box i shows bit i of value, and bits above 7 are ignored: 0x4C, for example, sets boxes 2, 3 and
// 6.
void showBits(std::array<bool, 8>& boxes, int value)
{
    for (int i = 0; i < 8; ++i)
        boxes[static_cast<size_t>(i)] = (value >> i) & 1;
}

// Fixed notation with four decimals, so 1.5 gives "1.5000".
std::string positionText(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

bool shieldOpen(Station& st) { return readRegister(st, kControlRegister) & kInDoorClosed; }

} // namespace

void programIntervalTimer(Station& st)
{
    if (st.servo.demoMode)
        return;
    // With a low byte only, a single write sets each counter's divisor.
    writeRegister(st, kTimerControl, 22); // counter 0, low byte only, square wave, binary
    writeRegister(st, kTimerCounter0, 50);
    writeRegister(st, kTimerControl, 86); // counter 1, the same
    writeRegister(st, kTimerCounter1, 250);
}

void loadControlBoxes(const Station& st, DiagnosticsState& d)
{
    showBits(d.control, st.servo.controlImage);
}

double measureTimerTicks(Station& st)
{
    auto high = [&st] { return (readRegister(st, kTimerCounter1) & kTimerOutputBit) != 0; };
    auto since = [&st](double t) { return st.clock.now() - t; };
    const double t0 = st.clock.now();
    // These two waits line the count up on a falling edge of counter 1's output, so the first
    // counted cycle is a whole one.
    while (!high() && since(t0) < kTickWaitLimit) {
    }
    while (high() && since(t0) < kTickWaitLimit) {
    }
    int cycles = 0;
    const double t1 = st.clock.now();
    // Each turn waits out one low half and one high half. The loop ends only after more than 0.1
    // s: 16 cycles in 0.1 s give 5.5 * 16 / 0.1 = 880, which is inside the accepted range.
    do {
        const double t = st.clock.now();
        while (!high() && since(t) < kTickWaitLimit) {
        }
        while (high() && since(t) < kTickWaitLimit) {
        }
        ++cycles;
    } while (since(t1) <= kTickWaitLimit);
    return 5.5 * cycles / since(t1);
}

bool tickRateInRange(double value) { return value > 750 && value < 950; }

bool diagnosticsPass(Station& st, DiagnosticsState& d, bool tabShown)
{
    if (st.servo.demoMode || !tabShown)
        return false;
    d.notice.clear();
    showBits(d.inputsLow, readRegister(st, kGeneralInputsLow));
    showBits(d.inputsHigh, readRegister(st, kGeneralInputsHigh));

    const double ticks = measureTimerTicks(st);
    d.tickCaption = "Timer tick " + std::to_string(std::lround(ticks));
    d.tickInRange = tickRateInRange(ticks);

    // The spindle runs only behind a closed and locked shield.
    if (d.control[kSpindleBit] && !st.settings.ignoreSafetyShield && shieldOpen(st)) {
        d.control[kSpindleBit] = false;
        d.notice = "Spindle switched off: the safety shield is open.";
    }
    // This runs after the shield test, so a spindle box still on always carries the lock bit into
    // the register write.
    if (d.control[kSpindleBit])
        d.control[kLockSolenoidBit] = true;
    // Box i becomes bit i of the byte. controlImage takes the same value, so later output changes
    // start from what the register holds.
    int image = 0;
    for (int i = 0; i < 8; ++i)
        if (d.control[static_cast<size_t>(i)])
            image |= 1 << i;
    st.servo.controlImage = image;
    writeRegister(st, kControlRegister, image);

    showBits(d.ctrlInputs, readRegister(st, kControlRegister));
    showBits(d.home, readRegister(st, kHomeInputs));

    const int axes[3] = {AxisX, AxisZ, AxisSpindle};
    // Only present axes are refreshed, and an absent axis keeps its earlier text. Each position is
    // shown relative to the axis's homed zero.
    for (size_t box = 0; box < 3; ++box) {
        const int axis = axes[box];
        if (st.axes[static_cast<size_t>(axis)].scale != 0)
            d.positions[box] = positionText(actualPosition(st, axis) -
                                            st.pos.originOffset[static_cast<size_t>(axis)]);
    }
    return true;
}

std::optional<std::string> toggleControlBox(Station& st, DiagnosticsState& d, int bit)
{
    // A bit outside 0 to 7 changes nothing and gives no message.
    if (bit < 0 || bit > 7)
        return std::nullopt;
    const bool on = !d.control[static_cast<size_t>(bit)];
    // In demo mode the shield is not read, so the spindle box switches on without this check.
    if (bit == kSpindleBit && on && !st.settings.ignoreSafetyShield && !st.servo.demoMode &&
        shieldOpen(st))
        return "The spindle cannot be switched on while the safety shield is open.";
    if (bit == kLockSolenoidBit && !on && d.control[kSpindleBit])
        return "The shield lock cannot be released while the spindle is switched on.";
    d.control[static_cast<size_t>(bit)] = on;
    if (bit == kSpindleBit && on)
        d.control[kLockSolenoidBit] = true;
    return std::nullopt;
}

} // namespace quorlan
