#pragma once

#include "core/run_state.h"

#include <string>
#include <vector>

namespace quorlan {

struct Station;

// Reads a whole program through before it runs: the run's own reader and interpreter on a
// station of their own, on the trace machine (nothing moves, waits or is drawn, no clock is
// read; the positions follow the blocks). It starts from the station's settings and modal state, at the position the
// machine stands at now, as a run would. The findings come in line order: every G33 whose speeds
// cannot be brought into range, every block the run would tell the operator it cannot do, every
// line whose words the reader can only guess at, and what checkBlock finds (codes the run does not
// know, words no code takes, values out of range).
std::vector<PreflightFinding> preflightProgram(Station& st, const std::string& programText);

// A thread that cannot be cut: the run stops at it, or skips it when it has no lead.
bool threadCannotBeCut(const PreflightFinding& f);
bool anyThreadCannotBeCut(const std::vector<PreflightFinding>& findings);

// The kind's name as the dry run's JSON gives it ("thread", "block", "guess", "code", ...).
const char* findingKindName(PreflightFinding::Kind kind);

// One finding as the operator reads it, starting "Line N: ".
std::string findingText(const PreflightFinding& f);

// The findings Start asks about: all but those only the dry run's read-through lists (codes the
// run does not know, words no code takes, values out of range).
std::vector<PreflightFinding> startFindings(const std::vector<PreflightFinding>& findings);

// The message Start shows for these findings: the threads and the blocks the run cannot do, then
// the guesses, by line, at most 20 of them listed.
std::string preflightMessage(const std::vector<PreflightFinding>& findings);

// At Start, on the open program: true when the run may go on (nothing found, or the operator
// chose OK in the message listing the findings), false for Cancel.
[[nodiscard]] bool confirmPreflight(Station& st);

} // namespace quorlan
