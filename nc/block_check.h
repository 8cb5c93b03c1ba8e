#pragma once

#include "core/run_state.h"
#include "nc/block.h"

#include <vector>

namespace quorlan {

struct Settings;

// What a block holds that the run cannot take as written, found before anything is done: the
// words the reader guessed at, codes the run does not know, words no code takes, a tool outside
// the table, a feed move's F that is no feed, an S above MAX SPINDLE RPM. `modal` is the state
// where the line begins. The findings' line is left 0 for the caller. What depends on where the
// tool stands (an arc radius that does not reach, a thread the speed rule cannot cut) is found
// by executing the block on the trace machine.
std::vector<PreflightFinding> checkBlock(const Block& block, const ModalState& modal,
                                         const Settings& settings);

// The kinds only the dry run's read-through lists; Start's question leaves them out.
bool readThroughOnly(const PreflightFinding& f);

} // namespace quorlan
