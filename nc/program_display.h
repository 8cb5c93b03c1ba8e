#pragma once

#include "core/settings_data.h"

#include <cstdint>
#include <string>

namespace quorlan {

struct Station;

// A run-settings load as the main window shows it: the settings read (loadProgramSettings), the
// speed bars set up again and the jog mode re-selected in a Full load, the small toolpath view
// rescaled, and after a Full or AfterRun load Phase::Idle and an empty progress bar.
void applyProgramSettings(Station& st, LoadMode mode);

// Empties the progress bar of the status panel: "0% complete".
void resetProgress(Station& st);
// Scrolls the three-line program display up by one and shows `line` at the bottom.
void showProgramLine(Station& st, const std::string& line);
// The same in two halves: the scroll kept in LoadedProgram::lines, and the lines shown.
void noteProgramLine(Station& st, const std::string& line);
void showProgramLines(Station& st);
// Progress of the file being read: read position over length, at most 100 %. An empty file
// leaves the display as it was.
void showProgress(Station& st, std::uintmax_t readPosition, std::uintmax_t length);
// Shows selectedRpm on the spindle bar and the RPM button, at least MIN SPINDLE RPM.
void showSelectedRpm(Station& st);

} // namespace quorlan
