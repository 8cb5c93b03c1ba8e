#pragma once

#include "core/run_state.h"

namespace quorlan {

struct Station;

// Speed codes of setSpindleRpm besides a positive speed (rpm).
inline constexpr double kSpindleStop = 0;        // stop and wait for the spindle to run down
inline constexpr double kSpindleHalt = -1;       // chip to zero velocity at once, outputs kept
inline constexpr double kSpindleQuietStop = -2;  // as kSpindleStop, without the status text
inline constexpr double kSpindleNoChange = absentMarker; // NC execution's missing word

// Starts, changes or stops the spindle. A start is guarded by the safety-shield checks (Cancel
// sets stopRequested); a positive speed is clamped to MIN/MAX SPINDLE RPM and comes back clamped;
// kSpindleQuietStop comes back as 0. noWait skips the wait for a non-zero speed; a stop always
// waits for the spindle to run down. With a stop requested, or a spindle chip that cannot be set
// up, the spindle is not switched on.
void setSpindleRpm(Station& st, double& rpm, bool noWait);

// Waits for the spindle encoder's index pulse, so that every thread pass starts at the same
// spindle angle ("Synchronizing Lathe.  Wait." meanwhile).
void syncSpindle(Station& st);

// The index wait on the axis's chip. Without a pulse for 15 s it sets stopRequested.
void waitSpindleIndex(Station& st, int axis);

} // namespace quorlan
