// The program editor's file handling: bytes kept exactly, the safe write, a save under a new name,
// the unreadable program, and Find.
#include "config/settings.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "files/editor.h"
#include "files/file_chooser.h"
#include "tests/support/fake_card.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;

namespace {

struct Editor : ::testing::Test {
    TempDir dir;
    SimClock clock;
    ScriptedOperator ui;
    FakeCard card;
    Station st{clock, ui, card, dir / "program"};
    fs::path jobs = dir / "jobs";

    Editor()
    {
        fs::create_directories(st.programFolder);
        EXPECT_TRUE(writeDefaultMachineFile(st));
        EXPECT_TRUE(writeDefaultDefaultsFile(st, "0"));
        fs::create_directories(jobs);
        ui.messages.clear();
    }

    // A program loaded as the File button loads it, with its own settings file.
    void loadProgram(const fs::path& program, const std::string& text)
    {
        writeText(program, text);
        chooseProgram(st, program.string(), program.filename().string());
        ASSERT_TRUE(openChosenProgram(st));
        ui.messages.clear();
    }
};

} // namespace

TEST(EditorBytes, AnUntouchedFileSavesByteIdenticalAndEditsKeepItsForm)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string shown;         // the text as the editor shows it
        std::string edited;        // a line added at the end of the shown text
        std::string editedBytes;   // ... as written back
    };
    const Case cases[] = {
        {"CR LF", "G00 X1\r\nG01 Z2\r\n", "G00 X1\nG01 Z2\n", "G00 X1\nG01 Z2\nM30\n",
         "G00 X1\r\nG01 Z2\r\nM30\r\n"},
        {"LF, no end on the last line", "G00 X1\nG01 Z2", "G00 X1\nG01 Z2", "G00 X1\nG01 Z2\nM30",
         "G00 X1\nG01 Z2\nM30"},
        {"CR alone", "G00 X1\rG01 Z2\r", "G00 X1\nG01 Z2\n", "G00 X1\nG01 Z2\nM30\n",
         "G00 X1\rG01 Z2\rM30\r"},
        {"no line end at all: CR LF when lines are added", "G00 X1", "G00 X1", "G00 X1\nM30",
         "G00 X1\r\nM30"},
        {"mixed ends: untouched stays mixed, edited takes the first", "A\r\nB\nC\r\n",
         "A\nB\nC\n", "A\nB\nC\nD\n", "A\r\nB\r\nC\r\nD\r\n"},
        {"Latin-1 bytes stay one byte each", "(PI\xC8" "CE \xE9)\r\n", "(PI\xC3\x88" "CE \xC3\xA9)\n",
         "(PI\xC3\x88" "CE \xC3\xA9)\n\xE2\x82\xAC\xC3\xA9\n", "(PI\xC8" "CE \xE9)\r\n?\xE9\r\n"},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF(\xC3\xA9)\n", "\xEF\xBB\xBF(\xC3\xA9)\n",
         "\xEF\xBB\xBF(\xC3\xA9)\nM30\n", "\xEF\xBB\xBF(\xC3\xA9)\nM30\n"},
        {"empty file", "", "", "M30", "M30"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = dir / "P.NC";
        writeText(p, c.bytes);
        auto file = readEditorFile(p.string());
        ASSERT_TRUE(file) << file.why();
        EXPECT_EQ(file->text, c.shown);
        EXPECT_EQ(editorBytes(*file, file->text), c.bytes);
        EXPECT_EQ(editorBytes(*file, c.edited), c.editedBytes);
        // The edit typed back to what was read is untouched again.
        EXPECT_EQ(editorBytes(*file, c.shown), c.bytes);
    }
}

