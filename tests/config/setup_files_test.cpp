// The setup dialog's file handling and the tool offsets, on files compared byte for byte.
#include "config/settings.h"
#include "config/setup_form.h"
#include "config/tool_offsets.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "tests/support/fake_card.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/resource.h>

using namespace quorlan;
using namespace quorlan::test;

namespace {

// Builds one "key=value" line for each kDefaultsFactory entry, in table order, with nothing around
// the "=". The tests treat a line's index as the index of the setup row with the same key: 5 is
// Cut Speed and 19 is Toolpath Dir.
std::vector<std::string> factoryDefaults()
{
    std::vector<std::string> lines;
    for (const auto& f : kDefaultsFactory)
        lines.push_back(std::string(f.key) + "=" + std::string(f.value));
    return lines;
}

// Lines with some replaced: {index, new line}.
std::vector<std::string> with(std::vector<std::string> lines, const std::map<size_t, std::string>& changes)
{
    // at() throws for an index past the end, so a case that names a line the table lacks fails
    // loudly instead of growing the file.
    for (const auto& [i, line] : changes)
        lines.at(i) = line;
    return lines;
}

std::string shippedLayout() { return readText(std::filesystem::path(QUORLAN_DATA_DIR) / "cfgsetup.dat"); }

// The shipped layout file with its first `groups` groups only.
std::string layoutGroups(size_t groups)
{
    // A group is three lines: the row's label, its help text (a leading '!' marks a defaults-only
    // row) and its accepted characters. So 10 groups keep the first 30 lines, which are joined
    // again with CRLF.
    const auto lines = *readLines(std::filesystem::path(QUORLAN_DATA_DIR) / "cfgsetup.dat");
    std::vector<std::string> kept(lines.begin(), lines.begin() + static_cast<long>(3 * groups));
    return crlf(kept);
}

// Each test gets a fresh temp folder, simulated clock, scripted operator and fake card. st comes
// last because members are built in declaration order and the Station is handed all four.
struct SetupFiles : ::testing::Test {
    TempDir dir;
    SimClock clock;
    ScriptedOperator ui;
    FakeCard card;
    Station st{clock, ui, card, dir.path()};

