#pragma once

#include "nc/block.h"

namespace quorlan {

struct Station;

// Executes a G code (or a group of axis words under the modal motion) with its words.
void executeGWord(Station& st, const BlockItem& block);
// Executes an M code: optional stop, spindle, tool change, coolant.
void executeMWord(Station& st, const BlockItem& block);
// Lets window events run until dwellTime (tenths of a second) has passed or the line is cut (a
// stop request; Close Preview or Redraw while the preview draws).
void dwellWait(Station& st);
// Copies targetPosition to startPosition for X, Y and Z: the start of a block.
void markStart(Station& st);

// arccos, with exact ends: 0 for 1 and pi for -1.
double arcCosine(double x);

} // namespace quorlan