TEST(EditorBytes, ReplaceKeepsPermissionsFollowsLinksAndFailsWithAReason)
{
    TempDir dir;
    const fs::path p = dir / "P.NC";
    writeText(p, "old");
    ::chmod(p.c_str(), 0640);
    ASSERT_TRUE(replaceFileBytes(p, "new\r\n").ok());
    EXPECT_EQ(readText(p), "new\r\n");
    EXPECT_EQ(modeOf(p), 0640u);

    // A new file gets the ordinary permissions of the user's mask.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(replaceFileBytes(dir / "NEW.NC", "x").ok());
    ::umask(mask);
    EXPECT_EQ(modeOf(dir / "NEW.NC"), 0644u);

    // Through a link the program itself is written; the link stays a link.
    fs::create_symlink(p, dir / "LINK.NC");
    ASSERT_TRUE(replaceFileBytes(dir / "LINK.NC", "linked").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "LINK.NC"));
    EXPECT_EQ(readText(p), "linked");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"LINK.NC", "NEW.NC", "P.NC"}));

    // Failures leave everything as it was and say why.
    const auto missing = replaceFileBytes(dir / "missing" / "P.NC", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.why(), "No such file or directory");
    fs::create_directory(dir / "FOLDER.NC");
    const auto folder = replaceFileBytes(dir / "FOLDER.NC", "x");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.why(), "Is a directory");
    EXPECT_EQ(readText(p), "linked");
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"FOLDER.NC", "LINK.NC", "NEW.NC", "P.NC"}));
}

TEST_F(Editor, AProgramThatCannotBeReadIsReportedAndGivesNoText)
{
    st.program.path = (jobs / "GONE.NC").string();
    EXPECT_FALSE(readLoadedProgram(st));
    EXPECT_EQ(ui.messageTexts(), (std::vector<std::string>{"The program " + (jobs / "GONE.NC").string() +
                                                           " cannot be read: No such file or directory."}));
    fs::create_directory(jobs / "DIR.NC");
    st.program.path = (jobs / "DIR.NC").string();
    EXPECT_FALSE(readLoadedProgram(st));
    EXPECT_EQ(ui.messages.back().text,
              "The program " + (jobs / "DIR.NC").string() + " cannot be read: Is a directory.");
    EXPECT_EQ(ui.messages.back().icon, Icon::Warning);
}

TEST_F(Editor, SaveUnderTheSameNameKeepsTheProgramAndItsSettings)
{
    const fs::path program = jobs / "SHAFT.NC";
    loadProgram(program, "G00 X1\r\n");
    auto file = readLoadedProgram(st);
    ASSERT_TRUE(file);
    ASSERT_TRUE(saveEditorFile(st, *file, "G00 X1\nG01 Z-1\n", program.string()));
    EXPECT_EQ(readText(program), "G00 X1\r\nG01 Z-1\r\n");
    EXPECT_EQ(ui.programName, "SHAFT.NC");
    EXPECT_EQ(st.settings.programBasePath, (jobs / "SHAFT").string());
    EXPECT_TRUE(ui.messages.empty());
    // The saved text is the untouched one now.
    EXPECT_EQ(editorBytes(*file, "G00 X1\nG01 Z-1\n"), "G00 X1\r\nG01 Z-1\r\n");
}

TEST_F(Editor, SaveUnderANewNameTakesTheProgramAndItsSettingsAlong)
{
    const fs::path program = jobs / "SHAFT.NC";
    loadProgram(program, "G00 X1\r\n");
    // The operator's own settings for this program.
    auto lines = *readLines(jobs / "SHAFT.CFG");
    for (auto& l : lines)
        if (l.rfind("Cut Speed=", 0) == 0)
            l = "Cut Speed=12";
    writeText(jobs / "SHAFT.CFG", crlf(lines));

    auto file = readLoadedProgram(st);
    ASSERT_TRUE(file);
    const fs::path copy = jobs / "SHAFT2.NC";
    ASSERT_TRUE(saveEditorFile(st, *file, "G00 X2\n", copy.string()));
    EXPECT_EQ(readText(copy), "G00 X2\r\n");
    EXPECT_EQ(readText(program), "G00 X1\r\n");
    EXPECT_EQ(ui.programName, "SHAFT2.NC");
    EXPECT_EQ(ui.programPath, copy.string());
    EXPECT_EQ(st.program.path, copy.string());
    EXPECT_EQ(st.settings.programBasePath, (jobs / "SHAFT2").string());
    EXPECT_EQ(readText(jobs / "SHAFT2.CFG"), crlf(lines));
    EXPECT_EQ(st.settings.cutSpeed, 12);
    EXPECT_EQ(file->path, copy.string());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Editor, AFailedSaveSaysWhyAndChangesNothing)
{
    const fs::path program = jobs / "SHAFT.NC";
    loadProgram(program, "G00 X1\r\n");
    auto file = readLoadedProgram(st);
    ASSERT_TRUE(file);
    const EditorFile before = *file;
    const std::string target = (jobs / "nowhere" / "SHAFT.NC").string();
    EXPECT_FALSE(saveEditorFile(st, *file, "G00 X2\n", target));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "The program could not be saved as " + target +
                                       ": No such file or directory.\r\nThe changes are not saved yet.");
    EXPECT_EQ(file->text, before.text);
    EXPECT_EQ(file->path, before.path);
    EXPECT_EQ(st.program.path, program.string());
    EXPECT_EQ(readText(program), "G00 X1\r\n");
}

