#pragma once

namespace quorlan {

struct Station;

// G33 (33): a thread cut in passes along Z, each pass started at the spindle's index pulse with
// the feed tied to the spindle speed through the lead. G74 (74): the same passes as a roughing
// cycle, without the spindle. The cut and plunge speeds are back as they were afterwards.
void threadCycle(Station& st, int g);

} // namespace quorlan
