#include "config/axis.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "manual/position_display.h"
#include "nc/program_display.h"
#include "tests/support/sim_station.h"
#include "tests/support/fake_card.h"

#include <gtest/gtest.h>

using namespace quorlan;
using namespace quorlan::test;

namespace {

struct Display : ::testing::Test {
    SimClock clock;
    ScriptedOperator ui;
    FakeCard card;
    Station st{clock, ui, card, "."};

    Display() { st.servo.demoMode = true; }
};

TEST_F(Display, ReadoutDecimalsFollowTheXScale)
{
    struct Case {
        double scale;
        const char* x;
        const char* z;
    };
    // More than 4000 counts per unit: inch readouts. 4000 itself is still metric here, while
    // the speed and step tables already take the inch ones.
    for (const Case c : {Case{-20320, "1.2346", "-0.5000"}, Case{40640, "1.2346", "-0.5000"},
                         Case{2000, "1.235", "-0.500"}, Case{4000, "1.235", "-0.500"}}) {
        setAxisScale(st, AxisX, c.scale);
        st.pos.targetPosition = {1.23456, 0, -0.5, 0};
        posupdate_Timer(st);
        EXPECT_EQ(ui.readouts[0], c.x) << c.scale;
        EXPECT_EQ(ui.readouts[2], c.z) << c.scale;
    }
}

TEST_F(Display, XReadoutShowsAxisOneWhenXYConfigIsZero)
{
    setAxisScale(st, AxisX, 40640);
    st.pos.targetPosition = {1, 2, 3, 0};
    st.settings.xyConfig = 0;
    posupdate_Timer(st);
    EXPECT_EQ(ui.readouts[0], "2.0000");
    st.settings.xyConfig = 1;
    posupdate_Timer(st);
    EXPECT_EQ(ui.readouts[0], "1.0000");
}

TEST_F(Display, ReadoutIsRewrittenOnlyWhenItsTextChanges)
{
    setAxisScale(st, AxisX, 40640);
    st.pos.targetPosition = {1, 0, 2, 0};
    posupdate_Timer(st);
    const int writes = ui.readoutWrites;
    EXPECT_EQ(writes, 2);
    st.pos.targetPosition[0] = 1.00001; // below the last shown digit
    posupdate_Timer(st);
    EXPECT_EQ(ui.readoutWrites, writes);
    st.pos.targetPosition[0] = 1.0001;
    posupdate_Timer(st);
    EXPECT_EQ(ui.readoutWrites, writes + 1);
    EXPECT_EQ(ui.readouts[0], "1.0001");

    // Previewing: the readouts stay as they are.
    enterPhase(st, Phase::Previewing);
    st.pos.targetPosition[0] = 5;
    posupdate_Timer(st);
    EXPECT_EQ(ui.readouts[0], "1.0001");
}

TEST(DisplayOnCard, ReadoutsComeFromTheCardInProgramCoordinates)
{
    SimStation lathe;
    Station& st = lathe.st;
    ScriptedOperator& ui = lathe.ui;
    // The interpreter's target is not where the machine is: the card tells.
    st.pos.targetPosition = {7, 0, 7, 0};
    st.pos.originOffset = {0.25, 0, -1, 0};
    posupdate_Timer(st);
    EXPECT_EQ(ui.readouts[0], "-0.2500");
    EXPECT_EQ(ui.readouts[2], "1.0000");
}

TEST_F(Display, MarkerIsDrawnWhiteWithItsMirrorAndErasedNextTick)
{
    setAxisScale(st, AxisX, 40640); // inch marker: w 0.1, h 0.25, shank end 10
    st.manual.showToolMarker = true;
    st.pos.targetPosition = {0.5, 0, -2, 0};
    posupdate_Timer(st);

    ASSERT_EQ(ui.previewLines.size(), 11u);
    const auto& l = ui.previewLines;
    // Five lines at (Z, X) in white: centre, flanks, sides.
    EXPECT_TRUE(l[0].white);
    EXPECT_FLOAT_EQ(l[0].x1, -2);
    EXPECT_FLOAT_EQ(l[0].y1, 0.5);
    EXPECT_FLOAT_EQ(l[0].y2, 10);
    EXPECT_FLOAT_EQ(l[1].x2, -2.1f);
    EXPECT_FLOAT_EQ(l[1].y2, 0.75);
    EXPECT_FLOAT_EQ(l[4].x1, -1.9f);
    EXPECT_FLOAT_EQ(l[4].y1, 10);
    // The mirror image about the spindle axis, in black.
    for (size_t i = 6; i < 11; ++i)
        EXPECT_FALSE(l[i].white) << i;
    EXPECT_FLOAT_EQ(l[6].y1, -0.5);
    EXPECT_FLOAT_EQ(l[6].y2, -10);
    EXPECT_FLOAT_EQ(l[7].y2, -0.75);
    EXPECT_TRUE(st.manual.markerDrawn);

    // Next tick: the marker at the old place is drawn over in black first.
    ui.previewLines.clear();
    st.pos.targetPosition = {0.4, 0, -2, 0};
    posupdate_Timer(st);
    ASSERT_GE(ui.previewLines.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FALSE(ui.previewLines[i].white);
        EXPECT_FLOAT_EQ(ui.previewLines[0].y1, 0.5);
    }

    // Marker switched off: the last one is erased and nothing more is drawn.
    ui.previewLines.clear();
    st.manual.showToolMarker = false;
    posupdate_Timer(st);
    EXPECT_EQ(ui.previewLines.size(), 5u);
    EXPECT_FALSE(st.manual.markerDrawn);
    ui.previewLines.clear();
    posupdate_Timer(st);
    EXPECT_TRUE(ui.previewLines.empty());
}

TEST_F(Display, ContinuousPreviewCutsTheStockWithTheCentreLinesOnly)
{
    setAxisScale(st, AxisX, 2000); // metric marker: shank end 200
    st.manual.showToolMarker = true;
    enterPhase(st, Phase::Previewing);
    for (double x : {5.0, 4.0}) {
        ui.previewLines.clear();
        st.pos.targetPosition = {x, 0, -10, 0};
        posupdate_Timer(st);
        ASSERT_EQ(ui.previewLines.size(), 2u); // nothing erased
        EXPECT_FALSE(ui.previewLines[0].white);
        EXPECT_FALSE(ui.previewLines[1].white);
        EXPECT_FLOAT_EQ(ui.previewLines[0].y2, 200);
        EXPECT_FLOAT_EQ(ui.previewLines[1].y1, -x);
        EXPECT_FLOAT_EQ(ui.previewLines[1].y2, -200);
    }
}

TEST_F(Display, ProgramLinesScrollUpAndProgressIsLimited)
{
    for (const char* line : {"G00 X1", "G01 Z-1", "M30"})
        showProgramLine(st, line);
    showProgramLine(st, "");
    EXPECT_EQ(ui.programLines[0], "G01 Z-1");
    EXPECT_EQ(ui.programLines[1], "M30");
    EXPECT_EQ(ui.programLines[2], "");

    showProgress(st, 25, 100);
    EXPECT_DOUBLE_EQ(ui.progress, 25);
    showProgress(st, 150, 100);
    EXPECT_DOUBLE_EQ(ui.progress, 100);
    showProgress(st, 0, 0); // an empty file leaves the bar as it was
    EXPECT_DOUBLE_EQ(ui.progress, 100);
    resetProgress(st);
    EXPECT_DOUBLE_EQ(ui.progress, 0);
}

TEST_F(Display, SelectedRpmShownAtLeastTheMinimum)
{
    st.settings.minSpindleRpm = 600;
    st.settings.maxSpindleRpm = 2000;
    st.manual.rpmBar = {2000, 600, 600, ""};
    st.manual.selectedRpm = 250;
    showSelectedRpm(st);
    EXPECT_EQ(ui.spindleBar.value, 600);
    EXPECT_EQ(ui.spindleBar.label, "600");
    st.manual.selectedRpm = 1234.4;
    showSelectedRpm(st);
    EXPECT_EQ(ui.spindleBar.value, 1234);
    EXPECT_EQ(ui.spindleBar.label, "1234");
    // Beyond the bar's top: the bar stops at its end, the button names the speed asked for.
    st.manual.selectedRpm = 3000;
    showSelectedRpm(st);
    EXPECT_EQ(ui.spindleBar.value, 2000);
    EXPECT_EQ(ui.spindleBar.label, "3000");
}

} // namespace
