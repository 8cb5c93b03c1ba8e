#pragma once

#include "nc/run_control.h"

#include <ctime>
#include <string>
#include <vector>

namespace quorlan {

struct Station;

// runs.csv in the settings folder: one line for every run, written whole when it ends.
inline constexpr const char* kRunLogFile = "runs.csv";
inline constexpr const char* kRunLogHeader =
    "start,end,program,checksum,result,message,cycle_s,paused_s,first_line,last_line,tool_changes";

// One run as the log holds it.
struct RunLogEntry {
    std::string start, end; // ISO 8601 with the UTC offset
    std::string program;
    std::string checksum;   // SHA-256 of the program file, hex
    std::string result;     // completed, halted, aborted, quit, reset, refused, closed
    std::string message;    // the messages the run showed, " / " between them
    std::string cycleSeconds; // the estimate at Start; empty when there was none
    double pausedSeconds = 0;
    int firstLine = 0, lastLine = 0;
    int toolChanges = 0;
};

// The SHA-256 of a file's bytes, hex; empty when it cannot be read.
std::string fileChecksum(const std::string& path);
// "2026-12-13T16:05:09+01:00": local time with its offset from UTC.
std::string isoTime(std::time_t t);
// The entry as one CSV line with its line end; fields quoted where they must be.
std::string runLogLine(const RunLogEntry& entry);

// At Start, before the run: notes its start, the program and its checksum, the cycle estimate.
void beginRunLog(Station& st);
// A message box shown while a run is logged (the Operator's message hook).
void noteRunMessage(Station& st, const std::string& text);
// When runProgram has returned: the result from the outcome and what ended the run, and the
// line appended to runs.csv. A log that cannot be written is told once and costs the run
// nothing.
void endRunLog(Station& st, RunOutcome outcome);
// The station closed on top of the run: the line with the result "closed", nothing told; closed
// while the run's end was being told, the line with the result it ended with.
void closeRunLog(Station& st);

} // namespace quorlan
