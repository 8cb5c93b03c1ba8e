// Set&up and the Tool Setup window as the station runs them, on the simulated lathe.
#include "config/settings.h"
#include "config/setup_form.h"
#include "nc/program_display.h"
#include "servo/controller.h"
#include "servo/diagnostics.h"
#include "servo/motion.h"
#include "station/setup.h"
#include "tests/support/sim_station.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace quorlan;
using namespace quorlan::test;

namespace {

// Each test gets its own temporary folder and simulated station. st and ui are references into s,
// so they live exactly as long as the fixture.
struct SetupStation : ::testing::Test {
    TempDir dir;
    SimStation s;
    Station& st = s.st;
    ScriptedOperator& ui = s.ui;

    void SetUp() override
    {
        // The settings files below are written into programFolder, which is why the tests read
        // default.cfg from dir.
        st.programFolder = dir.path();
        EXPECT_TRUE(writeDefaultMachineFile(st));
        EXPECT_TRUE(writeDefaultDefaultsFile(st, "0"));
        applyProgramSettings(st, LoadMode::Full);
        // The main window with no program loaded.
        enterPhase(st, Phase::NoProgram);
    }
    void loadProgram()
    {
        // Stands in for loading Shaft.nc without an NC file. The base path has no extension, and
        // Shaft.CFG starts as a copy of default.cfg so tests can compare the two line by line.
        st.settings.programBasePath = (dir / "Shaft").string();
        st.settings.programName = "Shaft.nc";
        writeText(dir / "Shaft.CFG", readText(dir / "default.cfg"));
    }
    std::string line(const std::filesystem::path& file, size_t n) { return readLines(file)->at(n); }
};

TEST_F(SetupStation, RefusedPasswordShowsNothingAndStopsNothing)
{
    st.settings.password = "Lathe";
    // Each openSetup takes the next entry: a wrong word, then nullopt for a cancelled prompt, then
    // " LATHE ". The third call accepts it, so the match ignores case and the spaces around the
    // word.
    ui.passwords = {std::string("wrong"), std::nullopt, std::string(" LATHE ")};
    openSetup(st); // a wrong word
    openSetup(st); // Cancel, Esc or the close box
    EXPECT_TRUE(ui.setupCaptions.empty());
    EXPECT_TRUE(st.run.passwordRefused);
    EXPECT_FALSE(operationStop(st).requested()); // a paused run goes on
    EXPECT_TRUE(ui.messages.empty());
    openSetup(st);
    EXPECT_EQ(ui.setupCaptions, std::vector<std::string>{"Configure Defaults"});

    // With a program loaded, LOCK OUT CONFIG ON EXECUTE keeps the dialog shut after the word.
    loadProgram();
    st.settings.lockOutConfigOnExecute = true;
    ui.passwords = {std::string("lathe")};
    openSetup(st);
    // All four prompts were counted, including this one. The lock-out is checked only after the
    // word is accepted, yet no dialog opens.
    EXPECT_EQ(ui.passwordAsked, 4);
    EXPECT_EQ(ui.setupCaptions.size(), 1u);
    st.settings.lockOutConfigOnExecute = false;
    ui.passwords = {std::string("lathe")};
    openSetup(st);
    EXPECT_EQ(ui.setupCaptions.back(), "Setup - [Shaft.nc]");
    EXPECT_EQ(ui.buttons[1].caption, "Set&up"); // the program's settings loaded in full after it
}

TEST_F(SetupStation, ShowingProgramsTheTimerReadsTheRowsAndTheLockOutEachTime)
{
    // 0x46 has bits 1, 2 and 6 set, which are the bits diag.control reports as on below.
    st.servo.controlImage = 0x46;
    s.trace.record = true;
    // Cleared so that the writes checked below are only those made when the dialog opens.
    s.trace.clear();
    SetupForm form;
    DiagnosticsState diag;
    beginSetupDialog(st, form, diag);
    ASSERT_GE(s.trace.writes.size(), 4u);
    EXPECT_EQ(s.trace.writes[0].reg, 11);
    EXPECT_EQ(s.trace.writes[3].reg, 9);
    EXPECT_EQ(form.rows[5].value, "20");
    EXPECT_TRUE(form.saveEnabled);
    EXPECT_TRUE(diag.control[1] && diag.control[2] && diag.control[6] && !diag.control[3]);

    // saveEnabled is worked out again on each opening, so the same form follows the lock-out both
    // ways.
    st.settings.lockOutSettingsChanges = true;
    beginSetupDialog(st, form, diag);
    EXPECT_FALSE(form.saveEnabled);
    st.settings.lockOutSettingsChanges = false;
    beginSetupDialog(st, form, diag);
    EXPECT_TRUE(form.saveEnabled);
}

TEST_F(SetupStation, SaveLoadsTheSettingsAndShowsTheSpeedBars)
{
    SetupForm form;
    DiagnosticsState diag;
    beginSetupDialog(st, form, diag);
    form.rows[5].value = "35";
    form.rows[6].value = "abc";
    EXPECT_FALSE(saveSetup(st, form));
    EXPECT_EQ(rowNotANumber(form), 6);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("Plunge Speed"), std::string::npos);
    EXPECT_EQ(line(dir / "default.cfg", 5), "Cut Speed=20");

