#pragma once

namespace quorlan {

struct Station;

inline constexpr double kArcTick = 0.0034;         // s: one change of the timer's counter-1 output
inline constexpr double kArcDemoStep = 0.0102;     // s of profile per step without a card
inline constexpr double kTimerStoppedAfter = 0.5;  // s without a tick before the arc gives up

// The angle of the vector (x, y), between -pi/2 and 3pi/2; (0, 0) gives 3pi/2.
double angleOf(double y, double x);

// The angles an arc sweeps, in its own direction (+1 or -1, as arcMove takes it), so that they
// grow from start to end: the start in (0, 2pi], the end up to one turn past it, so a start on
// the end point makes a full circle.
struct ArcSweep {
    double start = 0; // rad
    double end = 0;   // rad, more than start
};
ArcSweep arcSweep(double start1, double start2, double centre1, double centre2, double end1,
                  double end2, int direction);

// The box that bounds an arc's path in its plane: its start, its end on the circle (the radius
// is the start's), and every quarter-circle point it sweeps over, swept as arcMove sweeps it.
struct ArcBox {
    double low1 = 0, high1 = 0, low2 = 0, high2 = 0;
};
ArcBox arcBox(double start1, double start2, double centre1, double centre2, double end1,
              double end2, int direction);

// The speed profile along an arc: angle against time, accelerating at `accel` (units/s^2) to
// `speed` (units/s) and decelerating to stop at the end angle; a triangle when the arc is too
// short to reach the speed. Angles in the arc's own direction (they grow from start to end).
struct ArcProfile {
    double radius = 0;  // units
    double start = 0;   // rad
    double end = 0;     // rad, more than start
    double accel = 0;   // units/s^2 along the path
    double speed = 0;   // units/s along the path: the cruise speed, or the peak of a triangle
    bool triangle = false;
    double accelTime = 0; // s to reach `speed`
    double cruiseEnd = 0; // s at which deceleration begins
    double total = 0;     // s

    double angleAt(double time) const;
};
// Needs radius, accel and speed above 0.
ArcProfile arcProfile(double radius, double start, double end, double accel, double speed);

// Steps the two axes of a plane along a circular arc, one new absolute target to each chip per
// tick of the card's interval timer. The angle runs from the first axis toward the second;
// direction +1 makes it grow, -1 shrink. Start and end on the same point make a full circle.
// Returns when the arc is done, when the operation is stopped (after the current step), or when the
// timer stops ticking (the operation stopped, the operator told), or before a step of a run that
// would pass the machine's travel (runMayMoveTo, servo/travel.h). An absent axis, a zero radius or a
// path acceleration or speed that is not positive returns at once, without motion.
void arcMove(Station& st, double acceleration, double speed, int firstAxis, int secondAxis,
             double start1, double start2, double centre1, double centre2, double end1, double end2,
             int direction);

} // namespace quorlan
