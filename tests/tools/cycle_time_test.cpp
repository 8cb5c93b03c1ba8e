// The cycle time the station shows is the dry run's: it must be what a run of the station takes
// on the simulated lathe polling every register read by read, from Start to the end of the run,
// with the program's stops counted apart.
#include "files/file_chooser.h"
#include "nc/run_control.h"
#include "station/cycle_time.h"
#include "station/program_buttons.h"
#include "station/startup.h"
#include "tools/dryrun/dryrun.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim_station.h"
#include "tests/support/temp_dir.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;

namespace {

const fs::path kSample = QUORLAN_NC_SAMPLE_DIR;

// The station's own run of the program, loaded as the file chooser loads it, Resume pressed at
// every stop, `watch` called at every event pass: its machine time from Start and the stops.
std::pair<double, int> runInStation(SimStation& sim, const fs::path& program,
                                    const std::function<void()>& watch = {})
{
    Station& st = sim.st;
    chooseProgram(st, program.string(), program.filename().string());
    EXPECT_TRUE(openChosenProgram(st));
    int stops = 0;
    sim.ui.onEvents = [&] {
        if (sim.ui.buttons[3].caption == "&Resume" && sim.ui.buttons[3].enabled &&
            st.run.pauseRequested) {
            ++stops;
            programButton_Click(st, 3);
        }
        if (watch)
            watch();
    };
    sim.ui.answers = {AnswerOk}; // the pre-flight's findings, if any
    const double start = sim.clock.peek();
    programButton_Click(st, 3);
    EXPECT_EQ(sim.ui.messageTexts().back(), "Program execution completed.")
        << ::testing::PrintToString(sim.ui.messageTexts());
    sim.ui.onEvents = nullptr;
    return {sim.clock.peek() - start, stops};
}

std::pair<double, int> stationRun(const fs::path& dir, const fs::path& program)
{
    SimStation sim;
    sim.st.programFolder = dir;
    startStation(sim.st);
    return runInStation(sim, program);
}

// A program folder with the sample's settings and `program` as PART.NC, its settings file
// changed by `keys`.
fs::path partFolder(const TempDir& dir, const char* program,
                    std::initializer_list<std::pair<const char*, const char*>> keys)
{
    for (const char* f : {"CONTROL.DAT", "default.cfg"})
        fs::copy_file(kSample / f, dir / f);
    fs::copy_file(kSample / "SHAFT.CFG", dir / "PART.CFG");
    for (const auto& [key, value] : keys)
        setKey(dir / "PART.CFG", key, value);
    writeText(dir / "PART.NC", program);
    return dir / "PART.NC";
}

CycleEstimate estimateOf(const TempDir& dir, const fs::path& program,
                         std::optional<MachineStand> machine = {})
{
    DryRunOptions options;
    options.program = program;
    options.settingsFolder = dir.path();
    options.machine = machine;
    return cycleEstimateOf(dryRun(options));
}

TEST(CycleTime, IsWhatTheStationsRunTakesOnTheSimulatedLathe)
{
    struct Case {
        const char* what;
        const char* program;
        bool pauseMode;
        int stops;
    };
    const Case cases[] = {
        {"turning", "M06 T1\nM03 S800\nG00 X0.7 Z0.1\nG01 Z-2 F8\nG01 X0.75\nG00 Z0.1\nM05\n", false, 0},
        {"an arc and a dwell", "M06 T1\nM03 S1200\nG00 X0.5 Z0.1\nG01 Z-0.5 F6\n"
                               "G02 X0.7 Z-0.7 R0.2\nG04 P15\nG00 X0.9\nM05\n", false, 0},
        {"a thread", "M06 T1\nM03 S400\nG00 X0.6 Z0.2\nG33 X0.45 Z-0.6 K0.0769 I0.01\nG00 X0.8\n", false, 0},
        {"stops with Pause Mode on", "M06 T2\nM03 S800\nG00 X0.7 Z0.1\nM00\nG01 Z-1 F10\n"
                                     "M01\nG00 X0.8\n", true, 3},
        {"stops with Pause Mode off", "M06 T2\nM03 S800\nG00 X0.7 Z0.1\nM00\nG01 Z-1 F10\n"
                                      "M01\nG00 X0.8\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path program =
            partFolder(dir, c.program, {{"Pause Mode", c.pauseMode ? "Y" : "N"}});
        const CycleEstimate estimate = estimateOf(dir, program);
        const auto [seconds, stops] = stationRun(dir.path(), program);
        EXPECT_TRUE(estimate.completed);
        // Within 0.5%: a G33 pass waits for the index pulse, so where the spindle stands when a
        // pass begins, which moves with every microsecond before, decides up to a turn a pass.
        EXPECT_NEAR(estimate.seconds, seconds, seconds * 0.005);
        EXPECT_EQ(estimate.stops, c.stops);
        EXPECT_EQ(stops, c.stops);
        ASSERT_FALSE(estimate.lines.empty());
        EXPECT_EQ(estimate.lines.front().line, 1);
        EXPECT_GT(estimate.lines.back().seconds, estimate.lines.front().seconds);
    }
}

// The next run starts where the last one left the machine: far from its home switches after a
// program that ends away from them, on a frame the homing or the operator's zero gave.
TEST(CycleTime, StartsWhereTheMachineStands)
{
    const char* endsAway = "M06 T1\nM03 S800\nG00 X0.7 Z0.1\nG01 Z-2 F8\nG00 X-1.5 Z-6\nM05\n";
    for (const char* homeBefore : {"Y", "N"}) {
        SCOPED_TRACE(std::string("Home Before Run=") + homeBefore);
        TempDir dir;
        const fs::path program =
            partFolder(dir, endsAway, {{"Home Before Run", homeBefore}, {"Home After Run", "N"}});
        SimStation sim;
        sim.st.programFolder = dir.path();
        startStation(sim.st);
        if (std::string(homeBefore) == "N") {
            // A homing of its own first: the run goes where its frame says, within the travel.
            ASSERT_TRUE(homeAxes(sim.st));
        }
        runInStation(sim, program);
        const MachineStand stand = machineStandOf(sim.st);
        const CycleEstimate fromPowerOn = estimateOf(dir, program);
        const CycleEstimate fromThere = estimateOf(dir, program, stand);
        const double seconds = runInStation(sim, program).first;
        EXPECT_NEAR(fromThere.seconds, seconds, seconds * 0.005);
        // The case tells: from where the simulated lathe is switched on it takes another time.
        EXPECT_GT(std::fabs(fromPowerOn.seconds - seconds), seconds * 0.02);
    }
}

// After the program's last line the homing still counts down what is left, to about nothing.
TEST(CycleTime, WhatIsLeftCountsDownThroughTheHomingAfterTheRun)
{
    TempDir dir;
    const fs::path program =
        partFolder(dir, "M06 T1\nM03 S800\nG00 X0.7 Z0.1\nG01 Z-2 F8\nG00 X-1.5 Z-6\nM05\n",
                   {{"Home After Run", "Y"}});
    SimStation sim;
    sim.st.programFolder = dir.path();
    startStation(sim.st);
    sim.st.cycle.estimate = estimateOf(dir, program);
    std::vector<std::pair<double, double>> left; // clock, seconds left, while homing after
    const auto secondsLeft = [](const std::string& text) {
        const auto slash = text.find(" / ");
        int m = 0, s = 0;
        EXPECT_EQ(std::sscanf(text.c_str() + slash + 3, "%d:%d left", &m, &s), 2) << text;
        return 60.0 * m + s;
    };
    const double seconds = runInStation(sim, program, [&] {
        const std::string text = cycleLabelTick(sim.st);
        if (sim.ui.statusText() == "Moving machine to home position.")
            left.emplace_back(sim.clock.peek(), secondsLeft(text));
    }).first;
    EXPECT_NEAR(sim.st.cycle.estimate->seconds, seconds, seconds * 0.005);
    ASSERT_GE(left.size(), 2u);
    const double homing = left.back().first - left.front().first;
    ASSERT_GT(homing, 3.0);
    EXPECT_NEAR(left.front().second, homing, 1.5);
    EXPECT_LE(left.back().second, 1.0);
    for (size_t i = 1; i < left.size(); ++i)
        EXPECT_LE(left[i].second, left[i - 1].second);
}

} // namespace
