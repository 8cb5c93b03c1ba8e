#pragma once

namespace quorlan {

struct Station;

// Preview mode, entered by the Preview button: the loaded program drawn into the preview area
// without moving the machine (demo mode is on while lines are drawn), continuously or a line per
// Step, again from the first line on a fresh stock at every Redraw, until Close Preview.
// Returns when preview mode has ended and the buttons and panels are as they were.
// `first` AtOnce (Shift+Alt+V, Preview clicked with Shift): the first pass reads the whole
// program with none of the animation's waits and draws what it leaves in one go, the same
// stock and profile; Redraw then replays the animation.
enum class PreviewDrawing { Animated, AtOnce };
void previewMode(Station& st, PreviewDrawing first = PreviewDrawing::Animated);

// Ends a preview pass early from outside it (the station closing): demo mode back to what the
// card had, so that the shutdown switches the card's outputs off and closes it.
void restoreDemoMode(Station& st);

} // namespace quorlan