    form.rows[6].value = "12";
    EXPECT_EQ(rowNotANumber(form), std::nullopt);
    // Once every row parses, the save writes default.cfg, reloads the speeds and relabels both
    // speed bars.
    EXPECT_TRUE(saveSetup(st, form));
    EXPECT_EQ(line(dir / "default.cfg", 5), "Cut Speed=35");
    EXPECT_EQ(st.settings.cutSpeed, 35);
    EXPECT_EQ(st.settings.plungeSpeed, 12);
    EXPECT_EQ(ui.bars[BarCutSpeed].label, "35");
    EXPECT_EQ(ui.bars[BarPlungeSpeed].label, "12");
    EXPECT_EQ(ui.buttons[1].caption, "&Configure Defaults"); // a Paused load leaves the buttons
}

TEST_F(SetupStation, ToolOffsetFromTheCommandedPositionRelativeToTheOrigin)
{
    s.powerUp();
    loadProgram();
    const std::string defaultsBefore = readText(dir / "default.cfg");
    linearMoveAndWait(st, 20, 2, -0.5, 0, -1.25);
    st.pos.originOffset[AxisX] = -0.25;
    st.pos.originOffset[AxisZ] = 0;
    EXPECT_EQ(toolSetupCaption(st), "Tool Setup - [Shaft.nc]");

    int shown = 0;
    const double before = s.clock.peek();
    // The callback runs once and at least half a second of simulated time passes. Only the
    // program's Shaft.CFG changes.
    EXPECT_TRUE(saveToolOffset(st, 3, [&] { ++shown; }));
    EXPECT_EQ(shown, 1);
    EXPECT_GE(s.clock.peek() - before, 0.5);
    auto expected = *readLines(dir / "default.cfg");
    // Tool 3's lines are 30 and 31, counting from 0, and are written with no leading zero before
    // the point.
    expected[30] = "Tool 3 Offset=-.25";
    expected[31] = "Tool 3 Z Offset=-1.25";
    EXPECT_EQ(readText(dir / "Shaft.CFG"), crlf(expected));
    EXPECT_EQ(readText(dir / "default.cfg"), defaultsBefore);
    EXPECT_DOUBLE_EQ(st.settings.toolOffsetX[3], -0.25);
    EXPECT_DOUBLE_EQ(st.settings.toolOffsetZ[3], -1.25);
    EXPECT_EQ(ui.buttons[3].caption, "&Start"); // a Full load: the idle buttons
}

TEST_F(SetupStation, ToolOffsetWithoutAToolOrFileSaysWhyAndSavesNothing)
{
    s.powerUp();
    const std::string before = readText(dir / "default.cfg");
    int shown = 0;
    // Tool 0 is taken as no tool chosen, so the operator is asked to choose one and nothing is
    // written.
    EXPECT_FALSE(saveToolOffset(st, 0, [&] { ++shown; }));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("Choose the tool"), std::string::npos);

    loadProgram();
    // A missing program settings file is not made again from the defaults. The message names the
    // file and the callback never runs.
    std::filesystem::remove(dir / "Shaft.CFG");
    EXPECT_FALSE(saveToolOffset(st, 2, [&] { ++shown; }));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_NE(ui.messages[1].text.find("Shaft.CFG"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "Shaft.CFG"));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(readText(dir / "default.cfg"), before);
}

TEST_F(SetupStation, ToolOffsetReloadKeepsTheButtonsWithoutAProgramAndPausedRuns)
{
    s.powerUp();
    EXPECT_EQ(toolSetupCaption(st), "Tool Setup - Defaults");
    EXPECT_TRUE(saveToolOffset(st, 1, {}));
    EXPECT_EQ(ui.buttons[1].caption, "&Configure Defaults");
    EXPECT_FALSE(ui.buttons[3].enabled); // no Start without a program

    loadProgram();
    // From here the run counts as paused, which the Resume caption and the kept work offset below
    // check.
    enterPhase(st, Phase::AtClearance);
    st.settings.workOffset[0] = 1; // from the last full load
    linearMoveAndWait(st, 20, 2, -0.5, 0, 0);
    EXPECT_TRUE(saveToolOffset(st, 4, {}));
    EXPECT_EQ(line(dir / "Shaft.CFG", 32), "Tool 4 Offset=-.5");
    EXPECT_DOUBLE_EQ(st.settings.toolOffsets[4].x, 0.5); // a Paused load keeps the work offset
    EXPECT_EQ(ui.buttons[3].caption, "&Resume");
}

TEST_F(SetupStation, StoppingTheMachineClosesTheSetupAndPasswordWindows)
{
    stopMachine(st);
    EXPECT_EQ(ui.setupWindowsClosed, 1);
}

} // namespace
