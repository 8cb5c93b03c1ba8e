#include "config/axis.h"
#include "manual/keys.h"
#include "manual/speed_bars.h"
#include "nc/block_reader.h"
#include "nc/preview_mode.h"
#include "preview/preview_drawing.h"
#include "servo/io.h"
#include "station/key_map.h"
#include "station/program_buttons.h"
#include "tests/support/sim_station.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorlan::test {
namespace {

TEST(PreviewScale, TheStockAndTheWindowFollowXOffset)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double scale;    // counts per unit on X: inch above 4000
        double xOffset;
        double radius;
        ScriptedOperator::Window window;
        double stockStart;
    };
    const Case cases[] = {
        {40640, 0.5, 0.5, {-5, -1, 6, 2}, -25},
        {40640, -0.8, 0.8, {-5, -1, 6, 2}, -25},
        {40640, 1.5, 1.5, {-12.5, -2.5, 15, 5}, -25},
        {40640, -2.5, 2.5, {-17.5, -3.5, 21, 7}, -25},
        {40640, 3.5, 0.5, {-5, -1, 6, 2}, -25},  // beyond 3: the default
        {40640, 0.01, 0.5, {-5, -1, 6, 2}, -25}, // below 0.05
        {40640, nan, 0.5, {-5, -1, 6, 2}, -25},
        {2000, 10, 10, {-125, -25, 150, 50}, -375},
        {-2000, -30, 30, {-312.5, -62.5, 375, 125}, -375},
        {2000, 50, 15, {-125, -25, 150, 50}, -375},
        {2000, 0.5, 15, {-125, -25, 150, 50}, -375},
        {4000, 2, 2, {-125, -25, 150, 50}, -375}, // 4000 exactly is a millimetre machine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.xOffset));
        SimStation s;
        setAxisScale(s.st, AxisX, c.scale);
        s.st.settings.workOffset[0] = c.xOffset;
        setPreviewScale(s.st);
        EXPECT_DOUBLE_EQ(s.st.preview.stockRadius, c.radius);
        const auto& w = s.ui.previewWindow;
        EXPECT_EQ(std::vector<double>({w.left, w.top, w.width, w.height}),
                  std::vector<double>({c.window.left, c.window.top, c.window.width, c.window.height}));
        ASSERT_EQ(s.ui.redRects.size(), 1u);
        const auto& r = s.ui.redRects[0];
        EXPECT_EQ(std::vector<double>({r.x1, r.y1, r.x2, r.y2}),
                  std::vector<double>({c.stockStart, -c.radius, 0, c.radius}));
    }
}

// A tool tip drawn by the marker: the start of its centre line, which runs out to the shank.
struct Tip {
    double z, x;
    bool white;
};

// A station on the simulated lathe (inch) with a program chosen, ready to preview it. Unless a
// test scripts the operator itself, Close Preview is pressed once the drawing has finished.
struct PreviewRig {
    TempDir dir;
    SimStation sim;
    Station& st = sim.st;
    ScriptedOperator& ui = sim.ui;
    std::filesystem::path program = dir / "PART.NC";
    std::function<void()> operatorActs;
    bool closeWhenDone = true;
    long passes = 0;

    explicit PreviewRig(const std::string& text, double xOffset = 0.5)
    {
        writeText(program, text);
        st.settings.workOffset[0] = xOffset;
        st.settings.overrideSpd = false;
        st.settings.spindleMode = 2;
        SCROLLERSETUP(st);
        st.program.path = program.string();
        st.settings.programBasePath = (dir / "PART").string();
        st.settings.programName = "PART.NC";
        const char* idle[] = {"", "Set&up", "&Edit", "&Start", "Pre&view", "&Quit"};
        for (int b = 1; b <= 5; ++b)
            ui.setProgramButton(b, idle[b], true);
        ui.onEvents = [this] {
            if (++passes == 5'000'000) {
                ADD_FAILURE() << "preview did not end";
                st.preview.previewCloseRequested = true;
            }
            if (operatorActs)
                operatorActs();
            if (closeWhenDone && st.preview.passFinished)
                programButton_Click(st, 5);
        };
    }

