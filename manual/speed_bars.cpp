#include "manual/speed_bars.h"

#include "core/station.h"

namespace quorlan {

// The bars and jog modes arrive with the main window.
void SCROLLERSETUP(Station&) {}
void option3_MouseDown(Station&) {}

} // namespace quorlan
