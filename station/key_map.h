#pragma once

namespace quorlan {

struct Station;

// The main window's key handler: every key press, with its key code (manual/keys.h) and the
// modifier state (1 Shift, 2 Ctrl, 4 Alt, added). Each key goes straight to the operation it
// starts: a jog, home/zero/goto and the bars (manual/), the service tests (service/), the close
// of the station. Returns true when the key is consumed, so that no control of the window sees
// it; false leaves it to the focused control (a command that is blocked while manual control is
// blocked).
bool FORM10_KeyDown(Station& st, int key, int modifiers);

// Closes the main window, which ends the station; whatever is moving is told to stop.
void closeStation(Station& st);

} // namespace quorlan