    // Preview pressed; returns when preview mode has ended.
    void preview() { programButton_Click(st, 4); }

    std::vector<Tip> tips() const
    {
        const double shank = isInchMachine(st) ? 10 : 200;
        std::vector<Tip> out;
        for (const auto& l : ui.previewLines)
            if (l.y2 == shank && l.x1 == l.x2)
                out.push_back({l.x1, l.y1, l.white});
        return out;
    }
    bool drawnNear(double z, double x) const
    {
        for (const Tip& t : tips())
            if (std::fabs(t.z - z) < 0.006 && std::fabs(t.x - x) < 0.006)
                return true;
        return false;
    }
};

TEST(PreviewMode, ButtonsPanelsAndTheTimerDuringAndAfter)
{
    PreviewRig rig("G01 X0.3 Z-1 F10\n");
    bool checked = false;
    rig.operatorActs = [&] {
        if (checked || !rig.st.preview.drawing)
            return;
        checked = true;
        std::string row;
        for (int b = 1; b <= 5; ++b)
            row += rig.ui.buttons[b].caption + (rig.ui.buttons[b].enabled ? "+ " : "- ");
        EXPECT_EQ(row, "Set&up- &Step+ Redraw+ Pre&view- Close Preview+ ");
        EXPECT_FALSE(rig.ui.fileEnabled);
        EXPECT_FALSE(rig.ui.panels[Panel::Speed]);
        EXPECT_FALSE(rig.ui.positionTimerRunning);
        EXPECT_FALSE(rig.ui.jogPanelInFront);
        EXPECT_TRUE(rig.st.servo.demoMode); // nothing may move
        // Nothing else starts inside the preview: Start and Setup presses go to the preview.
        EXPECT_FALSE(fileButtonAllowed(rig.st));
        EXPECT_FALSE(spindleButtonsAllowed(rig.st));
    };
    rig.sim.trace.record = true;
    rig.preview();
    EXPECT_TRUE(checked);
    for (const auto& w : rig.sim.trace.writes)
        EXPECT_GE(w.reg, 8) << "a motion chip was written"; // chips are registers 0 to 7
    EXPECT_NE(currentPhase(rig.st), Phase::Previewing);
    EXPECT_FALSE(rig.st.servo.demoMode);
    EXPECT_TRUE(rig.ui.positionTimerRunning);
    EXPECT_TRUE(rig.ui.panels[Panel::Speed]);
    EXPECT_TRUE(rig.ui.fileEnabled);
    EXPECT_TRUE(rig.ui.jogPanelInFront);
    for (int b = 1; b <= 5; ++b)
        EXPECT_TRUE(rig.ui.buttons[b].enabled) << b;
    EXPECT_EQ(rig.ui.buttons[5].caption, "&Quit");
    EXPECT_EQ(rig.ui.progress, 0); // "0% complete"
    EXPECT_FALSE(rig.st.manual.showToolMarker);
    EXPECT_EQ(rig.ui.redRects.size(), 1u);
    EXPECT_TRUE(rig.drawnNear(-1, 0.3));
}

TEST(PreviewMode, WithNoProgramLoadedPreviewChangesNothing)
{
    PreviewRig rig("G01 X0.3\n");
    rig.st.settings.programBasePath.clear();
    rig.preview();
    EXPECT_EQ(rig.ui.previewClears, 0);
    EXPECT_TRUE(rig.ui.redRects.empty());
    EXPECT_EQ(rig.ui.buttons[3].caption, "&Start");
}

TEST(PreviewMode, AMissingProgramFileIsToldAndPreviewModeEndsCleanly)
{
    PreviewRig rig("G01 X0.3\n");
    std::filesystem::remove(rig.program);
    rig.preview();
    ASSERT_EQ(rig.ui.messageTexts().size(), 1u);
    EXPECT_NE(rig.ui.messageTexts()[0].find("cannot be opened"), std::string::npos);
    EXPECT_NE(currentPhase(rig.st), Phase::Previewing);
    EXPECT_FALSE(rig.st.servo.demoMode);
    EXPECT_TRUE(rig.ui.positionTimerRunning);
    EXPECT_TRUE(rig.ui.jogPanelInFront);
    EXPECT_EQ(rig.ui.buttons[2].caption, "&Edit");
    EXPECT_TRUE(rig.ui.fileEnabled);
}

