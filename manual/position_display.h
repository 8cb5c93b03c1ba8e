#pragma once

#include <string>

namespace quorlan {

struct Station;

// The readouts show four decimals on an inch machine (isInchMachine, config/axis.h).
std::string readoutText(const Station& st, double position);
// Tick of the position timer: readouts of X and Z, and the tool marker in the preview area.
void posupdate_Timer(Station& st);
// What the ticks of the continuous preview leave behind, for all the tip positions kept in
// PreviewState::marks at once (the stock cut back from each), and the marks let go.
void drawMarkerTrail(Station& st);
// The main window became active again: the preview area's coordinates go back to the view the
// marker is drawn in between previews.
void previewActivationWindow(Station& st);

} // namespace quorlan
