#include "servo/registers.h"

#include "core/station.h"
#include "servo/faults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorlan {

int readRegister(Station& st, int reg)
{
    return st.settings.pnp ? st.card.inportpci(reg) : st.card.inportisa(reg);
}

void writeRegister(Station& st, int reg, int value)
{
    if (st.settings.pnp)
        st.card.outportpci(reg, value);
    else
        st.card.outportisa(reg, value);
}

void waitNotBusy(Station& st, int statusRegister)
{
    if (st.servo.demoMode)
        return;
    const int chip = statusRegister / 2;
    const bool isChip = statusRegister >= 0 && statusRegister < 2 * kAxisCount;
    if (isChip && st.servo.chipSilent[static_cast<size_t>(chip)])
        return;
    const double start = st.clock.now();
    // A command keeps a chip busy for a few polls: the clock is read only once it has stayed
    // busy longer than that, so a healthy exchange costs no clock readings.
    constexpr long kPollsBeforeClock = 64;
    for (long polls = 1; readRegister(st, statusRegister) & 1; ++polls) {
        if (polls < kPollsBeforeClock || st.clock.now() - start <= kChipAnswerLimit)
            continue;
        if (!st.servo.busyTimeoutEnabled && isChip)
            reportChipSilent(st, chip);
        return;
    }
}

namespace {
// How often a countdown on the status line is looked at: well within the tenth it shows.
constexpr double kCountdownLook = 0.01;
} // namespace

void waitSeconds(Station& st, double seconds)
{
    const bool countdown = seconds > 0.2;
    const bool mainActive = st.ui.mainWindowActive();
    const std::string noted = countdown && mainActive ? st.ui.statusText() : std::string();
    std::string lastShown = st.ui.statusText();
    const double start = st.clock.now();
    for (double elapsed = 0; elapsed < seconds; elapsed = std::fabs(st.clock.now() - start)) {
        if (countdown) {
            double remaining = std::trunc(10.0 * (seconds - elapsed)) / 10.0;
            if (remaining < 0)
                remaining = 0;
            char buf[32];
            std::snprintf(buf, sizeof buf, "(%.1f)", remaining);
            const std::string text = noted + "   " + buf;
            if (text != lastShown) {
                showStatus(st, text);
                lastShown = text;
            }
        }
        // One sleep to the end, or to the next look at a countdown: every wake-up adds a little
        // to the wait beyond its length.
        st.clock.rest(countdown ? std::min(kCountdownLook, seconds - elapsed) : seconds - elapsed);
    }
    if (countdown && mainActive)
        showStatus(st, noted);
}

void showStatus(Station& st, const std::string& text) { st.ui.showStatus(text); }

} // namespace quorlan
