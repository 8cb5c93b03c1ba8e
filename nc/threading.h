#pragma once

#include "nc/block.h"
#include "nc/word.h"

namespace quorlan {

struct Station;

// G33 (33): a thread cut in passes along Z, each pass started at the spindle's index pulse with
// the feed tied to the spindle speed through the lead. G74 (74): the same passes as a roughing
// cycle, without the spindle. The cut and plunge speeds are back as they were afterwards.
void threadCycle(Station& st, const BlockItem& block);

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

} // namespace quorlan
