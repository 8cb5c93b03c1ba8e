#include "nc/block_reader.h"
#include "tests/nc/nc_fixture.h"
#include "tests/support/temp_dir.h"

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
    SimStation s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        s.st.run.blockText = c.text;
        s.st.run.currentGWord = c.codeBeingExecuted;
        EXPECT_EQ(takeWord(s.st, c.letter), c.value);
        EXPECT_EQ(s.st.run.blockText, c.left);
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
    SimStation s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        s.st.run.blockText = c.text;
        EXPECT_EQ(takeCode(s.st), c.code);
        EXPECT_EQ(s.st.run.blockText, c.left);
    }
    EXPECT_EQ(codeNumber("G01"), 1);
    EXPECT_EQ(codeNumber("G92"), 92);
    EXPECT_EQ(codeNumber("G100"), 10);
    EXPECT_EQ(codeNumber("G"), 0);
    EXPECT_EQ(codeNumber(""), 0);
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
    EXPECT_EQ(s.st.manual.programLines[2], "G91");

    std::ofstream(file, std::ios::binary | std::ios::trunc) << "";
    ASSERT_TRUE(openRunProgram(s.st, file));
    EXPECT_TRUE(programAtEnd(s.st));
    EXPECT_FALSE(openRunProgram(s.st, dir.path() / "GONE.NC"));
}

} // namespace
} // namespace quorlan::test
