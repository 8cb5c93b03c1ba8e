/*
 * Measures seconds on the system's steady clock from the moment the clock object is constructed,
 * so now() starts near zero. A rest sleeps only for a positive time; a rest of zero or less
 * returns at once.
 */
#include "core/clock.h"

#include <chrono>
#include <thread>

namespace quorlan {

namespace {
long long steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

MonotonicClock::MonotonicClock() : originNs_(steadyNs()) {}

double MonotonicClock::now() { return static_cast<double>(steadyNs() - originNs_) * 1e-9; }

void MonotonicClock::rest(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace quorlan
