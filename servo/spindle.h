#pragma once

namespace quorlan {

struct Station;

inline constexpr double kSpindleStop = 0; // rpm: stop and wait for the spindle to run down

// Starts, changes or stops the spindle (rpm). A start is guarded by the safety-shield checks
// (Cancel stops the operation); a positive speed is clamped to MIN/MAX SPINDLE RPM and comes back
// clamped. noWait skips the wait for a non-zero speed; a stop (0) always waits for the spindle to
// run down and switches it off. A negative speed (a program's negative S word) brings the chip to
// zero velocity and waits for it, the outputs kept. With a stop requested, or a spindle chip that
// cannot be set up, the spindle is not switched on.
void setSpindleRpm(Station& st, double& rpm, bool noWait);
// The chip to zero velocity at once, no wait; the outputs stay as they are (Halt, a cancelled
// shield check).
void haltSpindleChip(Station& st);
// A stop as setSpindleRpm 0 makes it, without the "Waiting for Spindle..." text.
void stopSpindleQuietly(Station& st);

// The speed the chip drives the spindle at now (rpm), 0 without a spindle scale.
double chipRpm(Station& st);

// Waits for the spindle encoder's index pulse, so that every thread pass starts at the same
// spindle angle ("Synchronizing Lathe.  Wait." meanwhile).
void syncSpindle(Station& st);

// The index wait on the axis's chip. Without a pulse for 15 s it stops the operation.
void waitSpindleIndex(Station& st, int axis);

} // namespace quorlan
