#pragma once

#include "core/axis_settings.h"

namespace quorlan {

struct Station;

// Stores the scale and derives both factors; both keep the scale's sign.
void setAxisScale(Station& st, int axis, double scale);

// Axis letters from X-Y Config: X and Y swap when it is 0 or less; Z is always Z.
void setAxisLetters(Station& st, double xyConfig);

// Counts per unit on X that divide inch machines from millimetre machines.
inline constexpr double kInchScaleThreshold = 4000;

// An inch machine has more than kInchScaleThreshold counts per unit on X (either sign): the
// readouts, the tool marker and the preview follow this.
bool isInchMachine(const Station& st);

// The one exception to that rule: the jog and speed tables take the threshold itself as inch, so
// a machine of exactly kInchScaleThreshold counts jogs by the inch tables while its readouts,
// marker and preview stay metric.
bool usesInchTables(const Station& st);

} // namespace quorlan
