#include "servo/chip.h"

#include "config/settings.h"
#include "core/machine_constants.h"
#include "core/station.h"
#include "servo/faults.h"
#include "servo/motion.h"
#include "servo/registers.h"

#include <cmath>
#include <limits>

namespace quorlan {

namespace {

// The longest the initialisation waits for a chip to settle after RSTI; a chip that is still
// not answering by then is reported like one that never came out of RESET.
constexpr double kSettleLimit = 3.0;

std::int32_t limitToChip(double v)
{
    if (std::isnan(v))
        return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

bool resetAnswered(int status) { return status == 0xC4 || status == 0x84; }
bool resetFlagsCleared(int status) { return status == 0x80 || status == 0xC0; }
// Bits 0 to 5 clear: 0x00, 0x40, 0x80 or 0xC0.
bool flagsCleared(int status) { return status >= 0 && status <= 0xFF && (status & 0x3F) == 0; }

// Lets busyTimeoutEnabled hold for one scope only.
struct BusyTimeout {
    explicit BusyTimeout(Station& st) : st(st), was(st.servo.busyTimeoutEnabled)
    {
        st.servo.busyTimeoutEnabled = true;
    }
    ~BusyTimeout() { st.servo.busyTimeoutEnabled = was; }
    Station& st;
    bool was;
};

bool silent(const Station& st, int chip) { return st.servo.chipSilent[static_cast<size_t>(chip)]; }

// RSTI (after MSKI with `mask` when mask >= 0) and a settling wait, until `accepted` holds for
// the status; gives up after `limit` seconds, or at once for a chip found not answering. True
// when the status was accepted.
bool settleFlags(Station& st, int chip, int mask, double settle, bool (*accepted)(int),
                 double limit)
{
    const double start = st.clock.now();
    for (;;) {
        if (silent(st, chip))
            return false;
        if (mask >= 0) {
            sendCommand(st, chip, kCmdMaskInterrupts);
            writeWord(st, chip, mask);
        }
        sendCommand(st, chip, kCmdResetFlags);
        writeWord(st, chip, 0x0000);
        waitSeconds(st, settle);
        if (accepted(readChipStatus(st, chip)))
            return true;
        if (st.clock.now() - start > limit)
            return false;
    }
}

} // namespace

std::int32_t chipRound(double value) { return limitToChip(std::nearbyint(value)); }
std::int32_t chipCeil(double value) { return limitToChip(std::ceil(value)); }

void sendCommand(Station& st, int chip, int command)
{
    waitNotBusy(st, chipCommandRegister(chip));
    writeRegister(st, chipCommandRegister(chip), command);
}

void writeWord(Station& st, int chip, int word)
{
    for (int shift : {8, 0}) {
        waitNotBusy(st, chipCommandRegister(chip));
        writeRegister(st, chipDataRegister(chip), (word >> shift) & 0xFF);
    }
}

std::array<int, 4> splitLong(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<int>(bits >> 24), static_cast<int>((bits >> 16) & 0xFF),
            static_cast<int>((bits >> 8) & 0xFF), static_cast<int>(bits & 0xFF)};
}

void writeDataLong(Station& st, int chip, std::int32_t value)
{
    for (int byte : splitLong(value)) {
        waitNotBusy(st, chipCommandRegister(chip));
        writeRegister(st, chipDataRegister(chip), byte);
    }
}

std::int32_t readDataLong(Station& st, int chip, int reportCommand)
{
    sendCommand(st, chip, reportCommand);
    long long b[4];
    for (auto& byte : b) {
        waitNotBusy(st, chipCommandRegister(chip));
        byte = readRegister(st, chipDataRegister(chip));
    }
    long long v = b[0] * 16777216 + b[1] * 65536 + b[2] * 256 + b[3];
    if (b[0] >= 128)
        v -= 4294967296LL;
    return static_cast<std::int32_t>(v);
}

int readChipStatus(Station& st, int chip) { return readRegister(st, chipCommandRegister(chip)); }

bool resetChip(Station& st, int chip)
{
    st.servo.chipSilent[static_cast<size_t>(chip)] = false; // a fresh try
    // The chip counts from 0 again: where the home switch was is no longer known.
    if (static_cast<size_t>(chip) < st.pos.switchAt.size())
        st.pos.switchAt[static_cast<size_t>(chip)].reset();
    st.servo.faults.chip[static_cast<size_t>(chip)].clear();
    for (;;) {
        const double start = st.clock.now();
        bool ready = st.servo.demoMode;
        if (!ready) {
            int status;
            do {
                {
                    BusyTimeout limit(st);
                    sendCommand(st, chip, kCmdReset);
                }
                waitSeconds(st, 0.1);
                status = readChipStatus(st, chip);
            } while (!resetAnswered(status) && st.clock.now() - start <= 3.0);
            ready = resetAnswered(status) &&
                    settleFlags(st, chip, 0x0000, 0.1, resetFlagsCleared, kSettleLimit);
        }
        if (ready) {
            if (chip < AxisSpindle)
                loadStopError(st, chip, kStopErrorAfterReset);
            loadFilter(st, chip, kResetGains, {});
            // Sets the trajectory limits without motion: the chip's position is 0 after RESET.
            moveAbsolute(st, chip, 1000, 1000, 0);
            waitSeconds(st, 0.1);
            return true;
        }
        const Answer answer = st.ui.message("Error communicating with the servo controller\n"
                                            "Make sure the controller power is turned on. (" +
                                                std::to_string(chip) + ")",
                                            Buttons::RetryCancel, Icon::Warning);
        if (answer != AnswerRetry) {
            st.ui.message("Program will operate in demo mode until restarted.", Buttons::Ok,
                          Icon::Information);
            st.servo.demoMode = true;
            st.servo.cardOpenFailed = true;
            return false;
        }
    }
}

bool resumeChip(Station& st, int chip)
{
    st.servo.chipSilent[static_cast<size_t>(chip)] = false; // a fresh try
    st.servo.faults.chip[static_cast<size_t>(chip)].clear();
    const double start = st.clock.now();
    {
        // Without the time limit a chip that stays busy would hang the station here instead of
        // being reported.
        BusyTimeout limit(st);
        waitNotBusy(st, chipCommandRegister(chip));
    }
    if (st.clock.now() - start > 3.0 ||
        !settleFlags(st, chip, 0x0020, 0.05, flagsCleared, kSettleLimit)) {
        st.ui.message("Timeout error communicating with the servo controller\n"
                      "Make sure the controller power is turned on.",
                      Buttons::Ok, Icon::Warning);
        return false;
    }
    if (chip < AxisSpindle)
        loadStopError(st, chip, kStopErrorAfterReset);
    loadFilter(st, chip, parseGains(kFactoryAxisGains), st.axes[static_cast<size_t>(chip)].gains);
    // The commanded position is set to where the motor really is, so nothing jumps on power-up.
    moveAbsolute(st, chip, 100, 100, actualPosition(st, chip));
    waitSeconds(st, 0.05);
    readChipStatus(st, chip);
    return true;
}

FilterGains parseGains(const std::string& gains)
{
    double v[4] = {0, 0, 0, 0};
    size_t from = 0;
    for (int i = 0; i < 4 && from <= gains.size(); ++i) {
        // The fourth field is the rest of the text; the numeric reading stops at a comma anyway.
        const size_t comma = i < 3 ? gains.find(',', from) : std::string::npos;
        v[i] = numberValue(std::string_view(gains).substr(from, comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return {v[0], v[1], v[2], v[3]};
}

FilterGains loadFilter(Station& st, int chip, FilterGains defaults, const std::string& gains)
{
    if (st.servo.demoMode)
        return defaults;
    const FilterGains g = gains.empty() ? defaults : parseGains(gains);
    sendCommand(st, chip, kCmdLoadFilter);
    writeWord(st, chip, 0x000F); // all four coefficients, derivative sampling every sample
    for (double c : {g.kp, g.ki, g.kd, g.il})
        writeWord(st, chip, chipRound(c) & 0xFFFF);
    sendCommand(st, chip, kCmdUpdateFilter);
    return g;
}

void loadStopError(Station& st, int chip, int counts)
{
    if (st.servo.demoMode)
        return;
    sendCommand(st, chip, kCmdStopError);
    writeWord(st, chip, counts & 0xFFFF);
    waitNotBusy(st, chipCommandRegister(chip));
}

void clearChipFlags(Station& st, int chip)
{
    // A chip whose flags will not clear does not take its commands: it is not answering either.
    if (!settleFlags(st, chip, -1, 0.001, flagsCleared, kChipAnswerLimit) && !silent(st, chip))
        reportChipSilent(st, chip);
}

} // namespace quorlan
