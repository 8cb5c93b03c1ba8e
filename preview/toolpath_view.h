#pragma once

namespace quorlan {

struct Station;

// Rescales the main window's small toolpath view from the X work offset.
void rescaleSmallToolpathView(Station& st);

} // namespace quorlan
