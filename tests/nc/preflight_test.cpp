// The pre-flight pass: the run's reader and interpreter over the whole program on positions only,
// finding the threads that cannot be cut and the words the reader guesses at.
#include "nc/preflight.h"
#include "tests/nc/nc_fixture.h"

#include <fstream>
#include <sstream>

namespace quorlan::test {
namespace {

std::string found(NcRig& rig, const std::string& program)
{
    std::string out;
    for (const PreflightFinding& f : preflightProgram(rig.st, program))
        out += (out.empty() ? "" : "\n") + findingText(f);
    return out;
}

struct Case {
    const char* program;
    const char* findings;
};

// From X 0.5, Z 0.1. The threading rule is the run's: the narrow range (500 to 1500 rpm, feed up
// to 150) or with Q the wide one (70 to 2000, up to 350); an absent S starts from the middle.
TEST(Preflight, ThreadsWhoseSpeedsCannotBeMet)
{
    const Case cases[] = {
        {"G33 X0.45 Z-1 K0.05 I0.01", ""}, // no S: 1000 rpm, feed 50
        {"G33 X0.45 Z-1 K0.5 I0.01",
         "Line 1: Can't thread:  rpm=500  feed=250  LEAD=0.5 (a thread is cut at 500 to 1500 rpm "
         "with a feed of 0.01 to 150). Try using Q: rpm=700  feed=350."},
        {"G33 X0.45 Z-1 K0.5 I0.01 Q", ""},
        // The S word carries into what Q would give.
        {"G33 X0.45 Z-1 K0.5 S600 I0.01",
         "Line 1: Can't thread:  rpm=500  feed=250  LEAD=0.5 (a thread is cut at 500 to 1500 rpm "
         "with a feed of 0.01 to 150). Try using Q: rpm=600  feed=300."},
        // A Q in a comment asks for nothing, as in the run.
        {"G33 X0.45 Z-1 K0.5 I0.01 (Q)",
         "Line 1: Can't thread:  rpm=500  feed=250  LEAD=0.5 (a thread is cut at 500 to 1500 rpm "
         "with a feed of 0.01 to 150). Try using Q: rpm=700  feed=350."},
        {"G33 X0.45 Z-1 K10 I0.01 Q",
         "Line 1: Can't thread:  rpm=70  feed=700  LEAD=10 (a thread is cut at 70 to 2000 rpm "
         "with a feed of 0.01 to 350)."},
        {"G33 X0.45 Z-1 K10 I0.01",
         "Line 1: Can't thread:  rpm=500  feed=5000  LEAD=10 (a thread is cut at 500 to 1500 rpm "
         "with a feed of 0.01 to 150). Q does not help (70 to 2000 rpm with a feed of 0.01 to "
         "350)."},
        // A taper of 2 over a pass of 1 in Z: the feed along the slant is sqrt(5) x 100; over a
        // pass of 4.8 it is 108.3. The pass length is the one the blocks before it leave.
        {"G00 X0.5 Z0.1\nG33 X0.45 Z-0.9 K0.1 A2",
         "Line 2: Can't thread:  rpm=1000  feed=223.606797749979  LEAD=0.1 (a thread is cut at "
         "500 to 1500 rpm with a feed of 0.01 to 150). Try using Q: rpm=1035  "
         "feed=231.433035671228."},
        {"G00 X0.5 Z3.9\nG33 X0.45 Z-0.9 K0.1 A2", ""},
        {"G91\nG00 Z3.8\nG90\nG33 X0.45 Z-0.9 K0.1 A2", ""},
        {"G33 X0.45 Z-0.9 K0.1", ""},
        {"G33 X0.45 Z-1 I0.01", "Line 1: the thread's lead (K word) is missing; the block is skipped."},
        // Every one is found, each at its line.
        {"G00 X0.5\nG33 X0.45 Z-1 K0.5 Q\nG01 Z0.2 F10\nG33 X0.4 Z-1 K0.5",
         "Line 4: Can't thread:  rpm=500  feed=250  LEAD=0.5 (a thread is cut at 500 to 1500 rpm "
         "with a feed of 0.01 to 150). Try using Q: rpm=700  feed=350."},
    };
    for (const Case& c : cases) {
        NcRig rig(0.5, 0.1);
        EXPECT_EQ(found(rig, c.program), c.findings) << c.program;
    }
}

TEST(Preflight, WordsTheReaderGuessesAt)
{
    const Case cases[] = {
        {"G01 X 1.5 Z-1 F10", "Line 1: the reader guesses: \"X 1.5\" is read as X1.5."},
        {"G01 X1.2.3 Z-1", "Line 1: the reader guesses: \"X1.2.3\" is read as X1.2."},
        {"G01 X Z-1", "Line 1: the reader guesses: \"X\" is read as X0."},
        {"G01 X1 A0.5", "Line 1: the reader guesses: \"A0.5\" is taken by no code and ignored."},
        {"G00 X1\nG01 X 1 Z 2",
         "Line 2: the reader guesses: \"X 1\" is read as X1; \"Z 2\" is read as Z2."},
        // Read as written: comments, line numbers, lower-case text, an F word before an X.
        {"%\n(ROUGH X AXIS 2)\nN10 G01 X1 (LINE) Z-1 F10\ng01 x1\nF10X1\nM03 S1200", ""},
    };
    for (const Case& c : cases) {
        NcRig rig(0.5, 0.1);
        EXPECT_EQ(found(rig, c.program), c.findings) << c.program;
    }
}

// The committed sample part (facing, turning, the roughing cycle, drilling, arcs in both forms,
// a groove, a thread, parting off, four tools) has nothing to report, and the pass leaves the
// station as it was: the chips asked for the start point and nothing else, no message, no
// position, mode or speed changed.
TEST(Preflight, ACleanProgramGivesNothingAndChangesNothing)
{
    std::ifstream in(std::string(QUORLAN_NC_SAMPLE_DIR) + "/SHAFT.NC", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    NcRig rig(0.5, 0.1);
    rig.st.modal.absoluteMode = true;
    const Positions pos = rig.st.pos;
    const double cut = rig.st.run.feed.cut;
    rig.sim.trace.record = true;
    rig.sim.trace.writes.clear();

    EXPECT_EQ(found(rig, text.str()), "");
    EXPECT_EQ(chipCommands(rig.sim.trace.writes),
              (std::vector<std::string>{"X RDDP", "Z RDDP"}));
    EXPECT_TRUE(rig.sim.ui.messages.empty());
    EXPECT_TRUE(rig.motions.empty());
    EXPECT_EQ(rig.st.pos.targetPosition, pos.targetPosition);
    EXPECT_EQ(rig.st.pos.originOffset, pos.originOffset);
    EXPECT_EQ(rig.st.run.feed.cut, cut);
    EXPECT_EQ(rig.st.run.lineNumber, 0);
    EXPECT_TRUE(rig.st.modal.motionCode.empty());
}

TEST(Preflight, TheMessageListsStopsFirstWhenNotAllFit)
{
    NcRig rig(0.5, 0.1);
    std::string program;
    for (int i = 0; i < 30; ++i)
        program += "G01 X 1\n";
    program += "G33 X0.45 Z-1 K0.5\n";
    const auto findings = preflightProgram(rig.st, program);
    ASSERT_EQ(findings.size(), 31u);
    const std::string text = preflightMessage(findings);
    EXPECT_NE(text.find("Line 31: Can't thread:"), std::string::npos) << text;
    EXPECT_NE(text.find("Line 19: "), std::string::npos);
    EXPECT_EQ(text.find("Line 20: "), std::string::npos);
    EXPECT_NE(text.find("... and 11 more."), std::string::npos);
    EXPECT_NE(text.find("The run stops at the first thread that cannot be cut."),
              std::string::npos);
    EXPECT_LT(text.find("Line 19: "), text.find("Line 31: ")); // by line
}

} // namespace
} // namespace quorlan::test