    void SetUp() override
    {
        // Each test starts from a default.cfg that holds the factory lines with CRLF endings and
        // from the shipped layout.
        writeText(dir / "default.cfg", crlf(factoryDefaults()));
        writeText(dir / "cfgsetup.dat", shippedLayout());
    }
    // The program's settings file is its base path plus ".CFG", so this base makes jobs/Shaft.CFG
    // the file that loads and saves use.
    void loadProgram(const std::string& programFileText)
    {
        st.settings.programBasePath = (dir / "jobs/Shaft").string();
        st.settings.programName = "Shaft.nc";
        writeText(dir / "jobs/Shaft.CFG", programFileText);
    }
    // activateSetupForm reads the layout and the program or defaults file as they are now, so
    // tests call this again after they change files or settings.
    SetupForm activated()
    {
        SetupForm form;
        activateSetupForm(st, form);
        return form;
    }
};

TEST_F(SetupFiles, SaveRewritesByKeyWhateverTheLayoutFileHolds)
{
    const auto factory = factoryDefaults();
    // Puts a group labelled "Cut Sped" ahead of the shipped ones. If groups were matched by
    // position, every later group would land one row off. The expected text is the same as in the
    // shipped case, which shows groups are matched by label.
    const std::string layoutShifted = "Cut Sped\r\nmisspelt\r\n0123456789\r\n" + shippedLayout();
    struct Case {
        const char* name;
        std::string layout; // "" : no layout file
        std::string program; // "" : no program loaded
        std::map<int, std::string> edits;
        std::string expected; // the target file afterwards
    };
    auto program = factory;
    program[5] = "Cut Speed=7";
    program[19] = "Toolpath Dir=/program/only"; // a defaults-only row: the defaults' value wins
    // Keeps only the first 20 lines. Rows 20 onward are missing from this program file, and the
    // expected text takes them from default.cfg. Row 19 also comes from the defaults, not from
    // "/program/only".
    std::vector<std::string> shortProgram(program.begin(), program.begin() + 20);
    // "cut speed=7" comes before the factory's own Cut Speed=20 line. The expected 7 shows the
    // earlier line of a repeated key is the one read. The output uses the table's spelling and
    // order, and "Custom Key" is appended after the table's keys.
    std::vector<std::string> reordered = {"cut speed=7", "Custom Key=keep me", "M1 Scale=25400"};
    reordered.insert(reordered.end(), factory.begin() + 1, factory.end());
    const Case cases[] = {
        {"shipped layout", shippedLayout(), "", {{5, "35"}}, crlf(with(factory, {{5, "Cut Speed=35"}}))},
        {"no layout file", "", "", {{5, "35"}}, crlf(with(factory, {{5, "Cut Speed=35"}}))},
        {"ten groups only", layoutGroups(10), "", {{5, "35"}}, crlf(with(factory, {{5, "Cut Speed=35"}}))},
        {"misspelt first key shifts every group", layoutShifted, "", {{5, "35"}},
         crlf(with(factory, {{5, "Cut Speed=35"}}))},
        {"blanks and case", shippedLayout(), "", {{5, " 12 "}, {19, "/Home/Jobs/NC"}},
         crlf(with(factory, {{5, "Cut Speed=12"}, {19, "Toolpath Dir=/Home/Jobs/NC"}}))},
        {"program file, defaults-only row from the defaults", shippedLayout(), crlf(program), {},
         crlf(with(program, {{19, "Toolpath Dir="}}))},
        {"short program file completed from the defaults", shippedLayout(), crlf(shortProgram),
         {{4, "90"}}, crlf(with(factory, {{4, "Rapid Speed=90"}, {5, "Cut Speed=7"}}))},
        {"keys matched in any order and case; unknown keys kept", shippedLayout(), crlf(reordered),
         {}, crlf(with(factory, {{0, "M1 Scale=25400"}, {5, "Cut Speed=7"}})) + "Custom Key=keep me\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first makes an empty layout string mean there is no layout file at
        // all, rather than an empty one.
        std::filesystem::remove(dir / "cfgsetup.dat");
        if (!c.layout.empty())
            writeText(dir / "cfgsetup.dat", c.layout);
        // Clearing the base path unloads any program from the previous case. loadProgram sets it
        // again only for cases that have one.
        st.settings.programBasePath.clear();
        if (!c.program.empty())
            loadProgram(c.program);
        const std::string defaultsBefore = readText(dir / "default.cfg");

        SetupForm form = activated();
        // Row numbers are the same indices as the factory lines, so edit {5, "35"} lands on Cut
        // Speed and shows up as "Cut Speed=35".
        for (const auto& [row, value] : c.edits)
            form.rows[static_cast<size_t>(row)].value = value;
        const auto out = saveSetupFile(st, form);
        EXPECT_TRUE(out.ok()) << out.why();

        // Without a program the save targets default.cfg. With one it targets the program's .CFG,
        // and default.cfg must stay byte for byte as it was.
        if (c.program.empty()) {
            EXPECT_EQ(readText(dir / "default.cfg"), c.expected);
        } else {
            EXPECT_EQ(readText(dir / "jobs/Shaft.CFG"), c.expected);
            EXPECT_EQ(readText(dir / "default.cfg"), defaultsBefore);
        }
        // An earlier case may have rewritten default.cfg, so it is reset to the factory lines so
        // that every case starts from the same file.
        writeText(dir / "default.cfg", crlf(factory));
    }
    // None of these saves may put up a message: each program file already exists, so none is
    // created and announced.
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SetupFiles, LayoutGivesHelpDefaultsOnlyAndAcceptedCharacters)
{
    SetupForm form = activated();
    EXPECT_EQ(form.rows[5].label, "Cut Speed");
    EXPECT_EQ(form.rows[5].allowedChars, "0123456789.-");
    EXPECT_FALSE(form.rows[5].helpText.empty());
    EXPECT_EQ(form.rows[7].allowedChars, "YN");
    EXPECT_TRUE(form.rows[19].defaultsOnly);
    // The '!' that marks a defaults-only row is removed from the help text shown; the "!help"
    // group below becomes "help".
    EXPECT_NE(form.rows[19].helpText.front(), '!');
    EXPECT_TRUE(form.rows[19].enabled); // no program loaded
    for (int r : {1, 3, 14, 20, 24})
        EXPECT_TRUE(form.rows[static_cast<size_t>(r)].hidden) << r;

    // Once a program is loaded, row 19 (a defaults-only row) and rows 21, 22, 23 and 25 are
    // disabled, while an ordinary row such as Cut Speed stays editable.
    loadProgram(crlf(factoryDefaults()));
    form = activated();
    for (int r : {19, 21, 22, 23, 25})
        EXPECT_FALSE(form.rows[static_cast<size_t>(r)].enabled) << r;
    EXPECT_TRUE(form.rows[5].enabled);

    // Groups in another order still land on their rows; a group for no row changes nothing.
    SetupForm own = newSetupForm();
    // Three groups: "Jog Speed" lands on row 10 even out of order, "No Such Row" matches nothing
    // and is dropped, and " cut speed " matches row 5 despite the blanks and letter case. Row 4
    // gets no group and keeps the empty accepted characters of newSetupForm.
    applySetupLayout(own, {"Jog Speed", "!help", "9", "No Such Row", "x", "y", " cut speed ", "h", "1"});
    EXPECT_TRUE(own.rows[10].defaultsOnly);
    EXPECT_EQ(own.rows[10].helpText, "help");
    EXPECT_EQ(own.rows[5].allowedChars, "1");
    EXPECT_EQ(own.rows[4].allowedChars, "");
}

TEST_F(SetupFiles, MissingProgramFileIsCreatedFromTheDefaultsAndAnnounced)
{
    st.settings.programBasePath = (dir / "Part").string();
    st.settings.programName = "Part.nc";
    SetupForm form = activated();
    // The missing program file is written with exactly default.cfg's bytes before the form is
    // filled, so row 5 reads the factory 20.
    EXPECT_EQ(readText(dir / "Part.CFG"), crlf(factoryDefaults()));
    ASSERT_EQ(ui.messages.size(), 1u);
    // The one message names the new file in capitals, although it is written as Part.CFG.
    EXPECT_NE(ui.messages[0].text.find("PART.CFG"), std::string::npos);
    EXPECT_EQ(form.rows[5].value, "20");
}

TEST_F(SetupFiles, SaveRefusalsLeaveTheFileAndNameWhy)
{
    const std::string before = readText(dir / "default.cfg");
    struct Case {
        const char* name;
        int row;
        std::string value;
        bool lockedOut;
        int expectedRow;
        const char* says;
    };
    const Case cases[] = {
        {"empty number row", 5, "  ", false, 5, "Cut Speed is empty"},
        {"not a number", 10, "12abc", false, 10, "Jog Speed is not a number"},
        {"two points", 31, "1.2.3", false, 31, "Tool 3 Z Offset is not a number"},
        {"locked out", 5, "30", true, -1, "locked out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before activation, because the form's saveEnabled is decided when it is activated.
        st.settings.lockOutSettingsChanges = c.lockedOut;
        SetupForm form = activated();
        // A locked-out station still refuses a save that is called directly, even with the valid
        // "30". No row is blamed, so rowNotANumber gives -1.
        EXPECT_EQ(form.saveEnabled, !c.lockedOut);
        form.rows[static_cast<size_t>(c.row)].value = c.value;
        const auto out = saveSetupFile(st, form);
        ASSERT_FALSE(out.ok());
        // rowNotANumber gives the index of the row whose text is refused, here the same row the
        // case just typed over.
        EXPECT_EQ(rowNotANumber(form).value_or(-1), c.expectedRow);
        EXPECT_NE(out.why().find(c.says), std::string::npos) << out.why();
        EXPECT_EQ(readText(dir / "default.cfg"), before);
    }
    // A hidden row's odd value is the file's business, not the operator's: it is saved as it is.
    st.settings.lockOutSettingsChanges = false;
    SetupForm form = activated();
    // Row 1 is hidden, so its value is not checked as a number. It is written as "M2 Scale=n/a"
    // just as it stands.
    form.rows[1].value = "n/a";
    EXPECT_TRUE(saveSetupFile(st, form).ok());
    EXPECT_EQ(readText(dir / "default.cfg"), crlf(with(factoryDefaults(), {{1, "M2 Scale=n/a"}})));
}

TEST_F(SetupFiles, FailedWriteKeepsTheOldFileAndSaysWhy)
{
    SetupForm form = activated();
    form.rows[5].value = "35";
    const std::string before = readText(dir / "default.cfg");
    // Past the file size limit, the kernel sends SIGXFSZ, which would end the process. Ignoring it
    // makes the write fail with an error instead, which saveSetupFile must report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    // 16 bytes is far less than the factory defaults file, so writing the new default.cfg runs
    // into the limit.
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    const auto out = saveSetupFile(st, form);
    // The old limit is restored at once, before any assertion can return early and leave the rest
    // of the run unable to write files.
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.why().find("default.cfg"), std::string::npos);
    EXPECT_NE(out.why().find("still in the dialog"), std::string::npos);
    EXPECT_EQ(readText(dir / "default.cfg"), before);
    // The typed value stays in the form so the operator can try again, as the message says.
    EXPECT_EQ(form.rows[5].value, "35");
}

TEST(SetupTyping, FilterForTypingAndPaste)
{
    SetupRow number;
    number.allowedChars = "0123456789.-";
    SetupRow flag;
    flag.allowedChars = "YN";
    SetupRow any;
    SetupRow folder;
    folder.keepCase = true;
    struct Case {
        const SetupRow& row;
        const char* typed;
        const char* taken;
    };
    // Control characters (CR, LF, tab, 0x01, 0x7f) are dropped first. If any other character is
    // not allowed, nothing at all is taken, so "1,5" gives "" rather than "15". An empty allowed
    // set accepts all, and letters are upper-cased unless keepCase is set.
    const Case cases[] = {
        {number, "A", ""},        {number, "5", "5"},         {number, ".", "."},
        {number, "-", "-"},       {number, "1,5", ""},        {number, "12\r\n", "12"},
        {number, "\t-3.5", "-3.5"}, {flag, "y", "Y"},         {flag, "x", ""},
        {any, "y", "Y"},          {any, "a\x01" "b\x7f", "AB"}, {folder, "/home/Jobs\n", "/home/Jobs"},
        {any, "a=b", "A=B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptedText(c.row, c.typed), c.taken) << c.typed;
}

TEST(SetupTyping, WhatCountsAsANumber)
{
    // Surrounding blanks, a sign and an exponent are accepted, and a lone "." counts as a number
    // although a lone "-" or an exponent without digits does not.
    for (const char* yes : {"12", " 12 ", "-0.25", ".25", "3.", ".", "+4", "1e3", "-1.5E-2"})
        EXPECT_TRUE(isNumberText(yes)) << yes;
    for (const char* no : {"", "  ", "-", "abc", "12abc", "1.2.3", "1e", "1 2", "e3", "0x10"})
        EXPECT_FALSE(isNumberText(no)) << no;
}

TEST_F(SetupFiles, RetrieveFillsEveryRowByKeyOrNone)
{
    auto other = factoryDefaults();
    other[5] = "Cut Speed=44";
    other[19] = "Toolpath Dir=/Mixed/Case";
    // Drops the last factory line, so Short.CFG lacks one key and retrieving it must be refused by
    // naming that key.
    std::vector<std::string> lacking(other.begin(), other.end() - 1);
    // The folder name has a dot so that adding or replacing the extension is seen to touch only
    // the file name.
    writeText(dir / "Jobs.V2/Part.CFG", crlf(other));
    writeText(dir / "Jobs.V2/Lower.cfg", crlf(other));
    writeText(dir / "Jobs.V2/Short.CFG", crlf(lacking));
    struct Case {
        std::string chosen;
        bool filled;
        std::string says; // the message text, or part of it
    };
    const std::string d = (dir / "Jobs.V2").string();
    const Case cases[] = {
        {d + "/Part.CFG", true, d + "/Part.CFG"},
        {d + "/Part.nc", true, d + "/Part.CFG"}, // a program: its settings file
        {d + "/Lower.cfg", true, d + "/Lower.cfg"},
        {d + "/Short.CFG", false, "has no Tool 8 Z Offset line"},
        {d + "/Missing.CFG", false, "cannot be read"},
        {d + "/Lower", false, d + "/Lower.CFG cannot be read"}, // no extension: one is added
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        SetupForm form = activated();
        // Row 4 is typed over so the test can see whether a retrieve rewrote every row from the
        // file (back to 100) or left the form as it was.
        form.rows[4].value = "edited";
        // Activation may already have posted a message, so they are cleared and each retrieve must
        // post exactly one.
        ui.messages.clear();
        EXPECT_EQ(retrieveSetupFile(st, form, c.chosen), c.filled);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].text.find(c.says), std::string::npos) << ui.messages[0].text;
        if (c.filled) {
            EXPECT_EQ(ui.messages[0].title, "Configuration file retrieved.");
            EXPECT_EQ(form.rows[5].value, "44");
            EXPECT_EQ(form.rows[19].value, "/Mixed/Case");
            EXPECT_EQ(form.rows[4].value, "100");
        } else {
            EXPECT_EQ(form.rows[4].value, "edited");
            EXPECT_EQ(form.rows[5].value, "20");
        }
    }
    // Only the last extension of the file name is replaced; the dotted folder and "c.d" stay.
    EXPECT_EQ(retrievePath("/A.B/c.d.nc"), "/A.B/c.d.CFG");
}

TEST_F(SetupFiles, RetrieveStartsInToolpathDirElseTheProgramFolder)
{
    EXPECT_EQ(retrieveFolder(st), dir.path());
    // No reactivation follows, so retrieveFolder reads Toolpath Dir from default.cfg at the time
    // it is called.
    writeText(dir / "default.cfg", crlf(with(factoryDefaults(), {{19, "Toolpath Dir=/Jobs/NC"}})));
    EXPECT_EQ(retrieveFolder(st), "/Jobs/NC");
}

TEST_F(SetupFiles, LastJogPositionMenu)
{
    struct Case {
        const char* file; // nullptr: no file
        int row;
        std::optional<std::string> caption;
    };
    // The file holds three values, separated by commas or by CRLF lines, and only rows 13, 14 and
    // 15 get a caption from the first, second and third. Fewer than three values, no file, or
    // another row gives none.
    const Case cases[] = {
        {"1.25,0,-3.5", 13, "1.25"},      {"1.25,0,-3.5", 14, "0.000"},
        {"1.25,0,-3.5", 15, "-3.5"},      {"0.25\r\n2\r\n-0.125\r\n", 15, "-.125"},
        {"0.25\r\n2\r\n-0.125\r\n", 13, ".25"}, {"1.25,0", 15, std::nullopt},
        {nullptr, 13, std::nullopt},      {"1,2,3", 12, std::nullopt},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "jog.pos");
        if (c.file)
            writeText(dir / "jog.pos", c.file);
        EXPECT_EQ(lastJogPositionText(st, c.row), c.caption) << (c.file ? c.file : "none") << " row " << c.row;
    }
}

TEST(ToolOffsets, NumberFormat)
{
    // At most four decimals, rounded (12.34567 gives 12.3457). A leading zero is dropped and
    // trailing zeros are cut, but the point stays, so 3 gives "3.", -1.00004 gives "-1.", and 0 or
    // anything that rounds to it gives ".".
    const std::pair<double, const char*> cases[] = {
        {1.5, "1.5"},   {0.25, ".25"}, {-0.25, "-.25"}, {3, "3."},          {0, "."},
        {12.34567, "12.3457"}, {-1.00004, "-1."}, {0.00004, "."}, {-123.4, "-123.4"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(toolOffsetText(v), text) << v;
}

TEST(ToolOffsets, WholeFileRewrittenOnlyTheToolsLinesChange)
{
    TempDir dir;
    const auto factory = factoryDefaults();
    std::vector<std::string> longFile = factory;
    for (int i = 0; i < 120; ++i)
        longFile.push_back("Note " + std::to_string(i) + "=kept");
    std::vector<std::string> lacking = factory;
    lacking.erase(lacking.begin() + 30, lacking.begin() + 32);
    struct Case {
        const char* name;
        std::vector<std::string> before;
        int tool;
        double x, z;
        std::vector<std::string> after;
    };
    // Tool t's lines are 24 + 2t and 25 + 2t: tool 3 at 30 and 31, tool 8 at 40 and 41, tool 1 at
    // 26 and 27. A key in other letter case keeps its own spelling, and the rest of the file is
    // kept as it was.
    const Case cases[] = {
        {"factory file", factory, 3, 1.5, -0.25,
         with(factory, {{30, "Tool 3 Offset=1.5"}, {31, "Tool 3 Z Offset=-.25"}})},
        {"key in another letter case", with(factory, {{30, "tool 3 offset=1"}}), 3, 2, 0,
         with(factory, {{30, "tool 3 offset=2."}, {31, "Tool 3 Z Offset=."}})},
        {"blank after =", with(factory, {{40, "Tool 8 Offset= 7"}}), 8, -0.5, 1,
         with(factory, {{40, "Tool 8 Offset=-.5"}, {41, "Tool 8 Z Offset=1."}})},
        {"more than a hundred lines", longFile, 1, 1, 1,
         with(longFile, {{26, "Tool 1 Offset=1."}, {27, "Tool 1 Z Offset=1."}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir / "x.cfg", crlf(c.before));
        EXPECT_TRUE(writeToolOffset(dir / "x.cfg", c.tool, c.x, c.z).ok());
        EXPECT_EQ(readText(dir / "x.cfg"), crlf(c.after));
    }
    // A file without the tool's keys gets them at its end; a missing file is not created.
    writeText(dir / "x.cfg", crlf(lacking));
    EXPECT_TRUE(writeToolOffset(dir / "x.cfg", 3, 1, 2).ok());
    auto expected = lacking;
    expected.push_back("Tool 3 Offset=1.");
    expected.push_back("Tool 3 Z Offset=2.");
    EXPECT_EQ(readText(dir / "x.cfg"), crlf(expected));
    const auto missing = writeToolOffset(dir / "none.cfg", 3, 1, 2);
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(missing.why().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "none.cfg"));
}

} // namespace
