// End to end: quorlan-cardsim serving the simulated card, reached through the library's exports.

#include "cardlib/kit/wire.h"
#include "tests/cardlib/library_test.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace quorlan::cardtest {

namespace {

struct CardsimTest : LibraryTest {
    Daemon daemon{CARDSIM_BINARY, places.socketFolder};

    // Polls a register, within a bound, until it holds one of the values.
    int readUntil(int reg, std::initializer_list<int> values)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int v = inportpci(reg);
        while (std::find(values.begin(), values.end(), v) == values.end() && std::chrono::steady_clock::now() < end)
            v = inportpci(reg);
        return v;
    }
};

TEST_F(CardsimTest, AChipResetThroughTheLibraryReadsBackItsStatus)
{
    ASSERT_TRUE(daemon.running());
    ASSERT_EQ(setupPALLIX(), 0) << errorString();
    outportpci(0, 0x00); // RESET to chip 0
    int status = readUntil(0, {0x84, 0xC4});
    EXPECT_TRUE(status == 0x84 || status == 0xC4) << status;

    // status, set and stop work while the library holds the card.
    std::string out;
    outportpci(14, 0x20);
    ASSERT_EQ(daemon.run("status --json", out), 0) << out;
    EXPECT_NE(out.find("\"control\": 32,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"held\": true"), std::string::npos) << out;
    int before = inportpci(14);
    ASSERT_EQ(daemon.run("set shield open", out), 0) << out;
    EXPECT_NE(inportpci(14), before) << "the shield input flips";
    EXPECT_NE(daemon.run("set shield ajar", out), 0);

    EXPECT_EQ(closePALLIX(), 0);
    ASSERT_EQ(daemon.run("status", out), 0);
    EXPECT_NE(out.find("card: free"), std::string::npos) << out;
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_NE(daemon.run("status", out), 0);
}

TEST_F(CardsimTest, AnotherUserCannotReachTheCard)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    ASSERT_TRUE(daemon.running());
    chmod(dir.path().c_str(), 0711);
    EXPECT_EQ(claimAsNobody(kit::wire::socketPath(places.socketFolder)), 2);
    ASSERT_EQ(setupPALLIX(), 0) << errorString() << ": the card is still free";
}

} // namespace
} // namespace quorlan::cardtest
