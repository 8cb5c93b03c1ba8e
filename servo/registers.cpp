#include "servo/registers.h"

#include "core/station.h"
#include "servo/faults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace quorlan {

int readRegister(Station& st, int reg)
{
    const int value = st.settings.pnp ? st.card.inportpci(reg) : st.card.inportisa(reg);
    if (st.card.accessFailed() && !st.servo.cardLost)
        reportCardLost(st);
    return value;
}

void writeRegister(Station& st, int reg, int value)
{
    if (st.settings.pnp)
        st.card.outportpci(reg, value);
    else
        st.card.outportisa(reg, value);
    if (st.card.accessFailed() && !st.servo.cardLost)
        reportCardLost(st);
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
    std::optional<WaitReason> told;
    for (long polls = 1; readRegister(st, statusRegister) & 1; ++polls) {
        // The card found lost by this very read (or by a handler meanwhile) ends the wait.
        if (isChip && st.servo.chipSilent[static_cast<size_t>(chip)])
            return;
        if (polls < kPollsBeforeClock)
            continue;
        const double waited = st.clock.now() - start;
        if (waited > kWaitUntold && isChip && !told) {
            const std::string& letter = st.axes[static_cast<size_t>(chip)].letter;
            const std::string name = chip == AxisSpindle ? "spindle"
                                     : letter.empty()    ? "axis " + std::to_string(chip + 1)
                                                         : letter + " axis";
            told.emplace(st, [name] { return "Waiting for the " + name + " chip to answer."; },
                         start);
            told->look();
        }
        if (waited <= kChipAnswerLimit)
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

std::string withReason(const std::string& text, const std::string& reason)
{
    return text.empty() ? reason : text + "   " + reason;
}

WaitReason::WaitReason(Station& st, std::function<std::string()> reason, double since)
    : st_(st), reason_(std::move(reason)), before_(st.ui.statusText()),
      start_(since < 0 ? st.clock.now() : since)
{
}

WaitReason::~WaitReason()
{
    // Put back only what this wait wrote: a text someone else showed meanwhile stays.
    if (!shown_.empty() && st_.ui.statusText() == shown_)
        showStatus(st_, before_);
    if (told_)
        st_.servo.waitingFor.clear();
}

void WaitReason::look()
{
    if (std::fabs(st_.clock.now() - start_) <= kWaitUntold)
        return;
    const std::string reason = reason_();
    const std::string text = withReason(before_, reason);
    st_.servo.waitingFor = reason;
    told_ = true;
    if (text != st_.ui.statusText()) {
        showStatus(st_, text);
        shown_ = text;
    }
}

namespace {
void timedWait(Station& st, double seconds, const std::function<std::string()>& why, bool display)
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
            std::string text = noted + "   " + buf;
            if (why && elapsed > kWaitUntold)
                text = withReason(text, why());
            if (text != lastShown) {
                showStatus(st, text);
                lastShown = text;
            }
        }
        // One sleep to the end, or to the next look at a countdown or the display: every wake-up
        // adds a little to the wait beyond its length.
        const bool sliced = countdown || display;
        st.clock.rest(sliced ? std::min(kCountdownLook, seconds - elapsed) : seconds - elapsed);
        if (display) {
            letDisplayRun(st);
            if (closing(st))
                break;
        }
    }
    if (countdown && mainActive)
        showStatus(st, noted);
}
} // namespace

void waitSeconds(Station& st, double seconds, const std::function<std::string()>& why)
{
    timedWait(st, seconds, why, false);
}

void sleepShowing(Station& st, double seconds, const std::function<std::string()>& why)
{
    timedWait(st, seconds, why, true);
}

void showStatus(Station& st, const std::string& text) { st.ui.showStatus(text); }

} // namespace quorlan
