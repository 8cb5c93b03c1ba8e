#pragma once

#include <optional>
#include <string>

namespace quorlan {

struct Station;

// A pause inside a threading or roughing cycle waits for the end of the pass under way: the X
// retract and the return to the start Z, so that the tool stands clear of the work. Resume
// starts the spindle at the cycle's speed, and the next pass waits for the index pulse as every
// pass does, so it runs in the same groove.

// The end of a pass of the run's cycle: told to whoever watches the run (the dry run), and the
// run's pause when one is asked for and a pass follows (after the last, the line's end is next).
void holdAfterPass(Station& st);

// The status line of a pause: after which pass, inside a cycle; else the pause between lines.
std::string pausedStatus(const Station& st);

// The speed Resume starts the spindle at inside a cycle that set its own; nullopt elsewhere.
std::optional<double> cycleRestartRpm(const Station& st);

// Halt during a thread's cut: the end of the run says that the thread is likely spoiled.
void noteHaltInGroove(Station& st);

} // namespace quorlan
