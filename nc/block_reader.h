#pragma once

#include <filesystem>
#include <string>

namespace quorlan {

struct Station;

// The open program. The whole file is read when it is opened; lines may end in CR LF, LF or CR,
// and a last line without an ending is still a line.
bool openProgram(Station& st, const std::filesystem::path& path);
void closeProgram(Station& st);
bool programAtEnd(const Station& st);
// Shows the read position of the open program on the progress bar.
void showRunProgress(Station& st);

// Reads the next line of the open program and executes all of its words, left to right.
void executeNextLine(Station& st);
// Executes one line of NC text as if it had just been read from the program.
void executeLine(Station& st, const std::string& line);

// The value of the word with this letter, cut out of blockText; absentMarker when the letter
// does not stand before the next G or M code. Absent I, J and K read 0 under codes below G80.
double takeWord(Station& st, char letter);
// Cuts the code at the start of blockText (letter and digits, and one space after them) and
// returns it with a single digit widened to two: G1 gives G01.
std::string takeCode(Station& st);
// The number of a code: the two characters after its letter (G01 1, G100 10, "G" or empty 0).
int codeNumber(const std::string& code);

// Tells the operator once per line what the run could not do with it.
void reportBlockFault(Station& st, const std::string& what);

} // namespace quorlan