// The twin reads the same language, with its own differences.
TEST(PreviewTwin, DrawsWhatTheRunWouldCutAndSkipsWhatIsNotCutting)
{
    PreviewRig rig("S1500\n"                     // the reader's S: no effect
                   "M08\n"                       // M codes are not executed
                   "M06 T0303\n"
                   "G00 X2 Z1\n"                 // rapid: not drawn while drawing continuously
                   "G81 X0.2 Z-0.5 R0.1\n"       // drilling: nothing drawn, ends at its end point
                   "G80\n"
                   "G01 X0.4 F10\n"              // drawn from the cycle's end point (X0.2 Z1)
                   "' G01 X0.45 Z-0.1\n"         // an apostrophe or a backslash is only dropped
                   "\\ G01 X0.35 Z-0.2\n"
                   "( G01 X0.1 Z-0.3\n");        // a comment still ends the line
    rig.st.manual.selectedRpm = 700;
    rig.preview();
    EXPECT_TRUE(rig.ui.messageTexts().empty());
    EXPECT_EQ(rig.st.servo.controlImage & kOutCoolant, 0);
    EXPECT_EQ(rig.st.modal.currentTool, 0);
    EXPECT_DOUBLE_EQ(rig.st.manual.selectedRpm, 700);
    const auto tips = rig.tips();
    ASSERT_FALSE(tips.empty());
    for (const Tip& t : tips) {
        EXPECT_FALSE(t.white);
        EXPECT_LE(t.x, 0.45 + 1e-9) << "the rapid to X2 was drawn";
    }
    // The first drawn point is where the drilling cycle ended.
    EXPECT_NEAR(tips.front().z, 1, 1e-6); // the marker holds single precision
    EXPECT_NEAR(tips.front().x, 0.2, 1e-6);
    EXPECT_TRUE(rig.drawnNear(-0.1, 0.45));
    EXPECT_TRUE(rig.drawnNear(-0.2, 0.35));
    EXPECT_FALSE(rig.drawnNear(-0.3, 0.1));
}

TEST(PreviewTwin, AChamferStepsAlongXAndAnArcFollowsItsCircle)
{
    PreviewRig rig("G92 X1 Z0\n"
                   "G02 X0 Z-1 R1\n"  // a quarter circle about X1 Z-1
                   "G01 X0.5 Z-1.5 S900\n" // 45 degrees; G01's S sets selectedRpm only
                   "G03 X0.5 Z-1.5 I0 K0\n"); // no radius: nothing drawn, nothing hangs
    const auto origin = rig.st.pos.originOffset;
    rig.preview();
    std::vector<Tip> arc, chamfer;
    for (const Tip& t : rig.tips())
        (t.z >= -1 - 1e-6 ? arc : chamfer).push_back(t);
    ASSERT_GT(arc.size(), 20u);
    for (const Tip& t : arc) {
        EXPECT_NEAR(std::hypot(t.z + 1, t.x - 1), 1, 1e-6);
        EXPECT_LE(t.x, 1 + 1e-6);
        EXPECT_GE(t.z, -1 - 1e-6);
    }
    EXPECT_NEAR(arc.back().z, -1, 1e-6); // the drawing reaches the arc's end
    EXPECT_NEAR(arc.back().x, 0, 1e-6);
    // The chamfer: one step of 0.01 along X each, Z following.
    ASSERT_GE(chamfer.size(), 50u);
    for (size_t i = 1; i + 1 < chamfer.size(); ++i) {
        EXPECT_NEAR(chamfer[i].x - chamfer[i - 1].x, 0.01, 1e-6);
        EXPECT_NEAR(chamfer[i].z + 1, -chamfer[i].x, 1e-6);
    }
    // The program's G92 moved the drawing, not the machine's origin.
    EXPECT_EQ(rig.st.pos.originOffset, origin);
    EXPECT_DOUBLE_EQ(rig.st.manual.selectedRpm, 900);
}

