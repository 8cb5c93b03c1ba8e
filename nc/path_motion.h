#pragma once

namespace quorlan {

struct Station;

// Straight move of X, Y and Z to targetPosition at the blended feed speed: the plunge speed for
// X alone, the cut speed for Z alone, in proportion for a mixed move. Returns when done. Once a
// stop is requested no move starts.
void feedMove(Station& st);
// The same move at the rapid speed, as one leg of a G00.
void rapidFeedMove(Station& st);
// The same move, watched as the cutting pass of a thread, started on the thread's helix
// (threadMoveAndWait: after the spindle's index pulse was waited for).
void threadPassMove(Station& st);
// Positioning move to targetPosition at the rapid speed in two legs: one that lowers X moves Z
// first, one that raises or keeps X moves X first. The second leg is skipped on a stop request.
void rapidMove(Station& st);
// The sense of an arc as the program gives it, seen in its plane.
enum class ArcTurn {
    Clockwise,        // G02
    Counterclockwise, // G03
};

// The arc of a G02 or G03 block in the active plane, from where the axes stand to targetPosition
// about the centre given by the arc offsets. An arc whose centre is its start point makes no
// motion, and the operator is told.
void arcFeedMove(Station& st, ArcTurn turn);
// The preview's twin of arcFeedMove: the same arc, worked out in program coordinates, drawn by
// moving the tool marker along the speed profile of an arc at the preview's drawing speed,
// letting window events run at every step. Ends at the arc's end, or when the line is cut.
void previewArc(Station& st, ArcTurn turn);

} // namespace quorlan
