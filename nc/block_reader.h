#pragma once

#include "nc/block.h"
#include "nc/word.h"

#include <filesystem>
#include <string>

namespace quorlan {

struct Station;
struct ProgramFile;
class Machine;

// A program file, read whole when it is opened; lines may end in CR LF, LF or CR, and a last
// line without an ending is still a line.
[[nodiscard]] bool openProgramFile(ProgramFile& file, const std::filesystem::path& path);
// The loaded program (the one the main window shows) opened into `file`; the operator is told
// when it cannot be opened (it went away after it was chosen).
[[nodiscard]] bool openLoadedProgram(Station& st, ProgramFile& file);
void closeProgramFile(ProgramFile& file);
bool programFileAtEnd(const ProgramFile& file);
// The next line, false at the end.
bool readProgramLine(ProgramFile& file, std::string& line);
// Shows a file's read position on the progress bar.
void showFileProgress(Station& st, const ProgramFile& file);

// The run's program (the File button's opening, choosing a program, is files/openProgram).
[[nodiscard]] bool openRunProgram(Station& st, const std::filesystem::path& path);
void closeProgram(Station& st);
bool programAtEnd(const Station& st);
// Shows the read position of the open program on the progress bar.
void showRunProgress(Station& st);

// Reads the next line of the open program and executes all of its words, left to right.
void executeNextLine(Station& st);
// Reads the next line from the preview's own handle on the program and draws it on the preview
// machine. The progress is the preview pass's to show.
void previewNextLine(Station& st);
// Executes one line of NC text on the run's machine as if it had just been read from the program.
void executeLine(Station& st, const std::string& line);
// Executes a block read from the line now being executed (currentLine, lineNumber) on a
// machine: the run's (ServoMachine), the preview's or a trace (nc/machine.h).
void executeBlock(Station& st, const Block& block, Machine& machine);

// Tells the operator once per line what the run could not do with it.
void reportBlockFault(Station& st, const std::string& what);

} // namespace quorlan
