#pragma once

namespace quorlan {

struct Station;

// Start at a line: where Start may be pressed (a program loaded, manual control allowed), asks
// for the line (the one after the last line the loaded program's last run completed, 1 when
// none) and goes on with confirmStartAtLine. False when the key does nothing here.
bool startAtLineKey(Station& st);

// The state line `line` runs in and the approach, shown before anything moves (the approach
// drawn in the preview area); OK starts the run from it with Start's own checks, Cancel changes
// nothing.
void confirmStartAtLine(Station& st, int line);

} // namespace quorlan
