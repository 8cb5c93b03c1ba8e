/*
 * Tests for choosing a program: listing the program files of one folder, a search through
 * subfolders that hands each entry to a callback and runs the operator's events between entries,
 * the folder the chooser starts in, and choosing then opening a program so that it gets its own
 * settings file. Each test has a Station on a temporary folder holding default machine and
 * defaults files. tree() lays out names and sizes that each rule must accept or skip.
 * chooseProgram only records the choice; openChosenProgram then creates or loads the program's
 * settings, so the tests call them in that order.
 */
#include "config/settings.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "files/file_chooser.h"
#include "tests/support/fake_card.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_buttons.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;

namespace {

struct Chooser : ::testing::Test {
    TempDir dir;
    SimClock clock;
    ScriptedOperator ui;
    FakeCard card;
    Station st{clock, ui, card, dir / "program"};

    Chooser()
    {
        // The operator draws with drawAsTheWindow; the button captions and enabled states checked
        // after opening a program are read from it.
        ui.drawPhase = drawAsTheWindow;
        fs::create_directories(st.programFolder);
        EXPECT_TRUE(writeDefaultMachineFile(st));
        EXPECT_TRUE(writeDefaultDefaultsFile(st, "0"));
        // Writing the default files may leave messages; clearing them means each test sees only
        // the messages its own calls produce.
        ui.messages.clear();
    }

    // jobs/ with the cases of the name and size rules, a subfolder, and a link to a folder
    // elsewhere that the search must not follow.
    fs::path tree()
    {
        const fs::path jobs = dir / "jobs";
        writeText(jobs / "PART.NC", "");
        writeText(jobs / "PART.NC1", "G00 X1\n");
        writeText(jobs / "PART.NCD", "G00 X1\n");
        writeText(jobs / "part.Nc", "G00 X1\n");
        writeText(jobs / "notes.txt", "x\n");
        writeText(jobs / "deep" / "SHAFT.NC", "G01 Z-1\n");
        writeText(dir / "elsewhere" / "HIDDEN.NC", "G00 X1\n");
        fs::create_directory_symlink(dir / "elsewhere", jobs / "link");
        return jobs;
    }

