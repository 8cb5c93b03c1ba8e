#pragma once

#include "nc/word.h"

namespace quorlan {

struct Station;

// M06 with the T word after it: the new tool's offsets replace the current tool's in
// originOffset; the machine does not move. With Pause Mode on the run pauses after the line.
void changeTool(Station& st, Word toolWord);
// The tool a T word names: its last two digits (T0303 and T3 are both tool 3).
int toolOfWord(double word);
// The tool an M06 with this T word changes to, 0 where it changes nothing (no word, T0, the tool
// in place); a number outside 1 to 8 names no tool of the table.
int toolChangedTo(const Station& st, Word toolWord);
inline bool toolOfTable(int tool) { return tool >= 1 && tool <= 8; }
// Tool `tool` (1 to 8) in place: its offsets replace the current tool's in originOffset.
void putToolOffset(Station& st, int tool);
// The end of a run: the current tool's offsets, as M06 put them in, out of originOffset again.
void takeOutToolOffset(Station& st);

} // namespace quorlan
