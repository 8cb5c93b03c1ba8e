#include "core/clock.h"

#include <chrono>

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

} // namespace quorlan
