#pragma once

#include "core/run_state.h"
#include "core/scripted_operator.h"
#include "core/station.h"

#include <string>
#include <vector>

namespace quorlan {

// A station of a read-through's own, as a run begins from `from`: its settings, axes, feeds and
// modal state copied (no motion code, no tool, no retract plane yet), the program origin as it
// stands, demo mode on, no card, an operator that shows nothing. What is done to it stays there.
struct PassStation {
    explicit PassStation(const Station& from);
    SimClock clock;
    ScriptedOperator quiet;
    NoCard card;
    Station st;
};

// Reads a whole program through before it runs: the run's own reader and interpreter on a
// station of their own, on the trace machine (nothing moves, waits or is drawn, no clock is
// read; the positions follow the blocks). It starts from the station's settings and modal state, at the position the
// machine stands at now, as a run would. The findings come in line order: every G33 whose speeds
// cannot be brought into range, every block the run would tell the operator it cannot do, every
// line whose words the reader can only guess at, and what checkBlock finds (codes the run does not
// know, words no code takes, values out of range).
//
// Where the machine's travel is known (X TRAVEL, Z TRAVEL) and the run has a frame for it (it
// homes first, or the axis was homed since start-up), every block whose swept path passes it is
// a finding (Travel), followed in the machine coordinates the run will have: after the homing,
// G92 origins, the offsets of each M06.
std::vector<PreflightFinding> preflightProgram(Station& st, const std::string& programText);

// The axes whose travel a run would not check, and why: one TravelNotChecked each.
std::vector<PreflightFinding> travelNotes(Station& st);

// What Start's read-through lists: the program's findings, then the travel notes.
std::vector<PreflightFinding> readThroughAtStart(Station& st, const std::string& programText);

// A block that passes the travel: the run is refused.
bool refusesRun(const std::vector<PreflightFinding>& findings);

// A thread that cannot be cut: the run stops at it, or skips it when it has no lead.
bool threadCannotBeCut(const PreflightFinding& f);
bool anyThreadCannotBeCut(const std::vector<PreflightFinding>& findings);

// The kind's name as the dry run's JSON gives it ("thread", "block", "guess", "travel", "code",
// ...).
const char* findingKindName(PreflightFinding::Kind kind);

// One finding as the operator reads it, starting "Line N: " (a travel note has no line).
std::string findingText(const PreflightFinding& f);

// The findings Start lists: all but those only the dry run's read-through lists (codes the run
// does not know, words no code takes, values out of range); none when only travel notes remain,
// which Start does not stop for.
std::vector<PreflightFinding> startFindings(const std::vector<PreflightFinding>& findings);

// The message Start shows for these findings: the threads, the blocks the run cannot do or that
// pass the travel, then the guesses, by line, at most 20 of them listed; then the travel notes.
std::string preflightMessage(const std::vector<PreflightFinding>& findings);

// At Start, on the open program: true when the run may go on (nothing found, or the operator
// chose OK in the message listing the findings), false for Cancel, and false when a block
// passes the travel (the message then has OK only).
[[nodiscard]] bool confirmPreflight(Station& st);

} // namespace quorlan