    std::vector<std::string> search(const fs::path& root, int& flag)
    {
        std::vector<std::string> found;
        // The search runs while flag stays -1; ClosingTheChooserStopsTheSearch sets it to 0 from
        // an event pass and the search ends.
        flag = -1;
        searchPrograms(st, root, flag, [&](const std::string& e) { found.push_back(e); });
        // Entries come in directory order, which is not fixed, so they are sorted before being
        // compared.
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(Chooser, FileListShowsProgramsOfEveryLetterCaseEmptyOnesToo)
{
    std::error_code ec;
    const auto names = listProgramFiles(tree(), ec);
    EXPECT_FALSE(ec);
    // .NC and .NCD of any letter case are listed, even the empty PART.NC; PART.NC1, notes.txt and
    // deep/SHAFT.NC are not.
    EXPECT_EQ(names, (std::vector<std::string>{"PART.NC", "part.Nc", "PART.NCD"}));

    // A folder that cannot be read is reported through ec, not by an exception.
    listProgramFiles(dir / "missing", ec);
    EXPECT_TRUE(ec);
}

TEST_F(Chooser, DriveSearchListsNonEmptyProgramsAndStaysOffLinks)
{
    const fs::path jobs = tree();
    int flag = 0;
    const auto found = search(jobs, flag);
    const std::string sep(1, fs::path::preferred_separator);
    // Unlike the list, the search skips the empty PART.NC and never reaches HIDDEN.NC through the
    // link. Each entry is the name, four tabs, then the folder with a trailing separator, and the
    // byte sort puts the upper-case names first.
    EXPECT_EQ(found, (std::vector<std::string>{
                         "PART.NCD\t\t\t\t" + jobs.string() + sep,
                         "SHAFT.NC\t\t\t\t" + (jobs / "deep").string() + sep,
                         "part.Nc\t\t\t\t" + jobs.string() + sep,
                     }));
    // found[1] is the SHAFT.NC entry. Its folder ends with the separator, so folder followed by
    // name gives the file's full path.
    const SearchEntry e = parseSearchEntry(found[1]);
    EXPECT_EQ(e.name, "SHAFT.NC");
    EXPECT_EQ(fs::path(e.folder + e.name), jobs / "deep" / "SHAFT.NC");
    // More than five event passes for three entries shows events run during the walk and not only
    // once at its end.
    EXPECT_GT(ui.eventPasses, 5); // events run between entries
}

TEST_F(Chooser, ClosingTheChooserStopsTheSearch)
{
    const fs::path jobs = tree();
    int flag = 0;
    std::vector<std::string> found;
    // Cancel comes at the first event pass, so exactly one pass runs and at most one entry is
    // reported before the search stops.
    ui.onEvents = [&] { flag = 0; }; // the operator presses Cancel at the first chance
    flag = -1;
    searchPrograms(st, jobs, flag, [&](const std::string& e) { found.push_back(e); });
    EXPECT_EQ(ui.eventPasses, 1);
    EXPECT_LE(found.size(), 1u);
}

TEST_F(Chooser, StartsInToolpathDirOrElseTheProgramFolder)
{
    // The defaults file written by the fixture leaves Toolpath Dir empty, so the program folder is
    // used.
    EXPECT_EQ(chooserStartFolder(st), st.programFolder); // empty Toolpath Dir
    const fs::path jobs = tree();
    ASSERT_TRUE(rememberThisFolder(st, jobs.string()));
    EXPECT_EQ(chooserStartFolder(st), jobs);
    // A folder that does not exist is still remembered, but chooserStartFolder then falls back to
    // the program folder.
    ASSERT_TRUE(rememberThisFolder(st, (dir / "gone").string()));
    EXPECT_EQ(chooserStartFolder(st), st.programFolder);
}

TEST_F(Chooser, RememberThisFolderBacksUpAndReplacesOnlyLine20)
{
    const auto before = *readLines(defaultsFilePath(st));
    ASSERT_TRUE(rememberThisFolder(st, "/srv/jobs"));
    // The defaults file as it was before the change is kept as default.bak in the program folder.
    EXPECT_EQ(*readLines(st.programFolder / "default.bak"), before);
    const auto after = *readLines(defaultsFilePath(st));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], i == 19 ? "Toolpath Dir=/srv/jobs" : before[i]) << "line " << i + 1;
}

TEST_F(Chooser, ChoosingAProgramCreatesItsSettingsAndLoadsThem)
{
    // The dot in the folder name checks that only the file's own extension is cut off: the base
    // path is jobs.v2/PART.
    const fs::path folder = dir / "jobs.v2";
    writeText(folder / "PART.NC", "G00 X1\n");
    const std::string path = (folder / "PART.NC").string();

    // Choosing sets the base path and shows the name and path, but creates no settings file yet.
    chooseProgram(st, path, "PART.NC");
    EXPECT_EQ(st.settings.programBasePath, (folder / "PART").string());
    EXPECT_EQ(ui.programName, "PART.NC");
    EXPECT_EQ(ui.programPath, path);

    // A stop request left from earlier must be cleared by opening the program.
    operationStop(st).request();
    ASSERT_TRUE(openChosenProgram(st));
    EXPECT_TRUE(fs::exists(folder / "PART.CFG"));
    // The message keeps its doubled spaces and ends its first line with a lone CR.
    EXPECT_EQ(ui.messageTexts(),
              (std::vector<std::string>{"A new  PART.CFG  file was created using default settings.\r"
                                        "Be sure to check the SETUP before running the file."}));
    EXPECT_FALSE(operationStop(st).requested());
    // After opening, program button 3 reads &Start and buttons 3 and 4 are enabled.
    EXPECT_EQ(ui.programButtonCaption(3), "&Start");
    EXPECT_TRUE(ui.programButtonEnabled(3));
    EXPECT_TRUE(ui.programButtonEnabled(4));

    // Its own settings are loaded from then on, and shown on the bars.
    auto lines = *readLines(folder / "PART.CFG");
    // Index 5, the sixth line of the created file, holds Cut Speed; the next open must read 34
    // from it and show it on bar 1.
    lines[5] = "Cut Speed=34";
    writeText(folder / "PART.CFG", crlf(lines));
    ui.messages.clear();
    ASSERT_TRUE(openChosenProgram(st));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_DOUBLE_EQ(st.settings.cutSpeed, 34);
    EXPECT_EQ(ui.bars[1].label, "34");
}

TEST_F(Chooser, OpeningWithoutAReadableProgramStopsQuietly)
{
    bool shown = false;
    // With no program chosen, openProgram calls the given callback and returns false.
    EXPECT_FALSE(openProgram(st, [&] { shown = true; }));
    EXPECT_TRUE(shown);
    // A chosen file that is gone opens nothing, creates no settings file and shows no message.
    chooseProgram(st, (dir / "vanished.nc").string(), "vanished.nc");
    EXPECT_FALSE(openChosenProgram(st));
    EXPECT_FALSE(fs::exists(dir / "vanished.CFG"));
    EXPECT_TRUE(ui.messages.empty());
}

} // namespace
