/*
 * Checks that the simulated clock steps forward on each reading and on advance, and that the
 * monotonic clock never returns an earlier time.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

using namespace quorlan;

TEST(Clock, SimulatedTimeMovesOnEveryReadingAndAdvance)
{
    // The two readings give 0.5 then 1.0, so after advance(2.0) peek reports 3.0.
    SimClock c(0.5);
    EXPECT_DOUBLE_EQ(c.now(), 0.5);
    EXPECT_DOUBLE_EQ(c.now(), 1.0);
    c.advance(2.0);
    EXPECT_DOUBLE_EQ(c.peek(), 3.0);
}

TEST(Clock, MonotonicNeverGoesBack)
{
    MonotonicClock c;
    double last = c.now();
    for (int i = 0; i < 1000; ++i) {
        double t = c.now();
        ASSERT_GE(t, last);
        last = t;
    }
}
