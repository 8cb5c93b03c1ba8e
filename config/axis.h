#pragma once

#include "core/axis_settings.h"

namespace quorlan {

struct Station;

// Stores the scale and derives both factors; both keep the scale's sign.
void setAxisScale(Station& st, int axis, double scale);

// Axis letters from X-Y Config: X and Y swap when it is 0 or less; Z is always Z.
void setAxisLetters(Station& st, double xyConfig);

// An inch machine has more than 4000 counts per unit on X.
bool isInchMachine(const Station& st);

} // namespace quorlan
