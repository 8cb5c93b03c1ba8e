// The cycle time the station shows is the dry run's: it must be what a run of the station takes
// on the simulated lathe polling every register read by read, from Start to the end of the run,
// with the program's stops counted apart.
#include "files/file_chooser.h"
#include "station/program_buttons.h"
#include "station/startup.h"
#include "tools/dryrun/dryrun.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim_station.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;

namespace {

const fs::path kSample = QUORLAN_NC_SAMPLE_DIR;

// The station's own run of the program in the folder, Resume pressed at every stop: its
// machine time from Start and the stops.
std::pair<double, int> stationRun(const fs::path& dir, const fs::path& program)
{
    SimStation sim;
    Station& st = sim.st;
    st.programFolder = dir;
    startStation(st);
    chooseProgram(st, program.string(), program.filename().string());
    EXPECT_TRUE(openChosenProgram(st));
    int stops = 0;
    sim.ui.onEvents = [&] {
        if (sim.ui.buttons[3].caption == "&Resume" && sim.ui.buttons[3].enabled &&
            st.run.pauseRequested) {
            ++stops;
            programButton_Click(st, 3);
        }
    };
    sim.ui.answers = {AnswerOk}; // the pre-flight's findings, if any
    const double start = sim.clock.peek();
    programButton_Click(st, 3);
    EXPECT_EQ(sim.ui.messageTexts().back(), "Program execution completed.")
        << ::testing::PrintToString(sim.ui.messageTexts());
    return {sim.clock.peek() - start, stops};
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
        for (const char* f : {"CONTROL.DAT", "default.cfg"})
            fs::copy_file(kSample / f, dir / f);
        fs::copy_file(kSample / "SHAFT.CFG", dir / "PART.CFG");
        setKey(dir / "PART.CFG", "Pause Mode", c.pauseMode ? "Y" : "N");
        const fs::path program = dir / "PART.NC";
        writeText(program, c.program);

        DryRunOptions options;
        options.program = program;
        options.settingsFolder = dir.path();
        const CycleEstimate estimate = cycleEstimateOf(dryRun(options));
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

} // namespace
