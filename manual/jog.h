#pragma once

namespace quorlan {

struct Station;

// Jog buttons (command9 index): 0 up, 1 down, 2 left, 3 right, 10 the centre stop button.
enum JogButton : int { JogUp = 0, JogDown = 1, JogLeft = 2, JogRight = 3, JogStop = 10 };

// Manual control is allowed while the jog panel is enabled.
bool manualControlAllowed(const Station& st);
// The jog panel, and with it manual control.
void setJogPanelEnabled(Station& st, bool enabled);
// The jog panel with the speed, status, program-button and quit panels: what a jog and a home,
// zero or goto action disable while they run.
void setManualPanelsEnabled(Station& st, bool enabled);

// A jog button pressed, from the mouse or an arrow key: jogs X (up, down) or Z (left, right)
// continuously or by one step, as the jog mode says, and returns when the motion is over.
// Nothing in demo mode or while manual control is blocked.
void command9_MouseDown(Station& st, int index);

// Jogs while a jog key or the left mouse button stays down, up to the jog limit or the home
// switch; from the switch it backs off and learns the travel limit. direction +1 or -1.
void continuous_jog(Station& st, int axis, int direction);
// Moves one jog step, no further than the jog limit; from the switch it backs off and learns
// the travel limit.
void step_jog(Station& st, int axis, int direction);

// The first jog key held, in the order Left, Up, Right, Down, keypad plus, keypad minus, the
// main keyboard's "=" or "-" (both 61), comma, period; 0 when none is held.
int holdingjogkey(const Station& st);
// Esc held or tapped since the jog started, or the left button down on the centre stop button.
bool JogStopButton(const Station& st);

} // namespace quorlan