TEST(PreviewTwin, HugeAndEndlessTargetsDrawWhatCanBeSeenAndEnd)
{
    const std::string endless(400, '9'); // reads as an infinite number
    PreviewRig rig("G01 X0.3 Z0 F10\n"
                   "G01 Z-99999999999999\n"
                   "G01 X99999999999999 Z-1\n"
                   "G01 X-99999999999999 Z-2\n"
                   "G01 X" + endless + "\n"
                   "G01 X0.3 Z-3\n"
                   "G02 X0.3 Z-4 R99999999999\n");
    rig.preview();
    const auto tips = rig.tips();
    EXPECT_LT(tips.size(), 30000u);
    for (const Tip& t : tips) {
        ASSERT_TRUE(std::isfinite(t.z) && std::isfinite(t.x));
        EXPECT_LT(std::fabs(t.x), 10);
        EXPECT_GT(t.z, -30);
    }
    // Along Z the long move is drawn across the whole view.
    EXPECT_TRUE(rig.drawnNear(-4.5, 0.3));
}

TEST(PreviewMode, StepDrawsOneLineAtATimeWithTheMarkerSeenAndRedrawStartsAgain)
{
    PreviewRig rig("G01 X0.4 Z0 F10\nG00 X2\nG01 X0.3 Z-1\n");
    rig.closeWhenDone = false;
    int stage = 0;
    size_t linesAtFirstWait = 0;
    rig.operatorActs = [&] {
        auto& p = rig.st.preview;
        switch (stage) {
        case 0: // Step before the first line: the first line is a stepped line
            if (currentPhase(rig.st) == Phase::Previewing) {
                programButton_Click(rig.st, 2);
                ++stage;
            }
            break;
        case 1: // waiting after one line
            if (!p.previewStepRequested && rig.st.run.lineNumber == 1) {
                linesAtFirstWait = rig.ui.previewLines.size();
                EXPECT_GT(linesAtFirstWait, 0u);
                programButton_Click(rig.st, 2);
                ++stage;
            }
            break;
        case 2: // the rapid, drawn while stepping
            if (!p.previewStepRequested && rig.st.run.lineNumber == 2) {
                EXPECT_TRUE(rig.drawnNear(0, 1)); // up to the view's edge
                programButton_Click(rig.st, 3); // Redraw
                ++stage;
            }
            break;
        case 3: // the second pass draws continuously to the end, then waits
            if (rig.ui.redRects.size() == 2 && p.passFinished) {
                EXPECT_EQ(rig.ui.previewClears, 2);
                EXPECT_EQ(rig.st.run.lineNumber, 3);
                programButton_Click(rig.st, 5);
                ++stage;
            }
            break;
        default: break;
        }
    };
    rig.preview();
    EXPECT_EQ(stage, 4);
    // The stepped lines were drawn in white (the marker, seen moving) and erased.
    bool white = false;
    for (size_t i = 0; i < linesAtFirstWait; ++i)
        white = white || rig.ui.previewLines[i].white;
    EXPECT_TRUE(white);
    EXPECT_NE(currentPhase(rig.st), Phase::Previewing);
    EXPECT_FALSE(rig.st.manual.previewStepMode);
}

