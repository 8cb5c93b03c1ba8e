#pragma once

namespace quorlan {

struct Station;

// The two switch waits of a homing: the fast approach runs until the switch opens, the slow
// backoff until it closes again.
enum HomePhase : int { HomeBackoff = 0, HomeApproach = 1 };

// Homes one axis: approach the switch in velocity mode, creep back off it at 1/20 of the speed,
// move the signed backoff distance, and make that place the axis's zero. A positive backoff
// approaches in the negative direction. Units: acceleration units/s^2, speed units/s.
// False on any failure; true also for an absent axis and in demo mode, where nothing moves. The
// zero is set after every homing that got past the start checks, also after a failure.
[[nodiscard]] bool homeAxis(Station& st, int axis, double acceleration, double speed,
                            double backoff);

// Waits for the axis's home input to open (approach) or close (backoff). False on a stop request,
// on a chip fault (reported once, the wait goes on) or when the chip ends its trajectory before
// the switch changes.
[[nodiscard]] bool waitHomeSwitch(Station& st, int axis, HomePhase phase);

} // namespace quorlan
