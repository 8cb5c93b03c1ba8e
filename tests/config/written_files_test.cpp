// Every settings file the station writes, compared byte for byte with the files it wrote before
// the settings became one table (tests/config/written/). QUORLAN_WRITE_EXPECTED=1 writes them
// anew instead of comparing: only for a change that means to change a file.
#include "config/settings.h"
#include "config/setup_form.h"
#include "config/tool_offsets.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "files/file_chooser.h"
#include "tests/support/fake_card.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace quorlan;
using namespace quorlan::test;

namespace {

// The expected files live in the source tree, so write mode changes checked-in files.
const std::filesystem::path kExpected = std::filesystem::path(QUORLAN_SOURCE_DIR) / "tests/config/written";

// Short files with a key in another letter case, a repeated key, a line without "=", a blank
// line and keys of no table.
const char* kShortMachine = "pnp=yes\r\nMAX SPEED=99\r\nOWN KEY=1\r\nMAX SPEED=5\r\n\r\nno equals sign\r\n";
// Uses LF line ends where the other two short files use CRLF, so the rewrite is seen to choose its
// own line ends.
const char* kShortDefaults = "Jog Speed=55\nm1 scale=20000\nOwn Line=x\nHome Speed=12\n";
const char* kShortProgram = "Cut Speed=7\r\nTool 3 Z Offset=-.5\r\nNote=kept\r\n";

struct Scenario {
    const char* name;
    std::function<void(Station&, const TempDir&)> run;
    std::vector<const char*> files; // written by the scenario, relative to its folder
};

// A null file text leaves that file absent, so readStartupConfiguration meets a first start for
// it.
void startWithFiles(Station& st, const TempDir& dir, const char* machine, const char* defaults)
{
    if (machine)
        writeText(dir / kMachineFile, machine);
    if (defaults)
        writeText(dir / kDefaultsFile, defaults);
    readStartupConfiguration(st);
}

void loadProgram(Station& st, const TempDir& dir, const char* base)
{
    st.settings.programBasePath = (dir / base).string();
    st.settings.programName = std::string(base) + ".NC";
    // A Full load of a program whose .CFG is missing creates it from the defaults, as the
    // program-created scenario's PART.CFG shows.
    loadProgramSettings(st, LoadMode::Full);
}

// The setup dialog as the operator leaves it: some rows typed over, with blanks around them.
void typeRows(SetupForm& form)
{
    // The blanks around 12 check that the save writes the trimmed value.
    form.rows[5].value = " 12 ";
    form.rows[7].value = "N";
    form.rows[13].value = "-1.5";
    form.rows[30].value = ".25";
}

const std::vector<Scenario> kScenarios = {
    {"first-start", [](Station& st, const TempDir& dir) { startWithFiles(st, dir, nullptr, nullptr); },
     {"CONTROL.DAT", "default.cfg"}},
    {"factory-address",
     [](Station& st, const TempDir&) {
         ASSERT_TRUE(writeDefaultMachineFile(st));
         ASSERT_TRUE(writeDefaultDefaultsFile(st, "768"));
     },
     {"CONTROL.DAT", "default.cfg"}},
    {"completed",
     [](Station& st, const TempDir& dir) { startWithFiles(st, dir, kShortMachine, kShortDefaults); },
     {"CONTROL.DAT", "default.cfg"}},
    {"program-created",
     [](Station& st, const TempDir& dir) {
         startWithFiles(st, dir, nullptr, kShortDefaults);
         loadProgram(st, dir, "PART");
     },
     {"default.cfg", "PART.CFG"}},
    {"program-completed",
     [](Station& st, const TempDir& dir) {
         startWithFiles(st, dir, nullptr, kShortDefaults);
         writeText(dir / "SHORT.CFG", kShortProgram);
         loadProgram(st, dir, "SHORT");
     },
     {"SHORT.CFG"}},
    {"setup-save-defaults",
     [](Station& st, const TempDir& dir) {
         startWithFiles(st, dir, nullptr, nullptr);
         // Adds a line for a key of no table, so the saved default.cfg shows whether unknown lines
         // survive.
         writeText(dir / kDefaultsFile, readText(dir / kDefaultsFile) + "Own Line=x\r\n");
         // The save reads the layout file from the station's folder, so the shipped one is copied
         // there first.
         writeText(dir / kSetupLayoutFile, readText(std::filesystem::path(QUORLAN_DATA_DIR) / kSetupLayoutFile));
         SetupForm form;
         activateSetupForm(st, form);
         typeRows(form);
         ASSERT_TRUE(saveSetupFile(st, form).ok());
     },
     {"default.cfg"}},
    {"setup-save-program",
     [](Station& st, const TempDir& dir) {
         startWithFiles(st, dir, nullptr, nullptr);
         writeText(dir / kSetupLayoutFile, readText(std::filesystem::path(QUORLAN_DATA_DIR) / kSetupLayoutFile));
         writeText(dir / "SHORT.CFG", kShortProgram);
         // Only the base path is set, which is enough for the form and the save to target
         // SHORT.CFG.
         st.settings.programBasePath = (dir / "SHORT").string();
         SetupForm form;
         activateSetupForm(st, form);
         typeRows(form);
         ASSERT_TRUE(saveSetupFile(st, form).ok());
     },
     {"SHORT.CFG"}},
    {"tool-offsets",
     [](Station& st, const TempDir& dir) {
         startWithFiles(st, dir, nullptr, nullptr);
         writeText(dir / "SHORT.CFG", kShortProgram);
         ASSERT_TRUE(writeToolOffset(dir / kDefaultsFile, 3, 1.25, -0.0625).ok());
         ASSERT_TRUE(writeToolOffset(dir / "SHORT.CFG", 3, -2, 0.5).ok());
         // Tool 8 has no lines in SHORT.CFG, so this write appends both keys at the end.
         ASSERT_TRUE(writeToolOffset(dir / "SHORT.CFG", 8, 12.34567, 0).ok());
     },
     {"default.cfg", "SHORT.CFG"}},
    {"toolpath-folder",
     [](Station& st, const TempDir& dir) {
         startWithFiles(st, dir, nullptr, kShortDefaults);
         // Besides default.cfg, this scenario must leave a default.bak, which the comparison below
         // checks.
         ASSERT_TRUE(rememberThisFolder(st, "/srv/parts/"));
     },
     {"default.cfg", "default.bak"}},
};

TEST(WrittenFiles, AreTheFilesWrittenBefore)
{
    // Only the variable's presence counts, so any value, "0" included, switches to writing.
    const bool write = std::getenv("QUORLAN_WRITE_EXPECTED") != nullptr;
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        SimClock clock;
        ScriptedOperator ui;
        FakeCard card;
        Station st{clock, ui, card, dir.path()};
        // Keeps the first-start search inside the empty temp folder, so the files written do not
        // depend on the machine the test runs on.
        st.firstRunSearchRoot = dir.path();
        s.run(st, dir);
        for (const char* f : s.files) {
            SCOPED_TRACE(f);
            const auto expected = kExpected / s.name / f;
            if (write) {
                // In write mode each produced file becomes the expected one, and no comparison is
                // made.
                writeText(expected, readText(dir / f));
                continue;
            }
            // A missing expected file stops this scenario instead of comparing against an empty
            // read.
            ASSERT_TRUE(std::filesystem::exists(expected));
            EXPECT_EQ(readText(dir / f), readText(expected));
        }
    }
}

} // namespace
