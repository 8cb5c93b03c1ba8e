#include "config/axis.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "manual/speed_bars.h"
#include "servo/controller.h"
#include "servo/io.h"
#include "tests/support/sim_station.h"
#include "tests/support/fake_card.h"

#include <gtest/gtest.h>

using namespace quorlan;
using namespace quorlan::test;

namespace {

struct Bars : ::testing::Test {
    SimClock clock;
    ScriptedOperator ui;
    FakeCard card;
    Station st{clock, ui, card, "."};

    void machine(double xScale)
    {
        setAxisScale(st, AxisX, xScale);
        SCROLLERSETUP(st);
    }
    const BarState& bar(int i) const { return st.manual.bars[i]; }
};

TEST_F(Bars, SpeedTablesHaveTheirRunsAndEnds)
{
    const auto metric = buildSpeedTable(false);
    const auto inch = buildSpeedTable(true);
    ASSERT_EQ(metric.size(), 167u); // index 0 unused
    ASSERT_EQ(inch.size(), 157u);
    EXPECT_FLOAT_EQ(metric[1], 2);
    EXPECT_FLOAT_EQ(metric[166], 3250);
    EXPECT_FLOAT_EQ(inch[1], 0.1f);
    EXPECT_FLOAT_EQ(inch[156], 130);
    // Run ends that sums in single precision could miss: 1.55 and 367 are in, 375 is not.
    EXPECT_FLOAT_EQ(inch[30], 1.55f);
    EXPECT_FLOAT_EQ(inch[31], 1.6f);
    EXPECT_FLOAT_EQ(metric[37 + 17 + 21 + 16], 367);
    EXPECT_FLOAT_EQ(metric[37 + 17 + 21 + 17], 400);

    const auto stepsMetric = jogStepTable(false), stepsInch = jogStepTable(true);
    EXPECT_EQ(stepsMetric.size(), 13u);
    EXPECT_FLOAT_EQ(stepsMetric.front(), 0.001f);
    EXPECT_FLOAT_EQ(stepsMetric.back(), 10);
    EXPECT_FLOAT_EQ(stepsInch.front(), 0.0001f);
    EXPECT_FLOAT_EQ(stepsInch.back(), 1);
}

TEST_F(Bars, TablesAndRangesFollowTheXScale)
{
    struct Case {
        double scale;
        size_t entries;
    };
    for (const Case c : {Case{2000, 166}, Case{3999, 166}, Case{4000, 156}, Case{-20320, 156}}) {
        machine(c.scale);
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(st.manual.SpeedTable.size() - 1, c.entries);
        const int n = static_cast<int>(c.entries);
        EXPECT_EQ(bar(BarJogSpeed).minimum, 1);
        EXPECT_EQ(bar(BarJogSpeed).maximum, n);
        // Vertical bars: the fastest entry at the top end.
        EXPECT_EQ(bar(BarCutSpeed).minimum, n);
        EXPECT_EQ(bar(BarCutSpeed).maximum, 1);
        EXPECT_EQ(bar(BarJogStep).maximum, 12);
        EXPECT_EQ(ui.bars[BarCutSpeed].minimum, n);
    }
}

TEST_F(Bars, FeedThatMovesTheBarRunsAtTheTableEntry)
{
    machine(40640);
    // F33.4: the first inch entry not below it is 34.
    st.run.feed.cut = 33.4;
    showSpeedSetting(st, BarCutSpeed, 33.4);
    EXPECT_DOUBLE_EQ(st.run.feed.cut, 34);
    EXPECT_EQ(bar(BarCutSpeed).label, "34");
    EXPECT_FLOAT_EQ(st.manual.SpeedTable[bar(BarCutSpeed).value], 34);

    // The bar already stands on 34: the program's speed stays, the label shows it.
    st.run.feed.cut = 33.4;
    showSpeedSetting(st, BarCutSpeed, 33.4);
    EXPECT_DOUBLE_EQ(st.run.feed.cut, 33.4);
    EXPECT_EQ(bar(BarCutSpeed).label, "33");
    EXPECT_EQ(ui.bars[BarCutSpeed].label, "33");
}

// Showing the speed a bar put in force leaves it in force, on every entry of both tables: a
// program's G01 without an F word shows the speed again, and must not move it on.
TEST_F(Bars, ShowingTheSpeedABarSetLeavesIt)
{
    for (double xScale : {2000.0, 40640.0}) {
        machine(xScale);
        const int n = bar(BarCutSpeed).minimum;
        for (int i = 1; i <= n; ++i) {
            setBarValue(st, BarCutSpeed, i);
            setBarValue(st, BarJogSpeed, i);
            const double cut = st.run.feed.cut, jog = st.settings.jogSpeed;
            showSpeedSetting(st, BarCutSpeed, cut);
            showSpeedSetting(st, BarJogSpeed, jog);
            EXPECT_EQ(st.run.feed.cut, cut) << xScale << " entry " << i;
            EXPECT_EQ(st.settings.jogSpeed, jog) << xScale << " entry " << i;
        }
    }
    // F5 on an inch machine runs at 5: the entry summed to 4.999999 stands for 5.
    showSpeedSetting(st, BarCutSpeed, 5);
    EXPECT_EQ(st.run.feed.cut, 5);
    EXPECT_EQ(bar(BarCutSpeed).label, "5.0");
}

TEST_F(Bars, WhileLoadingTheBarsShowButWriteNothing)
{
    setAxisScale(st, AxisX, 40640);
    st.run.feed.cut = 33.4;
    st.run.feed.plunge = 7.3;
    st.settings.jogSpeed = 45.5;
    st.manual.loading = true;
    SCROLLERSETUP(st);
    EXPECT_DOUBLE_EQ(st.run.feed.cut, 33.4);
    EXPECT_DOUBLE_EQ(st.run.feed.plunge, 7.3);
    EXPECT_DOUBLE_EQ(st.settings.jogSpeed, 45.5);
    EXPECT_EQ(bar(BarCutSpeed).label, "33");
    EXPECT_EQ(bar(BarPlungeSpeed).label, "7.3");
    EXPECT_EQ(bar(BarJogSpeed).label, "45.5");
    EXPECT_FLOAT_EQ(st.manual.SpeedTable[bar(BarPlungeSpeed).value], 7.5f);
}

TEST_F(Bars, OperatorMovingABarSetsTheSpeedShown)
{
    machine(2000);
    const int n = bar(BarCutSpeed).minimum;
    setBarValue(st, BarCutSpeed, n); // to the top
    EXPECT_DOUBLE_EQ(st.run.feed.cut, 3250);
    setBarValue(st, BarPlungeSpeed, 1);
    EXPECT_DOUBLE_EQ(st.run.feed.plunge, 2);
    EXPECT_EQ(bar(BarPlungeSpeed).label, "2.0");
    setBarValue(st, BarJogSpeed, 1);
    EXPECT_EQ(bar(BarJogSpeed).label, "2.00");
    EXPECT_DOUBLE_EQ(st.settings.jogSpeed, 2);

    machine(40640);
    setBarValue(st, BarCutSpeed, 1);
    setBarValue(st, BarCutSpeed, bar(BarCutSpeed).minimum);
    EXPECT_DOUBLE_EQ(st.run.feed.cut, 130);
    setBarValue(st, BarJogSpeed, 2); // 0.15 in/min, shown with two decimals
    EXPECT_EQ(bar(BarJogSpeed).label, "0.15");
    setBarValue(st, BarJogSpeed, 49); // entry 49 is 3.8
    EXPECT_EQ(bar(BarJogSpeed).label, "3.80");
}

TEST_F(Bars, StepLabelFormats)
{
    struct Case {
        double scale;
        int index;
        const char* text;
    };
    const Case cases[] = {{40640, 0, "0.0001"}, {40640, 2, "0.0005"}, {40640, 3, "0.001"},
                          {40640, 5, "0.005"},  {40640, 6, "0.01"},   {40640, 9, "0.1"},
                          {40640, 12, "1.0"},   {2000, 0, "0.001"},   {2000, 12, "10.0"}};
    for (const Case& c : cases) {
        machine(c.scale);
        setBarValue(st, BarJogStep, c.index == 0 ? 1 : 0); // make sure the next one moves it
        setBarValue(st, BarJogStep, c.index);
        EXPECT_EQ(bar(BarJogStep).label, c.text) << c.scale << " step " << c.index;
    }
}

TEST_F(Bars, DefaultStepBetweenEntriesShowsItself)
{
    setAxisScale(st, AxisX, 40640);
    st.settings.jogDefaultStepSize = 0.15f;
    SCROLLERSETUP(st);
    EXPECT_EQ(bar(BarJogStep).label, "0.15");
    EXPECT_FLOAT_EQ(st.manual.JogStepTable[bar(BarJogStep).value], 0.2f);

    showSpeedSetting(st, BarJogStep, 0.0003);
    EXPECT_EQ(bar(BarJogStep).label, "0.0003"); // four decimals at most below 10
    EXPECT_FLOAT_EQ(st.manual.JogStepTable[bar(BarJogStep).value], 0.0005f);
    showSpeedSetting(st, BarJogStep, 12.5);
    EXPECT_EQ(bar(BarJogStep).label, "12.5");
    EXPECT_EQ(bar(BarJogStep).value, 12); // beyond the table: its last entry
}

// The jog speed and step in force are numbers, to the decimals shown: a table entry summed in
// single precision (the inch 5.2 is 5.1999989) is in force as the 5.2 its label reads.
TEST_F(Bars, JogSpeedAndStepInForceAreTheNumbersTheLabelsShow)
{
    machine(40640);
    struct Case {
        int bar;
        int value;
        const char* label;
        double inForce;
    };
    const Case cases[] = {{BarJogSpeed, 2, "0.15", 0.15},  {BarJogSpeed, 49, "3.80", 3.8},
                          {BarJogSpeed, 56, "5.20", 5.2},  {BarJogStep, 0, "0.0001", 0.0001},
                          {BarJogStep, 6, "0.01", 0.01},   {BarJogStep, 12, "1.0", 1.0}};
    for (const Case& c : cases) {
        setBarValue(st, c.bar, c.value == 0 ? 1 : 0);
        setBarValue(st, c.bar, c.value);
        EXPECT_EQ(bar(c.bar).label, c.label);
        EXPECT_EQ(c.bar == BarJogSpeed ? st.manual.jogSpeed : st.manual.jogStep, c.inForce)
            << c.label;
    }
    EXPECT_EQ(st.settings.jogSpeed, 5.2); // the bar's handler writes the number in force

    // A speed shown while the window loads is in force as shown too.
    st.manual.loading = true;
    showSpeedSetting(st, BarJogSpeed, 123.4);
    EXPECT_EQ(bar(BarJogSpeed).label, "123");
    EXPECT_EQ(st.manual.jogSpeed, 123);
    st.manual.loading = false;
    showSpeedSetting(st, BarJogStep, 0.00033);
    EXPECT_EQ(bar(BarJogStep).label, "0.0003");
    EXPECT_EQ(st.manual.jogStep, 0.0003);
}

TEST_F(Bars, StepBarSelectsStepModeAndSetupKeepsTheMode)
{
    machine(40640);
    option3_MouseDown(st, 0);
    setBarValue(st, BarJogStep, 4);
    EXPECT_FALSE(st.manual.jogContinuous);
    EXPECT_FALSE(ui.jogContinuous);

    // A Full settings load runs SCROLLERSETUP, then selects again what was selected before.
    option3_MouseDown(st, 0);
    SCROLLERSETUP(st);
    option3_MouseDown(st);
    EXPECT_TRUE(st.manual.jogContinuous);
    EXPECT_TRUE(ui.jogContinuous);
}

TEST_F(Bars, ValueLabelFollowsTheThumb)
{
    // Cut bar at top 10, height 100; label 15 high; key hint 20 high; 156 entries.
    EXPECT_DOUBLE_EQ(speedLabelTop(10, 100, 15, 20, 156, 156), 10 + 0.7 * 20);
    EXPECT_DOUBLE_EQ(speedLabelTop(10, 100, 15, 20, 0, 156), 10 + 100 - 15 - 6);
    EXPECT_NEAR(speedLabelTop(10, 100, 15, 20, 78, 156), 89 - 65 / 2.0, 1e-9);
}

TEST_F(Bars, SpindleBarFastestAtTheTop)
{
    st.settings.minSpindleRpm = 600;
    st.settings.maxSpindleRpm = 2000;
    setupSpindleBar(st);
    EXPECT_EQ(ui.spindleBar.minimum, 2000);
    EXPECT_EQ(ui.spindleBar.maximum, 600);
    rpm_Change(st, 1250);
    EXPECT_EQ(ui.spindleBar.label, "1250");
}

TEST(SpindleButtons, RpmRunsTheSpindleAtTheBarAndOffStopsItKeepingTheRpm)
{
    SimStation lathe;
    Station& st = lathe.st;
    ScriptedOperator& ui = lathe.ui;
    st.settings.ignoreSafetyShield = true;
    initializeController(st);
    setupSpindleBar(st);
    rpm_Change(st, 1200);

    operationStop(st).request();
    chgrpm_Click(st, 0);
    EXPECT_FALSE(operationStop(st).requested());
    EXPECT_DOUBLE_EQ(st.manual.selectedRpm, 1200);
    EXPECT_TRUE(st.servo.controlImage & kOutSpindle);
    EXPECT_TRUE(ui.messages.empty());

    chgrpm_Click(st, 1);
    EXPECT_FALSE(st.servo.controlImage & kOutSpindle);
    EXPECT_DOUBLE_EQ(st.manual.selectedRpm, 1200);
    EXPECT_EQ(ui.spindleBar.label, "1200");
}

} // namespace
