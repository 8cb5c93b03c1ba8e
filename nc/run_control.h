#pragma once

#include <filesystem>

namespace quorlan {

struct Station;

// How a run ended.
enum class RunOutcome {
    NotStarted, // the controller stayed disabled
    Completed,  // every line was executed
    Aborted,    // a stop request ended it (Halt, a fault, a refused password, a failed homing)
    Fatal,      // the machine was stopped and the station must end (card closed, then exit)
};

// Runs the program file from its first line to its end: controller check, password, homing
// before, the line loop, spindle off, homing after, the end message, the after-run settings
// load and the removal of the last tool's offset.
RunOutcome runProgram(Station& st, const std::filesystem::path& program);

// Homes the axes as before and after a run: X first when HOME X FIRST is set, else Z; then Y;
// then the other one, each only while the ones before succeeded. False on a failure.
bool homeAxes(Station& st);

} // namespace quorlan
