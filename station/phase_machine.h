#pragma once

#include "core/phase.h"

#include <optional>
#include <span>

namespace quorlan {

struct Station;

// What a press of a program button means.
enum class Press {
    OpenSetup,     // the setup dialog (Set&up, Configure Defaults)
    RequestPause,  // pause after the line that moves now
    Step,          // one line through the pause
    Edit,          // the program editor
    Start,         // run the loaded program
    Resume,        // leave the pause
    Preview,       // preview mode
    Return,        // to the clearance position
    Reset,         // rewind: the run ends, the program's settings loaded again
    Halt,          // the machine stopped at once
    QuitRun,       // end the paused run without a message, once the operator agrees
    Close,         // close the station
    PreviewStep,   // preview mode: a line at a time
    PreviewRedraw, // preview mode: from the first line again
    PreviewClose,  // preview mode ends
    Beneath,       // what the button means in the phase beneath (core/phase.h PhaseScope)
};

// One row of the phase machine: in `phase`, button `button` (1 to 5) means `press`, which leads
// to `next` when the operation takes its usual way (the phase itself when the press changes
// none). A button without a row is off in that phase.
struct PhaseRow {
    Phase phase;
    int button;
    Press press;
    Phase next;
};

std::span<const PhaseRow> phaseTable();
// The row of a button in a phase; nullopt when the button does nothing there.
std::optional<PhaseRow> phaseRow(Phase phase, int button);

// A run stands in its pause (paused, or on the way to, at or back from the clearance position),
// not merely asked to pause: the motion under way has ended. A line stepped through a pause runs.
bool runStandsPaused(const Station& st);

} // namespace quorlan
