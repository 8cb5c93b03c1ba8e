#pragma once

namespace quorlan {

struct Station;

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
