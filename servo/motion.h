#pragma once

#include <cstdint>

namespace quorlan {

struct Station;

// Trajectory control words (LTRJ).
inline constexpr int kTrajAbsolute = 0x002A;          // acceleration, velocity, position
inline constexpr int kTrajAbsoluteNoAccel = 0x000A;   // velocity, position
inline constexpr int kTrajRelative = 0x002B;          // acceleration, velocity, distance
inline constexpr int kTrajVelocityReverse = 0x0808;   // velocity mode, velocity
inline constexpr int kTrajVelocityForward = 0x1808;
inline constexpr int kTrajVelocityAccelReverse = 0x0828; // velocity mode, acceleration, velocity
inline constexpr int kTrajVelocityAccelForward = 0x1828;
inline constexpr int kTrajStopAbrupt = 0x0200;
inline constexpr int kTrajStopSmooth = 0x0400;

// Units: positions in machine units, speeds in units/s, accelerations in units/s^2. An axis
// with scale 0 is absent and its moves are skipped; demo mode skips as noted.

// STT: the loaded trajectory takes effect (nothing in demo mode or on an absent axis).
void startAxis(Station& st, int axis);
// Loads a move to an absolute position without starting it.
void loadAbsoluteMove(Station& st, int axis, double acceleration, double speed, double position);
// loadAbsoluteMove, then startAxis.
void moveAbsolute(Station& st, int axis, double acceleration, double speed, double position);
// Loads a move by a distance without starting it.
void loadRelativeMove(Station& st, int axis, double acceleration, double speed, double distance);
// loadRelativeMove, then startAxis.
void moveRelative(Station& st, int axis, double acceleration, double speed, double distance);
// moveRelative, then waitAxisDone; false when a fault was reported.
[[nodiscard]] bool moveRelativeAndWait(Station& st, int axis, double acceleration, double speed,
                                       double distance);
// Velocity mode at a signed speed with the acceleration already loaded, then start.
void runVelocity(Station& st, int axis, double speed);
// Velocity mode with a new acceleration, then start.
void runVelocityWithAccel(Station& st, int axis, double acceleration, double speed);
// Stops at once: abruptly when abrupt > 0, else smoothly at the loaded acceleration.
void stopAxis(Station& st, int axis, int abrupt);
// Z, Y and X, those present, stopped abruptly where they stand. A stop also clears what was
// loaded for a start that has not come.
void stopTravelAxes(Station& st);
// Until the axis's trajectory completes, checking every present chip for faults and letting
// window events run between polls; false when a fault was reported. Axis -1: one check only.
// True at once in demo mode.
[[nodiscard]] bool waitAxisDone(Station& st, int axis);

// Desired position (units); in demo mode the start point of the current block.
double commandedPosition(Station& st, int axis);
// Encoder position (units).
double actualPosition(Station& st, int axis);
// Real minus desired position, counts.
double followingErrorCounts(Station& st, int axis);
// Desired velocity in chip units (counts/sample x 65536), signed.
std::int32_t readDesiredVelocity(Station& st, int axis);

// Coordinated straight move of X, Y and Z to absolute positions, each axis with its share of
// speed and acceleration so that all arrive together. Returns the dominant axis, -1 when there
// is nowhere to go.
int linearMove(Station& st, double acceleration, double speed, double x, double y, double z);
// linearMove's loads without the starts; -1 (nothing loaded) when there is nowhere to go.
int loadLinearMove(Station& st, double acceleration, double speed, double x, double y, double z);
// Starts X, Y and Z, one after the other, on what they were loaded with.
void startLinearMove(Station& st);
// The wait of a coordinated move: for X and then Z.
void waitCoordinated(Station& st);
// linearMove, then wait for X and then Z.
void linearMoveAndWait(Station& st, double acceleration, double speed, double x, double y,
                       double z);
// Coordinated straight move by distances. Returns the dominant axis.
int relativeLinearMove(Station& st, double acceleration, double speed, double dx, double dy,
                       double dz);
// relativeLinearMove, then wait for X and then Z.
void relativeLinearMoveAndWait(Station& st, double acceleration, double speed, double dx,
                               double dy, double dz);

} // namespace quorlan
