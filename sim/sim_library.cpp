#include "sim/sim_library.h"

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
    return lost_ ? 0xFF : card_.read(reg);
}

void SimCardLibrary::outportpci(int reg, int value)
{
    spend();
    if (open_ && !lost_ && reg >= 0 && reg <= 15)
        card_.write(reg, value);
}

int SimCardLibrary::inportisa(int)
{
    spend();
    return 0xFF;
}

void SimCardLibrary::outportisa(int, int) { spend(); }

} // namespace quorlan::sim
