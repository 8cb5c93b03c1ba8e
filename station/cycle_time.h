#pragma once

#include "core/cycle_state.h"

#include <string>

namespace quorlan {

struct Station;

// A time as the window shows it, in whole seconds: "6:48", "0:05"; past an hour "1:02:03".
std::string clockText(double seconds);

// The cycle label between runs: "Cycle ..." while the time is worked out, "Cycle 6:48",
// "Cycle 6:48 + 1 stop", "Cycle 1:00:12 + 2 stops"; empty when there is nothing to show.
std::string cycleText(const CycleState& cycle);

// Machine time left from `secondsInLine` into `line` (0: before the first line) to the end of
// the run: the estimate's time from where that line began, less the part of the line already
// run (never more than the line's own time).
double remainingFrom(const CycleEstimate& estimate, int line, double secondsInLine);

// The window's position timer, at every tick: follows the run (its start, its pauses, the line
// it reached) on the station's clock, and answers the cycle label's text: between runs
// cycleText, during one "2:13 / 4:35 left" (elapsed, the pauses left out, and what is left from
// the line reached; "2:13" alone without an estimate). While the run is paused both stand.
std::string cycleLabelTick(Station& st);

// The time the run has been active so far (the pauses left out).
double activeRunSeconds(Station& st);

} // namespace quorlan
