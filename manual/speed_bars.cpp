#include "manual/speed_bars.h"

#include "config/axis.h"
#include "config/settings.h"
#include "core/station.h"
#include "core/text.h"
#include "servo/faults.h"
#include "servo/spindle.h"

#include <algorithm>
#include <cmath>

namespace quorlan {

namespace {

// A speed or step to the decimals its label shows: the number in force is the one the operator
// reads.
double toDecimals(double v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

// Compared in single precision, as the table holds the steps: 0.01f is a little below 0.01.
int jogStepDecimals(float step) { return step < 0.001f ? 4 : step < 0.01f ? 3 : step < 0.1f ? 2 : 1; }
int jogSpeedDecimals(double speed) { return speed < 10 ? 2 : speed < 100 ? 1 : 0; }
int speedDecimals(double speed) { return speed < 10 ? 1 : 0; }

// At least `least` decimals, trailing zeros dropped beyond them.
std::string trimmed(double v, int least, int most)
{
    std::string s = fixedText(v, most);
    const size_t point = s.find('.');
    while (s.size() > point + 1 + static_cast<size_t>(least) && s.back() == '0')
        s.pop_back();
    return s;
}

struct Run {
    float start, end, step;
};

// The speed in force behind a cut or plunge bar.
double& feedOfBar(Station& st, int bar)
{
    return bar == BarCutSpeed ? st.run.feed.cut : st.run.feed.plunge;
}

int lastIndex(const Station& st) { return static_cast<int>(st.manual.SpeedTable.size()) - 1; }

bool isSpeedBar(int bar) { return bar >= BarJogSpeed && bar <= BarPlungeSpeed; }

void publish(Station& st, int bar)
{
    const BarState& b = st.manual.bars[bar];
    st.ui.showSpeedBar(bar, b.minimum, b.maximum, b.value, b.label);
}

// The speed a bar now stands on; positions outside the table read its nearest end.
float tableSpeed(const Station& st, int value)
{
    const int n = lastIndex(st);
    if (n < 1)
        return 0.0f;
    if (value < 1)
        value = 1;
    if (value > n)
        value = n;
    return st.manual.SpeedTable[value];
}

// The speed table is summed in single precision, so an entry can sit a rounding error below
// the number it stands for (the inch 5.2 is 5.1999989); it still reaches that number. Were it
// below, showing the speed its bar put in force would move the bar on one entry each time.
bool reaches(float entry, double value) { return entry >= value * (1 - 1e-6); }

} // namespace

std::array<float, 13> jogStepTable(bool inch)
{
    if (inch)
        return {0.0001f, 0.0002f, 0.0005f, 0.001f, 0.002f, 0.005f, 0.01f,
                0.02f,   0.05f,   0.1f,    0.2f,   0.5f,   1.0f};
    return {0.001f, 0.002f, 0.005f, 0.01f, 0.02f, 0.05f, 0.1f,
            0.2f,   0.5f,   1.0f,   2.0f,  5.0f,  10.0f};
}

std::vector<float> buildSpeedTable(bool inch)
{
    static constexpr Run kMetric[] = {{2, 38, 1},      {40, 72, 2},      {75, 175, 5},
                                      {187, 375, 12},  {400, 1250, 25}, {1300, 3250, 50}};
    static constexpr Run kInch[] = {{0.1f, 1.55f, 0.05f}, {1.6f, 2.9f, 0.1f}, {3, 7, 0.2f},
                                    {7.5f, 15, 0.5f},     {16, 50, 1},        {52, 130, 2}};
    std::vector<float> table{0.0f};
    for (const Run& r : inch ? kInch : kMetric) {
        // Summed in single precision, as the table has always been built: 0.1 + 29 x 0.05
        // still lands on 1.55.
        for (float v = r.start; v <= r.end; v = v + r.step)
            table.push_back(v);
    }
    return table;
}

std::string jogStepText(float step) { return fixedText(step, jogStepDecimals(step)); }

std::string jogSpeedText(float speed) { return fixedText(speed, jogSpeedDecimals(speed)); }

std::string speedText(double speed) { return fixedText(speed, speedDecimals(speed)); }

double speedLabelTop(double T, double H, double Lh, double Kh, int value, int barMinimum)
{
    const double share = barMinimum != 0 ? static_cast<double>(value) / barMinimum : 0.0;
    return T + H - Lh - 0.3 * Kh - (H - Kh - Lh) * share;
}

void option3_MouseDown(Station& st, int index)
{
    st.manual.jogContinuous = index == 0;
    st.ui.showJogMode(st.manual.jogContinuous);
}

void option3_MouseDown(Station& st) { option3_MouseDown(st, st.manual.jogModeBeforeSetup ? 0 : 1); }

void HScroll1_Scroll(Station& st, int index)
{
    ManualState& m = st.manual;
    if (index == BarJogStep) {
        if (m.jogContinuous)
            option3_MouseDown(st, 1);
        const int i = std::clamp(m.bars[BarJogStep].value, 0, 12);
        const float step = m.JogStepTable[i];
        m.jogStep = toDecimals(step, jogStepDecimals(step));
        m.bars[BarJogStep].label = fixedText(m.jogStep, jogStepDecimals(step));
        publish(st, BarJogStep);
    } else if (index == BarJogSpeed) {
        const float speed = tableSpeed(st, m.bars[BarJogSpeed].value);
        m.jogSpeed = toDecimals(speed, jogSpeedDecimals(speed));
        m.bars[BarJogSpeed].label = fixedText(m.jogSpeed, jogSpeedDecimals(speed));
        if (!m.loading)
            st.settings.jogSpeed = m.jogSpeed;
        publish(st, BarJogSpeed);
    }
}

void VScroll1_Change(Station& st, int index)
{
    if (index != BarCutSpeed && index != BarPlungeSpeed)
        return;
    ManualState& m = st.manual;
    BarState& b = m.bars[index];
    const float entry = tableSpeed(st, b.value);
    const double speed = toDecimals(entry, speedDecimals(entry));
    b.label = fixedText(speed, speedDecimals(entry));
    // The speed in force is the number the operator reads beside the bar.
    if (!m.loading)
        feedOfBar(st, index) = speed;
    publish(st, index);
}

void setBarValue(Station& st, int bar, int value)
{
    if (bar < BarJogSpeed || bar > BarJogStep)
        return;
    BarState& b = st.manual.bars[bar];
    value = std::clamp(value, std::min(b.minimum, b.maximum), std::max(b.minimum, b.maximum));
    if (value == b.value)
        return;
    b.value = value;
    if (bar == BarJogSpeed || bar == BarJogStep)
        HScroll1_Scroll(st, bar);
    else
        VScroll1_Change(st, bar);
}

void showSpeedSetting(Station& st, int bar, double value)
{
    ManualState& m = st.manual;
    if (bar < BarJogSpeed || bar > BarJogStep)
        return;
    // What the cut and plunge bars show is what the run uses.
    if (bar == BarCutSpeed || bar == BarPlungeSpeed)
        feedOfBar(st, bar) = value;
    const float v = static_cast<float>(value);
    int index = 0;
    std::string label;
    double jogInForce = 0;
    if (bar == BarJogStep) {
        while (index < 12 && m.JogStepTable[index] < v)
            ++index;
        const int most = value >= 10 ? 3 : 4;
        jogInForce = toDecimals(value, most);
        label = trimmed(jogInForce, 1, most);
    } else {
        const int n = lastIndex(st);
        if (n < 1)
            return;
        index = 1;
        while (index < n && !reaches(m.SpeedTable[index], value))
            ++index;
        if (bar == BarJogSpeed) {
            const int decimals = value >= 100 ? 0 : 1;
            jogInForce = toDecimals(value, decimals);
            label = fixedText(jogInForce, decimals);
        } else {
            label = speedText(value);
        }
    }
    const int before = m.bars[bar].value;
    setBarValue(st, bar, index);
    // When the bar moved outside window creation its handler has put the table entry into the
    // setting and the label; the label then shows the speed in force. Otherwise it shows the
    // value asked for (the step bar always: no setting stands behind it).
    const bool handlerWrote = isSpeedBar(bar) && !m.loading && m.bars[bar].value != before;
    if (!handlerWrote) {
        if (bar == BarJogStep)
            m.jogStep = jogInForce;
        else if (bar == BarJogSpeed)
            m.jogSpeed = jogInForce;
        m.bars[bar].label = label;
        publish(st, bar);
    }
}

void SCROLLERSETUP(Station& st)
{
    ManualState& m = st.manual;
    const Settings& s = st.settings;
    const bool inch = usesInchTables(st);
    m.jogModeBeforeSetup = m.jogContinuous;

    m.JogStepTable = jogStepTable(inch);
    m.bars[BarJogStep].minimum = 0;
    m.bars[BarJogStep].maximum = 12;
    m.bars[BarJogStep].value = std::clamp(m.bars[BarJogStep].value, 0, 12);
    HScroll1_Scroll(st, BarJogStep);

    m.SpeedTable = buildSpeedTable(inch);
    const int n = lastIndex(st);
    m.bars[BarJogSpeed].minimum = 1;
    m.bars[BarJogSpeed].maximum = n;
    for (int bar : {BarCutSpeed, BarPlungeSpeed}) {
        m.bars[bar].minimum = n;
        m.bars[bar].maximum = 1;
    }
    for (int bar : {BarJogSpeed, BarCutSpeed, BarPlungeSpeed}) {
        m.bars[bar].value = std::clamp(m.bars[bar].value, 1, n);
        publish(st, bar);
    }

    showSpeedSetting(st, BarJogStep, s.jogDefaultStepSize);
    showSpeedSetting(st, BarJogSpeed, s.jogSpeed);
    showSpeedSetting(st, BarCutSpeed, st.run.feed.cut);
    showSpeedSetting(st, BarPlungeSpeed, st.run.feed.plunge);
}

void setupSpindleBar(Station& st)
{
    BarState& b = st.manual.rpmBar;
    b.minimum = static_cast<int>(st.settings.maxSpindleRpm);
    b.maximum = static_cast<int>(st.settings.minSpindleRpm);
    rpm_Change(st, b.value);
}

void rpm_Change(Station& st, int value)
{
    BarState& b = st.manual.rpmBar;
    b.value = std::clamp(value, std::min(b.minimum, b.maximum), std::max(b.minimum, b.maximum));
    b.label = std::to_string(b.value);
    st.ui.showSpindleBar(b.minimum, b.maximum, b.value, b.label);
}

void chgrpm_Click(Station& st, int index)
{
    // Stopping the spindle is always allowed.
    if (index == 0 && !settingsReadable(st))
        return;
    if (ensureControllerEnabled(st) != ControllerCheck::Enabled)
        return;
    OperationScope op(st, Operation::Spindle);
    st.ui.setRpmButtonEnabled(false);
    double rpm = 0;
    if (index == 0) {
        rpm = st.manual.rpmBar.value;
        st.manual.selectedRpm = rpm;
    }
    setSpindleRpm(st, rpm, true);
    st.ui.setRpmButtonEnabled(true);
}

} // namespace quorlan
