/*
 * Keeps the main window's program display in step with the station: a three-line scroll of program
 * lines held in st.program.lines and shown separately, a percentage progress bar, the selected
 * spindle speed, and what a run-settings load changes on screen.
 */
#include "nc/program_display.h"

#include "config/settings.h"
#include "core/station.h"
#include "core/text.h"
#include "manual/speed_bars.h"
#include "preview/preview_drawing.h"

#include <algorithm>
#include <cmath>

namespace quorlan {

void resetProgress(Station& st) { st.ui.showProgress(0.0); }

void applyProgramSettings(Station& st, LoadMode mode)
{
    // The callback redoes the speed bars and the jog mode; when it runs is decided inside
    // loadProgramSettings.
    loadProgramSettings(st, mode, [&st] {
        SCROLLERSETUP(st);
        option3_MouseDown(st);
    });
    rescaleSmallToolpathView(st);
    // A Paused load leaves the phase and the progress bar as they are.
    if (mode != LoadMode::Paused) {
        enterPhase(st, Phase::Idle);
        resetProgress(st);
    }
}

void noteProgramLine(Station& st, const std::string& line)
{
    auto& lines = st.program.lines;
    // Each line moves up by one and the oldest is dropped.
    lines[0] = std::move(lines[1]);
    lines[1] = std::move(lines[2]);
    lines[2] = line;
}

void showProgramLines(Station& st)
{
    const auto& lines = st.program.lines;
    st.ui.showProgramLines(lines[0], lines[1], lines[2]);
}

void showProgramLine(Station& st, const std::string& line)
{
    noteProgramLine(st, line);
    showProgramLines(st);
}

void showProgress(Station& st, std::uintmax_t readPosition, std::uintmax_t length)
{
    // A zero length returns early so nothing is divided by zero.
    if (length == 0)
        return;
    const double fraction =
        std::min(1.0, static_cast<double>(readPosition) / static_cast<double>(length));
    st.ui.showProgress(fraction * 100.0);
}

void showSelectedRpm(Station& st)
{
    const double rpm = std::max(st.manual.selectedRpm, st.settings.minSpindleRpm);
    // Rounded to the nearest whole rpm for the bar: 1234.6 becomes 1235.
    rpm_Change(st, static_cast<int>(std::lround(rpm)));
    // The button names the speed asked for, even beyond the bar's end.
    BarState& b = st.manual.rpmBar;
    b.label = fixedText(rpm, 0);
    st.ui.showSpindleBar(b.minimum, b.maximum, b.value, b.label);
}

} // namespace quorlan
