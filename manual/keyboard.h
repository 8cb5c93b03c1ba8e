#pragma once

namespace quorlan {

struct Station;

// The main window's key handler: every key press, with its key code (manual/keys.h) and the
// modifier state (1 Shift, 2 Ctrl, 4 Alt, added). Returns true when the key is consumed, so
// that no control of the window sees it; false leaves it to the focused control (a command that
// is blocked while manual control is blocked).
bool FORM10_KeyDown(Station& st, int key, int modifiers);

// Closes the main window, which ends the station; whatever is moving is told to stop.
void closeStation(Station& st);

// The held-key and mouse state that the jogs read, fed from press and release events. Auto-
// repeated events are not passed here.
void manualKeyDown(Station& st, int key);
void manualKeyUp(Station& st, int key);
// The left mouse button after a press or release (or a move while down), and whether the cursor
// is strictly inside the centre stop button.
void manualLeftButton(Station& st, bool down, bool onStopButton);
// The station lost the keyboard focus: every key and button counts as released.
void manualFocusLost(Station& st);

} // namespace quorlan
