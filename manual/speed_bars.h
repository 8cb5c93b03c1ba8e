#pragma once

namespace quorlan {

struct Station;

// Sets up the jog speed, jog step, cut and plunge bars for an inch or metric machine.
void SCROLLERSETUP(Station& st);
// Re-selects the jog mode (Continuous or Step) the main window shows.
void option3_MouseDown(Station& st);

} // namespace quorlan