TEST(PreviewMode, CloseEndsALongMoveADwellAndAWaitForStepAtOnce)
{
    struct Case {
        const char* name;
        const char* text;
        bool step;
    };
    const Case cases[] = {
        {"long move", "G01 X0.4 Z0 F10\nG01 Z-25\nG01 X0.2 Z0.5\n", false},
        {"dwell", "G04 /100000\nG01 X0.2 Z0.5\n", false},
        {"waiting for Step", "G01 X0.4 Z0 F10\nG01 X0.2 Z0.5\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewRig rig(c.text);
        rig.closeWhenDone = false;
        long events = 0;
        rig.operatorActs = [&] {
            if (currentPhase(rig.st) != Phase::Previewing)
                return;
            if (c.step && events == 0)
                programButton_Click(rig.st, 2);
            if (++events == 50)
                programButton_Click(rig.st, 5);
        };
        const double before = rig.sim.clock.peek();
        rig.preview();
        EXPECT_NE(currentPhase(rig.st), Phase::Previewing);
        EXPECT_LT(rig.ui.previewLines.size(), 2500u); // the whole move: 5000
        EXPECT_LT(rig.sim.clock.peek() - before, 60);
        EXPECT_FALSE(rig.drawnNear(0.5, 0.2)); // the last line was never drawn
    }
}

TEST(PreviewMode, ACantThreadEndsThePassNotTheStation)
{
    PreviewRig rig("G01 X0.5 Z0.1 F10\nG33 X0.45 Z-1 K0.5 I0.01\nG01 X0.1\n");
    rig.preview();
    ASSERT_EQ(rig.ui.messageTexts().size(), 1u);
    EXPECT_EQ(rig.ui.messageTexts()[0].substr(0, 13), "Can't thread:");
    EXPECT_EQ(rig.st.run.lineNumber, 2);
    EXPECT_FALSE(rig.drawnNear(0.1, 0.1));
    EXPECT_FALSE(operationStop(rig.st).requested());
    EXPECT_TRUE(rig.sim.library.isOpen());
}

TEST(PreviewMode, AThreadIsDrawnWithoutWaitingForTheSpindle)
{
    PreviewRig rig("G01 X0.5 Z0.1 F10\nG33 X0.45 Z-1 K0.05 I0.01\n");
    rig.preview();
    EXPECT_TRUE(rig.ui.messageTexts().empty());
    const auto& trail = rig.ui.statusTrail;
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "Synchronizing Lathe.  Wait."), 0);
    // The in-feed of the last pass reaches the final X; the retracts (out to X0.53 at Z-1, back
    // to Z0.1 there) leave no trace.
    EXPECT_TRUE(rig.drawnNear(0.1, 0.45));
    for (const Tip& t : rig.tips())
        EXPECT_FALSE(t.x > 0.5 + 1e-9 && t.z < 0.1 - 1e-9) << t.z << " " << t.x;
}

TEST(PreviewMode, ClosingTheStationDuringAPreviewStillClosesTheCard)
{
    PreviewRig rig("G01 X0.4 Z0 F10\nG01 Z-25\n");
    rig.closeWhenDone = false;
    rig.sim.powerUp();
    rig.operatorActs = [&] {
        if (currentPhase(rig.st) == Phase::Previewing && rig.st.run.lineNumber == 2 && rig.sim.library.isOpen()) {
            closeDuringOperation(rig.st);
            EXPECT_FALSE(rig.st.servo.demoMode);
            rig.st.preview.previewCloseRequested = true; // the test's way out
        }
    };
    rig.preview();
    EXPECT_FALSE(rig.sim.library.isOpen());
    EXPECT_EQ(rig.sim.card.controlRegister(), 0);
}

// Straight moves, both arcs, a dwell, a drilling cycle, a thread and a G74 turning cycle: what
// the at-once pass leaves in the preview area is what the animation leaves, line for line.
constexpr const char* kEveryMotion = "G00 X0.6 Z0.1\n"
                                     "G01 X0.45 F10\n"
                                     "G01 Z-0.5\n"
                                     "G02 X0.35 Z-0.6 R0.1\n"
                                     "G01 Z-1.1\n"
                                     "G03 X0.45 Z-1.2 R0.1\n"
                                     "G04 P5\n"
                                     "G81 X0 Z-0.3 R0.1\n"
                                     "G80\n"
                                     "G00 X0.5 Z-1.3\n"
                                     "G33 X0.42 Z-2 K0.05 I0.02\n"
                                     "G00 X0.5 Z-2.2\n"
                                     "G74 X0.3 Z-3 I0.05 F5\n"
                                     "G01 X0.2 Z-3.5\n";

