#pragma once

#include <filesystem>

namespace quorlan {

struct Station;

// How a run ended.
enum class RunOutcome {
    NotStarted, // the controller stayed disabled
    Completed,  // every line was executed
    Aborted,    // a stop request ended it (Halt, Reset, Quit, a fault, a refused password, a
                // failed homing, a thread that cannot be cut)
};

// Runs the program file from its first line to its end: controller check, password, homing
// before, the line loop with the pause protocol, spindle off, homing after, the end message,
// the after-run settings load and the removal of the last tool's offset. It enters the run's
// phases (core/phase.h) as it goes; the File button is off while it runs. From a `fromLine`
// above 1 the run, after its homing, puts in force the state the lines before it leave and
// approaches that line's start (nc/restart.h), then runs from it.
RunOutcome runProgram(Station& st, const std::filesystem::path& program, int fromLine = 1);

// The pause: entered between lines, and between the passes of a cycle, when a pause is
// requested; returns when the run may go on (Resume; one line, or one pass, for 1 Step) or must
// stop.
void pauseProtocol(Station& st);

// Homes the axes as before and after a run: X first when HOME X FIRST is set, else Z; then Y;
// then the other one, each only while the ones before succeeded. False on a failure.
[[nodiscard]] bool homeAxes(Station& st);

// The preview area in front of the jog panel, and manual control off: a run, preview mode.
void hideJogPanel(Station& st);
// The jog panel in front and manual control allowed again: the clearance position, a run's end.
void showJogPanel(Station& st);

// Halt: the spindle and every axis stopped at once, the run told to stop; Phase::Halting while
// they stop, then Phase::Halted.
void haltRun(Station& st);
// Every present axis (Z, Y, X) stopped abruptly and the spindle's chip brought to zero at once.
void stopMotionsAbruptly(Station& st);

} // namespace quorlan
