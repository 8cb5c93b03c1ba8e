#pragma once

#include "nc/block.h"
#include "nc/word.h"

#include "core/run_state.h"

namespace quorlan {

struct Station;

class Machine;

// Executes a G code (or a group of axis words under the modal motion) with its words: the
// modal state and the target point follow the block, the machine makes the motion.
void executeGWord(Station& st, const BlockItem& block, Machine& machine);
// Executes an M code on the machine: optional stop, spindle, tool change, coolant.
void executeMWord(Station& st, const BlockItem& block, Machine& machine);
// Sets the target of one axis from its word: the word itself in absolute mode, added to the
// target in incremental mode.
void applyAxisWord(Station& st, int axis, Word word);
// The moves of drilling cycle G`g` from the block's X and Y at the current Z: to the retract
// plane, the pecks, the final depth, back to the Z the block began at.
void drillingMoves(Station& st, int g, double retract);
// The lowest and highest Z those moves reach, from a block that began at Z `fromZ`.
struct ZSpan {
    double low = 0, high = 0;
};
ZSpan drillingSpan(const ModalState& m, int g, double retract, double fromZ);
// Lets window events run until dwellTime (tenths of a second) has passed or the line is cut (a
// stop request; Close Preview or Redraw while the preview draws).
void dwellWait(Station& st);
// Copies targetPosition to startPosition for X, Y and Z: the start of a block.
void markStart(Station& st);

// arccos, with exact ends: 0 for 1 and pi for -1.
double arcCosine(double x);

} // namespace quorlan