TEST(PreviewAtOnce, LeavesWhatTheAnimationLeavesWithoutItsWaitsAndRedrawAnimates)
{
    PreviewRig animated(kEveryMotion);
    double start = animated.st.clock.now();
    animated.preview();
    const double animatedTime = animated.st.clock.now() - start;

    PreviewRig rig(kEveryMotion);
    rig.closeWhenDone = false;
    rig.sim.trace.record = true;
    int stage = 0;
    double atOnceTime = 0;
    size_t atOnceLines = 0;
    rig.operatorActs = [&] {
        if (stage == 0 && rig.st.preview.passFinished) {
            atOnceTime = rig.st.clock.now() - start;
            atOnceLines = rig.ui.previewLines.size();
            std::string row;
            for (int b = 1; b <= 5; ++b)
                row += rig.ui.buttons[b].caption + (rig.ui.buttons[b].enabled ? "+ " : "- ");
            EXPECT_EQ(row, "Set&up- &Step+ Redraw+ Pre&view- Close Preview+ ");
            EXPECT_EQ(rig.ui.progress, 100);
            EXPECT_EQ(rig.ui.programLines[2], "G01 X0.2 Z-3.5");
            programButton_Click(rig.st, 3); // Redraw
            ++stage;
        } else if (stage == 1 && rig.ui.redRects.size() == 2 && rig.st.preview.passFinished) {
            programButton_Click(rig.st, 5);
            ++stage;
        }
    };
    start = rig.st.clock.now();
    EXPECT_TRUE(previewAtOnce_Click(rig.st));
    ASSERT_EQ(stage, 2);

    const auto& want = animated.ui.previewLines;
    ASSERT_GT(want.size(), 200u);
    ASSERT_EQ(atOnceLines, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& a = rig.ui.previewLines[i];
        const auto& b = want[i];
        ASSERT_TRUE(a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 &&
                    a.white == b.white)
            << "line " << i;
    }
    // Redraw replayed the animation, which drew the same again.
    EXPECT_EQ(rig.ui.previewLines.size(), 2 * want.size());
    // None of the animation's waits: the dwell alone is half a second of it.
    EXPECT_GT(animatedTime, 1.0);
    EXPECT_LT(atOnceTime, 0.1);
    EXPECT_TRUE(animated.ui.messageTexts().empty());
    EXPECT_TRUE(rig.ui.messageTexts().empty());
    for (const auto& w : rig.sim.trace.writes)
        EXPECT_GE(w.reg, 8) << "a motion chip was written";
    EXPECT_NE(currentPhase(rig.st), Phase::Previewing);
    EXPECT_FALSE(rig.st.servo.demoMode);
    EXPECT_FALSE(rig.st.preview.atOnce);
}

// Shift+Alt+V is Preview's press drawn at once: where Preview is on, and nowhere else.
TEST(PreviewAtOnce, TheKeyWorksWherePreviewWorks)
{
    struct Case {
        Phase phase;
        int modifiers;
        bool previews;
    };
    const Case cases[] = {
        {Phase::Idle, ModShift | ModAlt, true},
        {Phase::Idle, ModAlt, false},             // Alt+V is the button's own access key
        {Phase::Idle, ModShift | ModAlt | ModCtrl, false},
        {Phase::NoProgram, ModShift | ModAlt, false},
        {Phase::Paused, ModShift | ModAlt, false}, // the button is Return there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        PreviewRig rig("G01 X0.3 Z-1 F10\n");
        enterPhase(rig.st, c.phase);
        bool previewed = false;
        rig.operatorActs = [&] { previewed = previewed || rig.st.preview.passFinished; };
        EXPECT_TRUE(FORM10_KeyDown(rig.st, KeyV, c.modifiers));
        EXPECT_EQ(previewed, c.previews);
        EXPECT_FALSE(rig.st.run.returnRequested);
        EXPECT_EQ(currentPhase(rig.st), c.phase);
    }
}

} // namespace
} // namespace quorlan::test
