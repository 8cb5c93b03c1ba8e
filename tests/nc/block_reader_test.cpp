#include "nc/block.h"
#include "nc/block_reader.h"
#include "tests/nc/nc_fixture.h"
#include "tests/support/temp_dir.h"

#include "core/text.h"

#include <fstream>

namespace quorlan::test {
namespace {

struct WordCase {
    const char* text;
    const char* codeBeingExecuted;
    char letter;
    Word value; // empty: the block does not give the letter
    const char* left;
};

TEST(TakeWord, ReadsTheNumberRunBeforeTheNextCode)
{
    const WordCase cases[] = {
        {"X1.5 Z-2 F0.01", "G01", 'Z', -2, "X1.5  F0.01"},
        {"X1Z2", "G01", 'Z', 2, "X1"},
        {"X 1.5", "G01", 'X', 1.5, ""},
        {"X Z1", "G01", 'X', 0, " Z1"},
        {"X1.2.3Z1", "G01", 'X', 1.2, "Z1"},
        {"X1-2 Z1", "G01", 'X', 1, " Z1"},
        {"X--5", "G01", 'X', 0, ""},
        {"X-.5", "G01", 'X', -0.5, ""},
        {"X+3.", "G01", 'X', 3, ""},
        {"X1 G01 Z-1", "G00", 'Z', std::nullopt, "X1 G01 Z-1"},
        {"X1 M03 S800", "G00", 'S', std::nullopt, "X1 M03 S800"},
        {"(X AXIS) Z1", "G01", 'X', std::nullopt, "(X AXIS) Z1"},
        {"(X AXIS) Z1", "G01", 'Z', 1, "(X AXIS) "},
        {"(GROOVE) Z1", "G01", 'Z', 1, "(GROOVE) "},
        {"(OPEN X1", "G01", 'X', std::nullopt, "(OPEN X1"},
        {"x1", "G01", 'X', std::nullopt, "x1"},
        // Absent I, J, K read 0 under codes below G80, and absent from G80 on.
        {"X1 Z1", "G02", 'I', 0, "X1 Z1"},
        {"X1 Z1", "G100", 'K', 0, "X1 Z1"},
        {"X1 Z1", "", 'J', 0, "X1 Z1"},
        {"Z-1", "G81", 'I', std::nullopt, "Z-1"},
        {"/25", "G04", '/', 25, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(takeWord(text, c.letter, c.codeBeingExecuted), c.value);
        EXPECT_EQ(text, c.left);
    }
}

TEST(TakeCode, NormalisesTheCodeAndEatsOneSpace)
{
    const struct {
        const char* text;
        const char* code;
        const char* left;
    } cases[] = {
        {"G1X1", "G01", "X1"},     {"G01 X1", "G01", "X1"},  {"G01  X1", "G01", " X1"},
        {"M3 S800", "M03", "S800"}, {"G100", "G100", ""},     {"G1.5", "G01", ".5"},
        {"G X1", "G", "X1"},        {"N0010G00", "N0010", "G00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(takeCode(text), c.code);
        EXPECT_EQ(text, c.left);
    }
    EXPECT_EQ(codeNumber("G01"), 1);
    EXPECT_EQ(codeNumber("G92"), 92);
    EXPECT_EQ(codeNumber("G100"), 10);
    EXPECT_EQ(codeNumber("G"), 0);
    EXPECT_EQ(codeNumber(""), 0);
}

// A block written the short way: "G01 X1 Z@ F5" is the code with the words it takes, present
// ("X1"), absent ("Z@") or read 0 by the I/J/K rule; "S800", "F5" and "A1" stand alone (an S, an F,
// a dropped word); "|" marks where a backslash or an apostrophe ends the line for the run.
std::string blockShape(const Block& b)
{
    std::string out;
    for (size_t i = 0; i < b.items.size(); ++i) {
        if (i == b.runItems)
            out += "| ";
        const BlockItem& item = b.items[i];
        switch (item.kind) {
        case BlockItem::Kind::Code: out += item.code; break;
        case BlockItem::Kind::Modal: out += "modal(" + item.code + ")"; break;
        case BlockItem::Kind::M: out += item.code; break;
        case BlockItem::Kind::S: out += "S"; break;
        case BlockItem::Kind::F: out += "F"; break;
        case BlockItem::Kind::Drop: out += "drop"; break;
        }
        for (const BlockWord& w : item.taken()) {
            out += " ";
            out += w.letter;
            out += w.value ? generalNumber(*w.value) : "@";
        }
        if (item.finishOnly)
            out += " O";
        if (item.wideRange)
            out += " Q";
        for (const std::string& g : item.guesses)
            out += " [" + g + "]";
        out += "; ";
    }
    if (b.runItems == b.items.size())
        out += "|";
    return out;
}

TEST(ReadBlock, TakesALineApartByTheReadersRules)
{
    const struct {
        const char* line;
        const char* motion; // the modal motion where the line begins
        const char* shape;
    } cases[] = {
        {"G01 X1.5 Z-2 F0.01", "", "G01 X1.5 Y@ Z-2 F0.01 S@; |"},
        {"G1X1Z2", "", "G01 X1 Y@ Z2 F@ S@; |"},
        // Each code takes its own words only; the codes run left to right.
        {"G00 X1 G01 Z-1", "", "G00 X1 Y@ Z@ F@; G01 X@ Y@ Z-1 F@ S@; |"},
        // A blank between letter and number is skipped, and said to be a guess.
        {"X 1.5", "G01", "modal(G01) X1.5 Y@ Z@ F@ S@ [\"X 1.5\" is read as X1.5]; |"},
        // The F word: only a blank after it goes with it.
        {"F100 X5", "G01", "F F100; modal(G01) X5 Y@ Z@ F@ S@; |"},
        {"F100X5", "G01", "F F100; modal(G01) X5 Y@ Z@ F@ S@; |"},
        // Comments, the slash and the asterisk end the line; nothing inside a comment is a word.
        {"/G01 X1", "G00", "|"},
        {"(G01 X1)", "G00", "|"},
        {"* G01 X1", "G00", "|"},
        {"G01 X1 (LINE) Z2", "", "G01 X1 Y@ Z2 F@ S@; |"},
        {"G01 (X AXIS) Z1", "", "G01 X@ Y@ Z1 F@ S@; |"},
        // A backslash or apostrophe ends the run's reading; the preview reads on.
        {"' G01 X1", "", "| G01 X1 Y@ Z@ F@ S@; "},
        {"G04 /5 \\ M08", "", "G04 /5; | M08; "},
        // Lower case, O words, percent signs and stray digits are dropped.
        {"g01 x1", "G00", "|"},
        {"% O1234 5", "G00", "|"},
        {"N10 G90", "", "G90; |"},
        // Absent I, J and K read 0 under codes below G80, not under the drilling cycles.
        {"G02 X1 Z1", "", "G02 X1 Y@ Z1 I0 J0 K0 F@ S@ R@; |"},
        {"G81 Z-1", "", "G81 X@ Y@ Z-1 I@ J@ D@ B@ R@ F@; |"},
        // Axis words under a drilling cycle repeat it; B is its word, A no code's.
        {"X0.5 B0.1", "G81", "modal(G81) X0.5 Y@ Z@ I@ J@ D@ B0.1 R@ F@; |"},
        {"A5", "G01", "drop A5 [\"A5\" is taken by no code and ignored]; |"},
        {"B5", "G01", "drop B5 [\"B5\" is taken by no code and ignored]; |"},
        // The line's own codes set the motion its later groups take.
        {"G80 X1", "G81", "G80; modal() X1 Y@ Z@ F@; |"},
        {"G02 X1 Z1 R1 X2", "G00", "G02 X1 Y@ Z1 I0 J0 K0 F@ S@ R1; modal(G02) X2 Y@ Z@ I0 J0 K0 F@ S@ R@; |"},
        // An unknown code takes nothing: its words are the modal motion's.
        {"G05 X1", "G01", "G05; modal(G01) X1 Y@ Z@ F@ S@; |"},
        {"G100 X1", "G00", "G100; modal(G00) X1 Y@ Z@ F@; |"},
        {"G1.5 X1", "G00", "G01 X1 Y@ Z@ F@ S@; |"},
        // M codes take their own words; T before M06 is dropped.
        {"M03 S800", "", "M03 S800; |"},
        {"M06 T0303", "", "M06 T303; |"},
        {"T2 M06", "", "M06 T@; |"},
        {"S500 M04", "", "S S500; M04 S@; |"},
        {"M30", "", "M30; |"},
        // The threading cycle's words, and O and Q outside comments.
        {"G33 X0.45 Z-1 K0.05 I0.01 O Q", "",
         "G33 X0.45 I0.01 Z-1 F@ K0.05 A@ S@ U@ O Q; |"},
        {"G33 X0.45 Z-1 K0.05 (THREAD FOR BOLT)", "", "G33 X0.45 I0 Z-1 F@ K0.05 A@ S@ U@; |"},
        {"G74 X0.3 Z-2 I0.05 F5", "", "G74 X0.3 I0.05 Z-2 F5 K0 A@ S@ U@; |"},
        // Malformed numbers: the longest prefix that reads as a number, said to be a guess.
        {"G01 X1.2.3 Z--5", "",
         "G01 X1.2 Y@ Z0 F@ S@ [\"X1.2.3\" is read as X1.2] [\"Z--5\" is read as Z0]; |"},
        {"", "G01", "|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(blockShape(readBlock(c.line, c.motion)), c.shape);
    }
}

TEST(ProgramFile, LinesEndInCrLfLfOrCrAndTheLastNeedsNoEnding)
{
    TempDir dir;
    const auto file = dir.path() / "P.NC";
    std::ofstream(file, std::ios::binary) << "G90\r\nG91\nG90\rG91";
    SimStation s;
    ASSERT_TRUE(openRunProgram(s.st, file));
    std::vector<std::string> lines;
    while (!programAtEnd(s.st)) {
        executeNextLine(s.st);
        lines.push_back(s.st.run.currentLine);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"G90", "G91", "G90", "G91"}));
    EXPECT_FALSE(s.st.modal.absoluteMode);
    EXPECT_EQ(s.st.run.lineNumber, 4);
    EXPECT_EQ(s.st.program.lines[2], "G91");

    std::ofstream(file, std::ios::binary | std::ios::trunc) << "";
    ASSERT_TRUE(openRunProgram(s.st, file));
    EXPECT_TRUE(programAtEnd(s.st));
    EXPECT_FALSE(openRunProgram(s.st, dir.path() / "GONE.NC"));
}

} // namespace
} // namespace quorlan::test
