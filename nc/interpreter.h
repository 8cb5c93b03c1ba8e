#pragma once

namespace quorlan {

struct Station;

// Executes currentGWord with the words that follow it in blockText.
void executeGWord(Station& st);
// Executes currentMWord: optional stop, spindle, tool change, coolant.
void executeMWord(Station& st);
// Lets window events run until dwellTime (tenths of a second) has passed or the line is cut (a
// stop request; Close Preview or Redraw while the preview draws).
void dwellWait(Station& st);
// Copies targetPosition to startPosition for X, Y and Z: the start of a block.
void markStart(Station& st);

// The drilling cycles G81, G82, G83, G84, G87 and G88.
bool isDrillingCycle(int gNumber);
// arccos, with exact ends: 0 for 1 and pi for -1.
double arcCosine(double x);

} // namespace quorlan
