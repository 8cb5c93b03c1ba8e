// The machine's travel (X TRAVEL, Z TRAVEL): Start refuses a program whose path leaves it, and
// while a run moves no move past it is commanded, whatever the read-through said.
#include "config/settings.h"
#include "nc/program_display.h"
#include "nc/run_control.h"
#include "servo/homing.h"
#include "station/startup.h"
#include "tests/nc/nc_fixture.h"
#include "tests/support/temp_dir.h"

#include <algorithm>

namespace quorlan::test {
namespace {

const std::filesystem::path kSample = QUORLAN_NC_SAMPLE_DIR;

// The simulated lathe's travel in CONTROL.DAT, as scripts/start.sh writes it, and a program
// whose second line runs X 0.1 past its end: the sample's settings home before the run and
// back off 0.1, so program X0.7 is machine X0.6.
TEST(Travel, StartRefusesAProgramThatLeavesItAndNothingMoves)
{
    TempDir dir;
    for (const char* f : {"CONTROL.DAT", "default.cfg"})
        std::filesystem::copy_file(kSample / f, dir / f);
    writeText(dir / "CONTROL.DAT",
              readText(dir / "CONTROL.DAT") + "X TRAVEL=-6,0.5\r\nZ TRAVEL=-16,0.5\r\n");
    const std::filesystem::path program = dir / "PART.NC";
    writeText(program, "G00 X-1 Z-1\nG01 X0.7 F10\nG00 X-1\n");
    SimStation sim;
    Station& st = sim.st;
    st.programFolder = dir.path();
    startStation(st);
    st.settings.programName = "PART.NC";
    applyProgramSettings(st, LoadMode::Full);
    const double x = sim.card.axisPosition(AxisX);
    const double z = sim.card.axisPosition(AxisZ);
    int motions = 0;
    st.run.onMotion = [&](const MotionRecord&) { ++motions; };
    sim.ui.answers.push_back(AnswerOk); // OK is all there is, and it runs nothing

    EXPECT_EQ(runProgram(st, program), RunOutcome::Aborted);
    ASSERT_EQ(sim.ui.messages.size(), 1u);
    EXPECT_EQ(sim.ui.messages[0].text,
              "Read through before the start, the program has:\r\n"
              "Line 2: X would pass its travel by 0.1000 (-6 to 0.5): G01 X0.7 F10\r\n"
              "The run is refused: its path passes the machine's travel. Nothing moves.");
    EXPECT_EQ(sim.ui.messages[0].buttons, Buttons::Ok);
    EXPECT_EQ(motions, 0);
    EXPECT_EQ(st.run.lineNumber, 0);
    EXPECT_EQ(std::count(sim.ui.statusTrail.begin(), sim.ui.statusTrail.end(),
                         "Moving machine to home position."),
              0);
    EXPECT_EQ(sim.card.axisPosition(AxisX), x);
    EXPECT_EQ(sim.card.axisPosition(AxisZ), z);
    EXPECT_EQ(sim.card.spindleRpm(), 0);
    EXPECT_EQ(sim.ui.programButtonCaption(3), "&Start");
    EXPECT_TRUE(sim.ui.programButtonEnabled(3));
}

// A run on the homed lathe (program 0 is 0.1 below each switch) with the read-through left out:
// each program's last line would pass the travel. The run stops before that move, the operator
// is told which line, and no chip was sent past the travel: where a chip was last sent, and
// where its slide stands, are inside.
TEST(Travel, WhileMovingNoMovePastItIsCommanded)
{
    struct Case {
        std::vector<std::string> lines;
        const char* message;
    };
    const Case cases[] = {
        {{"G00 X-1 Z-1", "G01 X0.7 F20"}, "Line 2: X would pass its travel (-6 to 0.5)."},
        {{"G00 X-1 Z-1", "G00 X-1 Z-16.2"}, "Line 2: Z would pass its travel (-16 to 0.5)."},
        // The end points are inside; the arc's steps would reach.
        {{"G00 X-5.5 Z-1", "G02 X-5.5 Z-3.4 I0 K-1.2 F20"},
         "Line 2: X would pass its travel (-6 to 0.5)."},
        // The first pass's cut along Z.
        {{"G00 X-1 Z-15", "G33 X-1.1 Z-16.5 K0.05 I0.05"},
         "Line 2: Z would pass its travel (-16 to 0.5)."},
        // The drilling cycle's rapid to its retract plane.
        {{"G00 X-1 Z-1", "G81 X-1 Z-2 R0.8"}, "Line 2: Z would pass its travel (-16 to 0.5)."},
    };
    for (const Case& c : cases) {
        NcRig rig;
        Station& st = rig.st;
        ASSERT_TRUE(homeAxes(st));
        st.settings.travel[AxisX] = AxisTravel{-6, 0.5};
        st.settings.travel[AxisZ] = AxisTravel{-16, 0.5};
        st.run.running = true;
        st.run.lineNumber = 0;
        rig.run(c.lines);
        const std::string what = c.lines.back();
        EXPECT_TRUE(operationStop(st).requested()) << what;
        const auto texts = rig.sim.ui.messageTexts();
        EXPECT_EQ(texts, std::vector<std::string>{c.message}) << what;
        for (int axis : {AxisX, AxisZ}) {
            const AxisTravel& t = *st.settings.travel[static_cast<size_t>(axis)];
            const double sent = commandedPosition(st, axis) - *st.pos.switchAt[static_cast<size_t>(axis)];
            EXPECT_GE(sent, t.low) << what;
            EXPECT_LE(sent, t.high) << what;
            const double stands = rig.sim.card.axisPosition(axis);
            EXPECT_GT(stands, t.low) << what;
            EXPECT_LT(stands, t.high) << what;
        }
    }
}

} // namespace
} // namespace quorlan::test
