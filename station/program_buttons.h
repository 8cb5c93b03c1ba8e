#pragma once

namespace quorlan {

struct Station;

// A press of one of the main window's five program buttons: 1 Setup/Pause (Command1), 2 Edit/
// 1 Step (Command5), 3 Start/Resume (Command2), 4 Preview/Return/Reset (Command6) and 5 Quit/Halt
// (Command3). What the press means is the station's phase's row for the button
// (station/phase_machine.h); a button without a row is off and its press does nothing. During a
// run or a preview the presses only set request flags, except Halt, which stops the machine itself.
void programButton_Click(Station& st, int number);

// The button that is Preview where preview mode can start.
constexpr int kPreviewButton = 4;
// Preview with Shift held (Preview clicked with Shift, Shift+Alt+V): the whole program drawn at
// once. False where the button is not Preview, and nothing done: a click there is the button's
// own press.
[[nodiscard]] bool previewAtOnce_Click(Station& st);

// Start: the preview area cleared, the scale set and the stock drawn, the loaded program run.
// From a `fromLine` above 1 the run starts at that line (nc/restart.h).
void startProgram(Station& st, int fromLine = 1);

// Whether the File button, and the spindle buttons, may start their operation now: not inside a
// run (the spindle buttons at the clearance position, where the machine is the operator's) nor
// in preview mode.
bool fileButtonAllowed(const Station& st);
bool spindleButtonsAllowed(const Station& st);

// A signal ends the station while an operation is on the stack (a run, a jog, a homing, a
// preview, a spindle wait): the axes and the spindle stopped as Halt stops them, demo mode back to
// the card's own, then the shutdown at once (outputs off, card closed). The caller then ends the
// process without returning into the operation.
void closeDuringOperation(Station& st);

} // namespace quorlan