TEST_F(Editor, ReplacingAnotherProgramAsksFirst)
{
    loadProgram(jobs / "A.NC", "A\n");
    writeText(jobs / "B.NC", "B\n");
    EXPECT_TRUE(mayReplace(st, (jobs / "A.NC").string()));
    EXPECT_TRUE(mayReplace(st, (jobs / "NEW.NC").string()));
    EXPECT_TRUE(ui.messages.empty());
    ui.answers = {AnswerNo, AnswerYes};
    EXPECT_FALSE(mayReplace(st, (jobs / "B.NC").string()));
    EXPECT_TRUE(mayReplace(st, (jobs / "B.NC").string()));
    EXPECT_EQ(ui.messages[0].text, "B.NC already exists.\r\nDo you want to replace it?");
}

TEST_F(Editor, SaveChangesAsksWithYesNoAndCancel)
{
    ui.answers = {AnswerYes};
    EXPECT_EQ(askSaveChanges(st), AnswerYes);
    EXPECT_EQ(askSaveChanges(st), AnswerCancel); // closing the box
    const auto& m = ui.messages[0];
    EXPECT_EQ(m.text, "Save changes?");
    EXPECT_EQ(m.title, "Save changes?");
    EXPECT_EQ(m.buttons, Buttons::YesNoCancel);
    EXPECT_EQ(m.icon, Icon::Question);
}

TEST(EditorTyping, LowerCaseLettersGoInAsUpperCase)
{
    std::u32string typed;
    for (char32_t c : std::u32string(U"g01 x1.5; \u00e9Z"))
        typed += typedCharacter(c);
    EXPECT_EQ(typed, U"G01 X1.5; \u00e9Z");
}

TEST_F(Editor, FindWrapsIgnoresCaseRepeatsAndKeepsTheSelectionWhenNotFound)
{
    const std::u16string text = u"G00 X1\nG01 x2 Z3\nM30\n";
    std::u16string last;

    // Nothing selected: asked, with the last search text proposed (none yet).
    ui.inputs = {std::string("x")};
    TextSelection sel = editorFind(st, last, text, {0, 0});
    EXPECT_EQ(last, u"x");
    EXPECT_EQ(sel.start, 4u);
    EXPECT_EQ(sel.length, 1u);
    // Selection as long as the last search text: again without asking, case ignored.
    sel = editorFind(st, last, text, sel);
    EXPECT_EQ(sel.start, 11u);
    // Past the last match it wraps to the first.
    sel = editorFind(st, last, text, sel);
    EXPECT_EQ(sel.start, 4u);
    EXPECT_EQ(ui.prompts.size(), 1u);

    // A different word of the same length still searches for the last text.
    sel = editorFind(st, last, text, {17, 1}); // "M"
    EXPECT_EQ(sel.start, 4u);
    EXPECT_EQ(ui.prompts.size(), 1u);

    // A longer selection is proposed in the box; a text not there keeps the selection.
    ui.inputs = {std::string("Y")};
    sel = editorFind(st, last, text, {0, 3});
    EXPECT_EQ(ui.prompts.back(), "Enter search text:");
    EXPECT_EQ(ui.proposals, (std::vector<std::string>{"", "G00"}));
    EXPECT_EQ(sel.start, 0u);
    EXPECT_EQ(sel.length, 3u);
    EXPECT_EQ(ui.messageTexts(), (std::vector<std::string>{"Not found"}));

    // Cancel empties the last search text and finds nothing.
    sel = editorFind(st, last, text, {4, 2});
    EXPECT_TRUE(last.empty());
    EXPECT_EQ(sel.start, 4u);
    EXPECT_EQ(sel.length, 2u);
    EXPECT_EQ(ui.messages.size(), 1u);
}
