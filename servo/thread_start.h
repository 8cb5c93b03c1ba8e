#pragma once

namespace quorlan {

struct Station;

// A thread pass's straight move, as linearMoveAndWait makes it, started so that every pass of a
// thread lies on the same helix, a resumed cycle's too: the axes start on a servo sample at
// which the spindle stands a little short of a fixed angle past its index pulse (the angle the
// spindle turns in a fixed number of samples at its speed), and what it stands short is taken up
// by a slightly gentler acceleration, so that Z reaches its feed that much later. Of the samples
// up to a few short of the angle, over the next few turns, the start takes the one whose
// shortfall the acceleration's whole chip words fit best.
//
// The spindle's chip must run at a steady speed with its index position latched (after
// waitSpindleIndex). Every sample of the spindle is followed through its desired position; the
// start is given in the sample before the chosen one and read back from the spindle's position
// around it. A start that may have missed its sample is stopped at once, before Z has moved a
// count, brought back to the pass's start and tried again on a later turn. A host that keeps
// missing its sample (it reads the card too slowly to see every sample), a spindle that does not
// turn a count a sample, or one not turning at all, starts the move at the next index pulse as
// soon as it is seen. Demo mode, or a spindle without a scale, start the move at once.
void threadMoveAndWait(Station& st, double acceleration, double speed, double x, double y,
                       double z);

} // namespace quorlan
