#include "sim/sim_library.h"

#include <algorithm>

namespace quorlan::sim {

SimCardLibrary::SimCardLibrary(SimCard& card, SimClock* clock, double accessTime)
    : card_(card), clock_(clock), accessTime_(accessTime)
{
}

void SimCardLibrary::spend()
{
    if (clock_)
        clock_->advance(accessTime_);
}

int SimCardLibrary::setupPALLIX()
{
    if (!openFailure_.empty()) {
        error_ = openFailure_;
        return 1;
    }
    open_ = true;
    lost_ = false;
    error_.clear();
    return 0;
}

void SimCardLibrary::loseCard(std::string text)
{
    lost_ = true;
    error_ = std::move(text);
}

int SimCardLibrary::closePALLIX()
{
    if (!open_)
        return 1;
    open_ = false;
    return 0;
}

int SimCardLibrary::inportpci(int reg)
{
    spend();
    if (!open_ || reg < 0 || reg > 15)
        return -1;
    if (lost_)
        return 0xFF;
    const int value = card_.read(reg);
    if (skipPolls_ && clock_)
        skipIfRepeated(reg, value);
    return value;
}

namespace {

// Status and input registers: what they answer changes only with the card's samples and the
// times it knows in advance. Data and timer reads move on by themselves.
bool steadyRegister(int reg) { return (reg < 8 && !(reg & 1)) || reg >= 12; }

} // namespace

void SimCardLibrary::skipIfRepeated(int reg, int value)
{
    if (!steadyRegister(reg)) {
        newRound();
        return;
    }
    LastRead& last = lastRead_[static_cast<size_t>(reg)];
    // An answer that changed in the round is what a loop waits for: the code after the loop
    // begins a round of its own.
    if (last.round == round_ && last.value != value)
        newRound();
    const bool again = last.round == round_ && last.value == value;
    last = {round_, value, again ? last.rounds + 1 : 0};
    polled_ |= 1u << reg;
    // A loop that has gone round a few times reading only status and input registers, each
    // answer the same, cannot see anything new before one of them changes: the clock moves on
    // from one moment an answer may change to the next (just past it, so that the card is
    // there), until one does or kPollSkipLimit has passed. A read repeated once or twice (code
    // that goes on after it) and a loop that also writes or reads data or the timer are left as
    // they are.
    if (last.rounds < kRoundsBeforeSkip)
        return;
    last.rounds = 0;
    const double limit = clock_->peek() + kPollSkipLimit;
    for (;;) {
        double until = 1e300;
        for (int r = 0; r < 16; ++r)
            if (polled_ & (1u << r))
                until = std::min(until, card_.readSteadyUntil(r));
        until += 1e-7;
        if (until > limit)
            return;
        if (until > clock_->peek())
            clock_->advance(until - clock_->peek());
        for (int r = 0; r < 16; ++r)
            if ((polled_ & (1u << r)) &&
                card_.peek(r, clock_->peek()) != lastRead_[static_cast<size_t>(r)].value)
                return;
    }
}

void SimCardLibrary::newRound()
{
    ++round_;
    polled_ = 0;
}

void SimCardLibrary::outportpci(int reg, int value)
{
    spend();
    newRound();
    if (open_ && !lost_ && reg >= 0 && reg <= 15)
        card_.write(reg, value);
}

int SimCardLibrary::inportisa(int)
{
    spend();
    newRound();
    return 0xFF;
}

void SimCardLibrary::outportisa(int, int)
{
    spend();
    newRound();
}

} // namespace quorlan::sim
