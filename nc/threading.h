#pragma once

#include "core/run_state.h"
#include "nc/block.h"
#include "nc/word.h"

namespace quorlan {

struct Station;

class Machine;

// G33: a thread cut in passes along Z, each pass started at the spindle's index pulse with the
// feed tied to the spindle speed through the lead. G74: the same passes as a roughing cycle,
// without the spindle. The cut and plunge speeds are back as they were afterwards.
void threadCycle(Station& st, const BlockItem& block, Machine& machine);

// What the run tells the operator of a G33 without a lead; the block is skipped.
inline constexpr const char* kNoLeadText =
    "the thread's lead (K word) is missing; the block is skipped.";

// The spindle speeds (rpm) and feeds (units per minute) a thread is cut at: the narrow range, or
// the wide one that a Q in the block asks for.
struct SpeedRange {
    double lowRpm, highRpm, lowFeed, highFeed;
};
const SpeedRange& threadSpeedRange(bool wide);

// G33's spindle speed and feed, from the block's S and F words: the lead ties them (feed = lead x
// rpm), and both must lie in the range. An absent rpm starts from the middle of the range, an
// absent feed counts as out of range; along a taper (its X change over a pass of `length` in Z)
// the feed is the one along the slant. `cuts` is false when eleven tries could not bring them
// there; rpm and feed are then where the tries ended.
struct ThreadSpeeds {
    double rpm = 0;
    double feed = 0;
    bool cuts = false;
};
ThreadSpeeds chooseThreadSpeeds(double lead, Word taper, double length, const SpeedRange& range,
                                Word rpm, Word feed);

// A cycle worked out from its block, before any pass.
struct ThreadPlan {
    bool threading = false; // G33, else G74
    double xs = 0, zs = 0;  // the start point, where every pass returns
    double xf = 0, zf = 0;  // the last pass's X (short of the final X by the allowance), the end Z
    double depth = 0;       // per pass; negative when working outwards
    bool outwards = false;  // a bore
    Word taper;
    bool finishOnly = false; // O: a single pass at the final X
    double lead = 0;
    Word rpm;  // G33: the chosen speed; G74: the S word, if any
    Word feed; // G33: the chosen feed; G74: the F word, if any
};
// The passes of a planned cycle, made on the machine (`moves`) or drawn (the preview). Between
// two passes the machine is offered a pause (Machine::betweenPasses).
void makeThreadPasses(Station& st, const ThreadPlan& plan, Machine& machine, bool moves);
// How many passes the cycle makes.
int threadPassCount(const ThreadPlan& plan);
// The lowest and highest X and Z those passes, retracts and returns reach.
struct ThreadSpan {
    double lowX = 0, highX = 0, lowZ = 0, highZ = 0;
};
ThreadSpan threadCycleSpan(const ThreadPlan& plan);

// A G33 that cannot be cut: without a lead (0), or where the tries of the threading rule ended.
struct ThreadProblem {
    double lead = 0;
    Word taper;
    double length = 0; // of a pass along Z
    bool wideRange = false;
    Word rpm, feed; // the block's words
    ThreadSpeeds tried;
};
// How the read-through lists it, with what the wide range would make of it.
PreflightFinding threadFinding(int line, const ThreadProblem& problem);
// What the run does: tells the operator, and for speeds out of range stops the run with the
// spindle off.
void stopAtThread(Station& st, const ThreadProblem& problem);

} // namespace quorlan
