// The pre-flight pass: the run's reader and interpreter over the whole program on positions only,
// finding the threads that cannot be cut and the words the reader guesses at.
#include "nc/preflight.h"
#include "nc/run_control.h"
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

// The travel as CONTROL.DAT gives it for the simulated lathe, with Home Before Run: the run
// starts at program 0, the backoff (0 here) from where the switches open, so program and travel
// positions are the same until a G92 or a tool's offset shifts them.
struct TravelRig : NcRig {
    TravelRig()
    {
        st.settings.travel[AxisX] = AxisTravel{-6, 0.5};
        st.settings.travel[AxisZ] = AxisTravel{-16, 0.5};
        st.settings.homeBeforeRun = true;
        st.axes[AxisX].homeBackoff = 0;
        st.axes[AxisZ].homeBackoff = 0;
        st.settings.toolOffsets[1] = {0.3, 0};
    }
};

std::string walkOut(int lines)
{
    std::string program = "G91\n";
    for (int i = 0; i < lines; ++i)
        program += "G01 X-0.03 F10\n";
    return program;
}

// What Start's read-through lists, the travel notes included.
std::string listed(NcRig& rig, const std::string& program)
{
    std::string out;
    for (const PreflightFinding& f : readThroughAtStart(rig.st, program))
        out += (out.empty() ? "" : "\n") + findingText(f);
    return out;
}

TEST(Preflight, EveryBlockWhosePathPassesTheTravelIsFound)
{
    const std::string walk = walkOut(201);
    struct TravelCase {
        const char* program;
        const char* findings;
        bool xTravelKnown = true;
    };
    const TravelCase cases[] = {
        {"G01 X0.6 Z-1 F10", "Line 1: X would pass its travel by 0.1000 (-6 to 0.5): G01 X0.6 Z-1 F10"},
        {"G00 X-6.05", "Line 1: X would pass its travel by 0.0500 (-6 to 0.5): G00 X-6.05"},
        {"G00 X-1 Z-16.25", "Line 1: Z would pass its travel by 0.2500 (-16 to 0.5): G00 X-1 Z-16.25"},
        // The end points are inside; clockwise the arc bulges 1.2 down to, the other way up
        // to.
        {"G00 X-5.6 Z-1\nG02 X-5.6 Z-3.4 I0 K-1.2",
         "Line 2: X would pass its travel by 0.8000 (-6 to 0.5): G02 X-5.6 Z-3.4 I0 K-1.2"},
        {"G00 X-5.6 Z-1\nG03 X-5.6 Z-3.4 I0 K-1.2", ""},
        {"G00 X-5.6 Z-1\nG02 X-5.6 Z-3.4 R1.2",
         "Line 2: X would pass its travel by 0.8000 (-6 to 0.5): G02 X-5.6 Z-3.4 R1.2"},
        // Passes at 0.4, 0.35 and 0.3 are inside; the thread's retract, 3 depths out, is not.
        {"G00 X0.4 Z0.2\nG33 X0.3 Z-1 K0.05 I0.05",
         "Line 2: X would pass its travel by 0.0500 (-6 to 0.5): G33 X0.3 Z-1 K0.05 I0.05"},
        {"G00 X0.4 Z0.2\nG74 X0.3 Z-1 I0.05 F10", ""},
        // The drilling cycle's rapid to its retract plane, and its depth.
        {"G00 X0 Z0.2\nG81 X0 Z-0.5 R0.7",
         "Line 2: Z would pass its travel by 0.2000 (-16 to 0.5): G81 X0 Z-0.5 R0.7"},
        {"G00 X0 Z-15\nG83 X0 Z-16.1 R-15.1 I0.5 J0.5",
         "Line 2: Z would pass its travel by 0.1000 (-16 to 0.5): G83 X0 Z-16.1 R-15.1 I0.5 J0.5"},
        // 200 steps of G91 reach X-6 exactly; the 201st passes it.
        {walk.c_str(), "Line 202: X would pass its travel by 0.0300 (-6 to 0.5): G01 X-0.03 F10"},
        // A G92 that puts the origin at machine X0.5, and a tool whose offset adds 0.3.
        {"G92 X-0.5\nG00 X0.1", "Line 2: X would pass its travel by 0.1000 (-6 to 0.5): G00 X0.1"},
        {"G00 X0.1", ""},
        {"M06 T1\nG00 X0.3", "Line 2: X would pass its travel by 0.1000 (-6 to 0.5): G00 X0.3"},
        {"M06 T1\nG00 X0.1\nM06 T2\nG00 X0.3", ""},
        // Inside by 0.0001 at every end.
        {"G01 X0.4999 Z0.4999 F10\nG01 X-5.9999 Z-15.9999", ""},
        // Without X TRAVEL nothing is found on X, however often it leaves: said once.
        {"G00 X9\nG00 X-9\nG01 X9 F10",
         "X is not checked against its travel: CONTROL.DAT gives no X TRAVEL.", false},
    };
    for (const TravelCase& c : cases) {
        TravelRig rig;
        if (!c.xTravelKnown)
            rig.st.settings.travel[AxisX].reset();
        EXPECT_EQ(listed(rig, c.program), c.findings) << c.program;
    }
}

