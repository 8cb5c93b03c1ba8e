#pragma once

#include "nc/block.h"
#include "nc/word.h"

#include <filesystem>
#include <string>

namespace quorlan {

struct Station;
struct ProgramFile;

// A program file, read whole when it is opened; lines may end in CR LF, LF or CR, and a last
// line without an ending is still a line.
[[nodiscard]] bool openProgramFile(ProgramFile& file, const std::filesystem::path& path);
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

// The preview draws with the run's reader and interpreter. Where the two differ the code asks
// this policy, and nowhere else do they differ:
struct LinePolicy {
    bool executesMCodes;      // M codes act (preview: taken from the line, not executed)
    bool spindleWords;        // S words of the reader and of G01 run the spindle (preview: G01's S
                              // only sets selectedRpm with Spindle Mode 2; the reader's is dropped)
    bool backslashEndsLine;   // "\" and "'" end the line like "(", "/" and "*" (preview: they are
                              // dropped like any other character)
    bool moves;               // moves are made (preview: drawn; G00 only while stepping)
    bool checksOnly;          // a pre-flight pass: nothing is made, drawn or waited for; the
                              // positions follow the blocks, and what the run could not do and
                              // the words the reader guesses at are noted
};
// The policy of the line now being read: the run's, the preview's while it draws, or the
// pre-flight pass's.
const LinePolicy& linePolicy(const Station& st);

// Reads the next line of the open program and executes all of its words, left to right.
void executeNextLine(Station& st);
// The preview's twin: reads the next line from the preview's own handle on the program and draws
// it. The progress is the preview pass's to show.
void previewNextLine(Station& st);
// Executes one line of NC text as if it had just been read from the program.
void executeLine(Station& st, const std::string& line);
// Executes a block read from the line now being executed (currentLine, lineNumber).
void executeBlock(Station& st, const Block& block);

// Tells the operator once per line what the run could not do with it (a pre-flight pass notes
// it instead).
void reportBlockFault(Station& st, const std::string& what);

} // namespace quorlan
