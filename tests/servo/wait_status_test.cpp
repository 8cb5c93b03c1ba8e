// Why the machine stands still: a wait longer than half a second says so on the status line after
// the text it found, which stays and comes back alone at the end. On the simulated lathe, with
// the faults that make such waits long.
#include "config/axis.h"
#include "servo/registers.h"
#include "servo/spindle.h"
#include "tests/support/sim_station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace quorlan;
using namespace quorlan::test;
using Lines = std::vector<std::string>;

namespace {

Lines containing(const Lines& trail, const std::string& part)
{
    Lines out;
    for (const auto& t : trail)
        if (t.find(part) != std::string::npos)
            out.push_back(t);
    return out;
}

// The encoder speed shown in a line "... the encoder shows N rpm ...".
int shownRpm(const std::string& line)
{
    const std::string key = "the encoder shows ";
    return std::stoi(line.substr(line.find(key) + key.size()));
}

TEST(WaitStatus, TheSpindleWaitShowsTheEncodersSpeedAfterHalfASecond)
{
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "a spindle that does not come up to speed" : "a healthy spindle");
        SimStation s;
        s.powerUp();
        showStatus(s.st, "Ready");
        if (stuck)
            s.card.setAxisBlocked(AxisSpindle, true);
        double rpm = 1000;
        setSpindleRpm(s.st, rpm, false);

        const Lines told = containing(s.ui.statusTrail, "the encoder shows");
        ASSERT_FALSE(told.empty());
        // The countdown of the wait stays in front; nothing is told in the first half second of
        // the 3.5 s wait.
        EXPECT_EQ(told.front().rfind("Waiting for Spindle...   (2.", 0), 0u) << told.front();
        EXPECT_NE(told.front().find(" rpm of 1000."), std::string::npos) << told.front();
        const int last = shownRpm(told.back());
        if (stuck) {
            EXPECT_EQ(last, 0);
        } else {
            EXPECT_NEAR(last, 1000, 20);
            EXPECT_LT(shownRpm(told.front()), 900) << "still running up";
        }
        EXPECT_EQ(s.ui.statusTrail.back(), "Ready");
    }
}

TEST(WaitStatus, AMissingIndexPulseIsToldWhileTheSyncWaits)
{
    SimStation s;
    s.powerUp();
    double rpm = 1200;
    setSpindleRpm(s.st, rpm, false);
    showStatus(s.st, "Running");
    s.ui.statusTrail.clear();
    s.card.setIndexMissing(AxisSpindle, true);
    syncSpindle(s.st);
    EXPECT_TRUE(operationStop(s.st).requested());

    const Lines told = containing(s.ui.statusTrail, "index pulse");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front().rfind("Synchronizing Lathe.  Wait.   Waiting for the index pulse; the "
                                 "encoder shows ",
                                 0),
              0u)
        << told.front();
    EXPECT_NEAR(shownRpm(told.back()), 1200, 20);
    EXPECT_EQ(s.ui.statusTrail.back(), "Running");

    // With the pulse there, the wait is short and tells nothing.
    SimStation healthy;
    healthy.powerUp();
    setSpindleRpm(healthy.st, rpm, false);
    syncSpindle(healthy.st);
    EXPECT_TRUE(containing(healthy.ui.statusTrail, "index pulse").empty());
}

TEST(WaitStatus, AChipThatStaysBusyIsNamedBeforeItIsGivenUp)
{
    SimStation s;
    s.powerUp();
    showStatus(s.st, "Program is executing.");
    s.card.setChipFault(AxisZ, sim::ChipFault::BusyStuck);
    waitNotBusy(s.st, chipCommandRegister(AxisZ));
    EXPECT_EQ(containing(s.ui.statusTrail, "chip to answer"),
              Lines{"Program is executing.   Waiting for the Z axis chip to answer."});
    EXPECT_TRUE(operationStop(s.st).requested());
}

} // namespace
