#include "nc/interpreter.h"
#include "nc/path_motion.h"
#include "manual/keys.h"
#include "manual/speed_bars.h"
#include "servo/io.h"
#include "tests/nc/nc_fixture.h"

namespace quorlan::test {
namespace {

struct PathCase {
    double x, z;                    // program start point
    std::vector<std::string> lines; // NC text, one line each
    const char* path;               // the motions it must command
};

// Each row runs on a fresh station: start point, lines, and the motions they command.
TEST(Interpreter, LinesCommandTheseMotions)
{
    const PathCase cases[] = {
        // The reader: words, codes, comments and block delete.
        {2, 1, {"G01 X1.5 Z-2 F50"}, "feed X1.5 Z-2"},
        {0, 0, {"G1X1Z2"}, "feed X1 Z2"},
        {0, 0, {"G00 X1 G01 Z-1"}, "rapid X1 Z0; feed X1 Z-1"},
        // Typing slips and comments: a blank after the letter keeps the number, only a blank
        // goes with an F word, and nothing inside a comment is a word.
        {1, 0, {"G01 X 1.5"}, "feed X1.5 Z0"},
        {0, 0, {"F100 X1"}, "rapid X1 Z0"},
        {0, 0, {"F100X1"}, "rapid X1 Z0"},
        {0, 0, {"G01 X1 (LINE) Z2"}, "feed X1 Z2"},
        {1, 0, {"G01 (X AXIS) Z1"}, "feed X1 Z1"},
        {0, 0, {"G01 X1 (MAKE GROOVE) Z2"}, "feed X1 Z2"},
        {0, 0, {"/G01 X1", "(G01 X1)", "g01 x1", "", "%", "O1000"}, ""},
        {0, 0, {"N10 G01 X0.5", "N20 Z-0.5"}, "feed X0.5 Z0; feed X0.5 Z-0.5"},
        {0, 0, {"G01 Z-0.5", "G05 X1"}, "feed X0 Z-0.5; feed X1 Z-0.5"},
        // A and B that no code of the line takes are dropped; the line still ends.
        {0, 0, {"G01 X0.5", "A5 X1", "B2 Z-0.5"}, "feed X0.5 Z0; feed X1 Z0; feed X1 Z-0.5"},
        // Incremental and absolute.
        {0, 0, {"G91", "G01 X0.1", "X0.1", "G90", "X0.5"}, "feed X0.1 Z0; feed X0.2 Z0; feed X0.5 Z0"},
        // G00: X down moves X first, X up moves Z first; one word moves one axis.
        {2, 1, {"G00 X0.5 Z-1"}, "rapid X0.5 Z1; rapid X0.5 Z-1"},
        {0.5, -1, {"G00 X2 Z1"}, "rapid X0.5 Z1; rapid X2 Z1"},
        {0, 0, {"G00 Z-1"}, "rapid X0 Z-1"},
        {2, 1, {"G91", "G00 X-1.5 Z-2"}, "rapid X0.5 Z1; rapid X0.5 Z-1"},
        // Arcs in the ZX plane, R and I/K forms.
        {1, 0, {"G02 X0 Z-1 R1"}, "arc X0 Z-1 c1,-1 cw"},
        {1, 0, {"G03 X0 Z-1 R1"}, "arc X0 Z-1 c0,0 ccw"},
        {1, 0, {"G02 X0 Z-1 R-1"}, "arc X0 Z-1 c0,0 cw"},
        {1, 0, {"G02 X0 Z-1 I0 K-1"}, "arc X0 Z-1 c1,-1 cw"},
        {0, 0, {"G03 X0 Z-1 R0.5"}, "arc X0 Z-1 c0,-0.5 ccw"},
        // No centre: R shorter than half the chord, or no R and no I/K. A straight move ends it.
        {1, 0, {"G02 X0 Z-1 R0.2"}, "feed X0 Z-1"},
        {1, 0, {"G02 X0 Z-1"}, "feed X0 Z-1"},
        // Arcs outside the lathe's plane have no motor on Y: only the closing move.
        {1, 0, {"G17 G02 X0 Y1 I-1"}, "feed X0 Z0"},
        // Drilling cycles, their modal repeat and G80.
        {1, 1, {"G81 X0 Z-0.5 R0.1", "X0.5"},
         "rapid X0 Z1; rapid X0 Z0.1; feed X0 Z-0.5; rapid X0 Z1; "
         "rapid X0.5 Z1; rapid X0.5 Z0.1; feed X0.5 Z-0.5; rapid X0.5 Z1"},
        {0, 1, {"G83 Z-0.35 R0 I0.1 J0.1"},
         "rapid X0 Z0; feed X0 Z-0.1; rapid X0 Z0; feed X0 Z-0.2; rapid X0 Z0; feed X0 Z-0.3; "
         "rapid X0 Z0; feed X0 Z-0.35; rapid X0 Z1"},
        {0, 1, {"G87 Z-0.25 R0 I0.1 J0.1 B0.02"},
         "rapid X0 Z0; feed X0 Z-0.1; rapid X0 Z-0.08; feed X0 Z-0.2; rapid X0 Z-0.18; "
         "feed X0 Z-0.25; rapid X0 Z1"},
        {0, 1, {"G81 Z0.5 R0.8", "G80", "X1"}, "rapid X0 Z0.8; feed X0 Z0.5; rapid X0 Z1; rapid X1 Z1"},
        // G92 makes where the tool stands the given point; the next move is from there.
        {0.3, 0.7, {"G92 X0 Z0", "G01 X0.1"}, "feed X0.1 Z0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        NcRig rig(c.x, c.z);
        rig.run(c.lines);
        EXPECT_EQ(rig.path(), c.path);
    }
}

TEST(Interpreter, TheToolEndsWhereTheProgramSaysOnTheSimulatedLathe)
{
    NcRig rig(1, 0);
    rig.run({"G02 X0 Z-1 R-1", "G01 X0.25 Z-1.5"});
    EXPECT_NEAR(rig.actualX(), 0.25, 0.001);
    EXPECT_NEAR(rig.actualZ(), -1.5, 0.001);
    rig.run({"G92 X2 Z3", "G00 X2.5 Z3.5"});
    EXPECT_NEAR(rig.sim.card.axisPosition(0) - rig.st.pos.originOffset[0] + rig.startOffset(0),
                2.5, 0.001);
    EXPECT_NEAR(rig.st.pos.originOffset[0], -2.0 + 0.25 - 2, 1e-6);
}

TEST(Interpreter, WithAbsoluteIjkTheCentreIsFromTheProgramOrigin)
{
    // I and K then name the centre itself; an R arc gets the same centre as without.
    for (const char* line : {"G02 X0 Z-1 I1 K-1", "G02 X0 Z-1 R1"}) {
        SCOPED_TRACE(line);
        NcRig rig(1, 0);
        rig.st.settings.useAbsoluteIjk = true;
        rig.run({line});
        EXPECT_EQ(rig.path(), "arc X0 Z-1 c1,-1 cw");
    }
}

TEST(Interpreter, ArcsInTheXYPlaneNeedAYAxis)
{
    sim::SimConfig withY;
    withY.axes[1] = withY.axes[0]; // a cross slide on Y as well
    NcRig rig(1, 0, withY, 40640);
    rig.run({"G17 G03 X0 Y1 I-1 J0"});
    ASSERT_FALSE(rig.motions.empty());
    const MotionRecord& arc = rig.motions.front();
    ASSERT_EQ(arc.kind, MotionKind::Arc);
    EXPECT_NEAR(arc.centre[0], 0, 1e-9);
    EXPECT_NEAR(arc.centre[1], 0, 1e-9);
    EXPECT_FALSE(arc.clockwise);
    EXPECT_NEAR(rig.actualX(), 0, 0.001);
    const double y = rig.sim.card.axisPosition(1) + 1.0; // Y's chip counts from -1 in
    EXPECT_NEAR(y, 1, 0.001);
    EXPECT_TRUE(rig.sim.ui.messageTexts().empty());
}

TEST(Interpreter, TheHighestXAndZOfTheStraightMovesAreKept)
{
    NcRig rig(0, 0);
    rig.run({"G01 X1.25 Z-1", "G00 X0.5 Z0.75", "G02 X0 Z0.25 R0.5", "G01 X-0.5"});
    EXPECT_EQ(rig.st.pos.highestX, 1.25);
    EXPECT_EQ(rig.st.pos.highestZ, 0.75);
}

TEST(Interpreter, BlocksItCannotDoAreReportedOncePerLine)
{
    NcRig rig(1, 0);
    rig.run({"G02 X0 Z-1 R0.2 G02 X1 Z0 R0.1", "G03 X0 Z-1"});
    const auto texts = rig.sim.ui.messageTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("Line 1: the arc radius R0.2 does not reach"), std::string::npos);
    EXPECT_NE(texts[1].find("Line 2: the arc has no radius"), std::string::npos);
    EXPECT_EQ(rig.path(), "feed X0 Z-1; feed X1 Z0; feed X0 Z-1");
}

TEST(Interpreter, FeedSpeedsBlendAndAreLimited)
{
    NcRig rig;
    Settings& s = rig.st.settings;
    s.overrideSpd = true; // F words ignored: the speeds below hold
    FeedInForce& feed = rig.st.run.feed;
    feed.cut = 20;
    feed.plunge = 10;
    rig.run({"G01 X1 Z-3 F99", "X0", "Z-2"});
    ASSERT_EQ(rig.motions.size(), 3u);
    EXPECT_DOUBLE_EQ(rig.motions[0].speed, 17.5);
    EXPECT_DOUBLE_EQ(rig.motions[1].speed, 10); // X alone: plunge
    EXPECT_DOUBLE_EQ(rig.motions[2].speed, 20); // Z alone: cut
    s.overrideSpd = false;
    rig.run({"G01 X0.5 F400", "G00 X0 F50", "Z-1.5"});
    EXPECT_DOUBLE_EQ(rig.motions[3].speed, 150); // MAX SPEED
    EXPECT_DOUBLE_EQ(feed.cut, 150);
    EXPECT_DOUBLE_EQ(rig.motions[4].speed, 50);
    EXPECT_DOUBLE_EQ(rig.motions[5].speed, 50);  // the modal rapid keeps its speed
    EXPECT_DOUBLE_EQ(feed.cut, 150);             // and leaves the feed speeds as they were
    rig.run({"F12 X0.5"});                       // F under G00 sets the rapid speed
    EXPECT_DOUBLE_EQ(s.rapidSpeed, 12);
    EXPECT_DOUBLE_EQ(rig.motions[6].speed, 12);
}

// A G00 moves at the rapid speed without touching the feed speeds: after it they are the
// program's, and a cut speed the operator sets on its bar (F1) during the G00 stands.
TEST(Interpreter, ARapidLeavesTheFeedSpeedsToTheProgramAndTheOperator)
{
    NcRig rig(0.5, 0);
    SCROLLERSETUP(rig.st);
    Settings& s = rig.st.settings;
    const FeedInForce& feed = rig.st.run.feed;
    const double fileCut = s.cutSpeed, filePlunge = s.plungeSpeed;
    rig.run({"G01 X0.4 F5"});
    // The F word as the bars took it: the first table entry not below 5.
    const double cut = feed.cut, plunge = feed.plunge;
    EXPECT_NEAR(cut, 5, 0.5);
    EXPECT_DOUBLE_EQ(rig.motions.back().speed, plunge);
    rig.run({"G00 X1 Z1"});
    EXPECT_DOUBLE_EQ(feed.cut, cut);
    EXPECT_DOUBLE_EQ(feed.plunge, plunge);
    // The settings record keeps the file's speeds: the program's F word lives in the run.
    EXPECT_DOUBLE_EQ(s.cutSpeed, fileCut);
    EXPECT_DOUBLE_EQ(s.plungeSpeed, filePlunge);
    EXPECT_NE(fileCut, cut);
    ASSERT_EQ(rig.motions.size(), 3u);
    EXPECT_DOUBLE_EQ(rig.motions[1].speed, s.rapidSpeed);
    EXPECT_DOUBLE_EQ(rig.motions[2].speed, s.rapidSpeed);

    const int bar = rig.st.manual.bars[BarCutSpeed].value;
    rig.motions.clear();
    rig.pressOnceDuring(MotionKind::Rapid, KeyF1);
    rig.run({"G00 X0.5 Z0.5"});
    rig.sim.ui.onEvents = nullptr;
    ASSERT_TRUE(rig.keyPressed);
    ASSERT_GT(rig.st.manual.bars[BarCutSpeed].value, bar);
    const double chosen = rig.st.manual.SpeedTable[static_cast<size_t>(rig.st.manual.bars[BarCutSpeed].value)];
    EXPECT_NEAR(feed.cut, chosen, 1e-3); // as the bar shows it
    EXPECT_GT(feed.cut, cut);
    for (const MotionRecord& m : rig.motions)
        EXPECT_DOUBLE_EQ(m.speed, s.rapidSpeed);
}

TEST(Interpreter, DwellWaitsTenthsOfASecondAndRemembersTheTime)
{
    NcRig rig;
    const double t0 = rig.sim.clock.peek();
    rig.run({"G04 /10"});
    const double t1 = rig.sim.clock.peek();
    rig.run({"G04"});
    const double t2 = rig.sim.clock.peek();
    EXPECT_NEAR(t1 - t0, 1.0, 0.01);
    EXPECT_NEAR(t2 - t1, 1.0, 0.01);
    rig.sim.ui.onEvents = [&] { operationStop(rig.st).request(); };
    rig.run({"G04 /100"});
    EXPECT_LT(rig.sim.clock.peek() - t2, 0.01); // a stop ends the dwell
}

TEST(Interpreter, SpindleWordsActOnlyInSpindleMode2)
{
    NcRig rig;
    rig.st.settings.spindleMode = 1;
    rig.run({"M03 S800"});
    EXPECT_LT(rig.sim.card.spindleRpm(), 1);
    EXPECT_EQ(rig.st.manual.selectedRpm, 0);

    rig.st.settings.spindleMode = 2;
    rig.run({"M03 S800"});
    EXPECT_NEAR(rig.sim.card.spindleRpm(), 800, 10);
    EXPECT_EQ(rig.st.manual.selectedRpm, 800);
    rig.run({"S1200"});
    EXPECT_NEAR(rig.sim.card.spindleRpm(), 1200, 10);
    rig.run({"M05"});
    EXPECT_LT(rig.sim.card.spindleRpm(), 1);
    EXPECT_EQ(rig.sim.card.controlRegister() & kOutSpindle, 0);
    rig.run({"M30"});
}

TEST(Interpreter, CoolantSwitchesOnTheControlRegister)
{
    NcRig rig;
    rig.run({"M08"});
    EXPECT_NE(rig.sim.card.controlRegister() & kOutCoolant, 0);
    EXPECT_NE(rig.st.servo.controlImage & kOutCoolant, 0);
    rig.run({"M09"});
    EXPECT_EQ(rig.sim.card.controlRegister() & kOutCoolant, 0);
    EXPECT_NE(rig.sim.card.controlRegister() & kOutEnableConstant, 0); // the rest stays on
}

TEST(Interpreter, OptionalStopPausesOnlyInPauseMode)
{
    NcRig rig;
    rig.run({"M00"});
    EXPECT_FALSE(rig.st.run.pauseRequested);
    rig.st.settings.pauseMode = true;
    rig.run({"M01"});
    EXPECT_TRUE(rig.st.run.pauseRequested);
}

TEST(ToolChange, OffsetsOfTheNewToolReplaceTheOld)
{
    NcRig rig;
    Settings& s = rig.st.settings;
    s.toolOffsets[1] = {0.5, -1.0};
    s.toolOffsets[3] = {0.75, 2.0};
    const auto origin = rig.st.pos.originOffset;
    rig.run({"M06 T0101"});
    EXPECT_DOUBLE_EQ(rig.st.pos.originOffset[0], origin[0] + 0.5);
    rig.run({"M06 T0303"});
    EXPECT_DOUBLE_EQ(rig.st.pos.originOffset[0], origin[0] + 0.75);
    EXPECT_DOUBLE_EQ(rig.st.pos.originOffset[2], origin[2] + 2.0);
    EXPECT_EQ(rig.st.modal.currentTool, 3);

    // No change: T0, the current tool, a T before M06, a T out of the table.
    rig.run({"M06 T0", "M06 T3", "T1 M06", "M06 T0109", "M06 T-2", "M06"});
    EXPECT_DOUBLE_EQ(rig.st.pos.originOffset[0], origin[0] + 0.75);
    EXPECT_EQ(rig.st.modal.currentTool, 3);
    EXPECT_EQ(rig.sim.ui.messageTexts().size(), 2u); // T9 and T-2, once each
    EXPECT_TRUE(rig.motions.empty());               // the machine does not move
    EXPECT_FALSE(rig.st.run.pauseRequested);

    s.pauseMode = true;
    rig.run({"M06 T1.5"}); // rounds half to even: tool 2
    EXPECT_EQ(rig.st.modal.currentTool, 2);
    EXPECT_TRUE(rig.st.run.pauseRequested);
    EXPECT_EQ(rig.st.program.lines[2], "CHANGE TO TOOL #2");
}

TEST(Interpreter, NothingMovesAfterAStopRequest)
{
    // A stop requested during the first peck ends the cycle and the rest of the line: no further
    // motion, and the spindle word after it is not obeyed.
    NcRig rig(0, 1);
    rig.st.run.onMotion = [&](const MotionRecord& m) {
        rig.motions.push_back(m);
        if (m.kind == MotionKind::Feed)
            operationStop(rig.st).request();
    };
    rig.run({"G83 Z-0.35 R0 I0.1 J0.1 M03 S800"});
    EXPECT_EQ(rig.path(), "rapid X0 Z0; feed X0 Z-0.1");
    EXPECT_EQ(rig.st.manual.selectedRpm, 0);
    EXPECT_EQ(rig.sim.card.controlRegister() & kOutSpindle, 0);
}

} // namespace
} // namespace quorlan::test