// Home Before Run leaves the axis the backoff from its switch; without it the frame is the
// last homing's, and the operator's origin lies where it was set from there.
TEST(Preflight, TheTravelsFrameIsTheHomingsTheRunWillHave)
{
    TravelRig homes;
    homes.st.axes[AxisX].homeBackoff = -0.1;
    EXPECT_EQ(found(homes, "G00 X0.6"), "");
    EXPECT_EQ(found(homes, "G00 X-5.95"),
              "Line 1: X would pass its travel by 0.0500 (-6 to 0.5): G00 X-5.95");

    TravelRig homed;
    homed.st.settings.homeBeforeRun = false;
    ASSERT_TRUE(homeAxes(homed.st));
    homed.st.pos.originOffset[AxisX] += -2; // zeroed 2 below the home position
    EXPECT_EQ(found(homed, "G00 X2.45"), "");
    EXPECT_EQ(found(homed, "G00 X2.55"),
              "Line 1: X would pass its travel by 0.0500 (-6 to 0.5): G00 X2.55");
}

std::string notes(NcRig& rig, const std::string& program)
{
    std::string out;
    for (const PreflightFinding& f : readThroughAtStart(rig.st, program))
        if (f.kind == PreflightFinding::Kind::TravelNotChecked)
            out += (out.empty() ? "" : "\n") + findingText(f);
    return out;
}

// An axis whose travel is unknown, or that the run has no frame for, is not checked: said once,
// however often the program leaves it.
TEST(Preflight, AnAxisNotCheckedIsSaidOnce)
{
    const std::string leaves = "G00 X9 Z9\nG00 X-9 Z-19\nG01 X9 F10\n";
    TravelRig unknown;
    unknown.st.settings.travel[AxisX].reset();
    EXPECT_EQ(notes(unknown, leaves),
              "X is not checked against its travel: CONTROL.DAT gives no X TRAVEL.");
    EXPECT_EQ(found(unknown, leaves),
              "Line 1: Z would pass its travel by 8.5000 (-16 to 0.5): G00 X9 Z9\n"
              "Line 2: Z would pass its travel by 3.0000 (-16 to 0.5): G00 X-9 Z-19\n"
              "Line 3: Z would pass its travel by 3.0000 (-16 to 0.5): G01 X9 F10");

    TravelRig unreadable;
    unreadable.st.settings.travel[AxisZ].reset();
    unreadable.st.settings.travelText[AxisZ] = "0.5,-16";
    EXPECT_EQ(notes(unreadable, leaves),
              "Z is not checked against its travel: Z TRAVEL=0.5,-16 in CONTROL.DAT is not low,high.");

    TravelRig noFrame;
    noFrame.st.settings.homeBeforeRun = false;
    EXPECT_EQ(notes(noFrame, leaves),
              "X is not checked against its travel: X has not been homed since start-up and Home "
              "Before Run is off.\n"
              "Z is not checked against its travel: Z has not been homed since start-up and Home "
              "Before Run is off.");
    EXPECT_EQ(found(noFrame, leaves), "");
    // The notes alone stop no Start.
    EXPECT_TRUE(startFindings(readThroughAtStart(noFrame.st, leaves)).empty());

    TravelRig checked;
    EXPECT_EQ(notes(checked, leaves), "");
}

} // namespace
} // namespace quorlan::test
