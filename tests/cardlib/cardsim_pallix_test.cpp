// End to end, the older build: a software interrupt through the daemon reaches the waiting thread.

#include "tests/cardlib/library_test.h"

#include <chrono>
#include <thread>

namespace quorlan::cardtest {
namespace {

TEST_F(LibraryTest, CardsimDeliversASoftwareInterruptToTheThread)
{
    Daemon daemon(CARDSIM_BINARY, places.socketFolder);
    ASSERT_TRUE(daemon.running());
    ASSERT_EQ(setupPALLIX(), 0) << errorString();
    ASSERT_EQ(enableirq(), 0) << errorString();
    generateirq();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (cardlib::interruptsTaken() < 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(cardlib::interruptsTaken(), 1u);
    EXPECT_EQ(closePALLIX(), 0);
}

} // namespace
} // namespace quorlan::cardtest
