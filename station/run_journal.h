#pragma once

#include "nc/run_control.h"

#include <condition_variable>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <thread>

namespace quorlan {

struct Station;

// run.journal in the settings folder: where the run stands, so that a run cut off by a power loss
// or a crash can be picked up at the next start.
inline constexpr const char* kRunJournalFile = "run.journal";
// The least time between two writes while lines run (monotonic clock, seconds).
inline constexpr double kRunJournalInterval = 0.25;

struct RunJournal {
    std::string program;  // full path
    std::string checksum; // SHA-256 of the program file when the run started, hex
    int lineDone = 0;     // the last line completed
    // "running" while it runs (also paused); "completed"; "ended" by the operator (Halt, Quit,
    // Reset, the close, a refused start); "stopped" by anything else (a fault, a thread that
    // cannot be cut).
    std::string state;
};

std::string runJournalText(const RunJournal& journal);
// Nothing when the file is missing or is no journal.
std::optional<RunJournal> readRunJournal(const std::filesystem::path& file);
std::filesystem::path runJournalPath(const Station& st);

// At Start, once the run log has noted the program and its checksum: the journal written, and
// written again as lines complete (at most every kRunJournalInterval), at every pause and halt.
void beginRunJournal(Station& st);
// When runProgram has returned: the last write, with how the run ended. The writer stays for
// the next run and finishes it while the operator reads the run's end; the station's end waits
// for it.
void endRunJournal(Station& st, RunOutcome outcome);
// The station closed on top of the run: ended by the operator, on disk when it returns.
void closeRunJournal(Station& st);
// Returns once the last journal posted is on disk (or failed).
void settleRunJournal(Station& st);

// Writes the journal on a thread of its own: a write waits for the disk (the file and its folder
// synced, so that it survives a power loss), which the run's thread must not. A newer journal
// replaces one not yet written.
class RunJournalWriter {
public:
    explicit RunJournalWriter(std::filesystem::path file);
    // The last journal posted is on disk (or failed) when it returns.
    ~RunJournalWriter();
    RunJournalWriter(const RunJournalWriter&) = delete;
    RunJournalWriter& operator=(const RunJournalWriter&) = delete;

    void post(std::string text);
    const std::filesystem::path& file() const { return file_; }
    int posted(); // journals posted so far
    // Returns once the last journal posted is on disk (or failed).
    void settle();

private:
    void writeLoop();

    const std::filesystem::path file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<std::string> pending_;
    bool writing_ = false;
    int posted_ = 0;
    bool done_ = false;
    std::thread thread_;
};

// A run the journal says was cut off, as offered at start-up.
struct JournalOffer {
    std::string program;
    int line = 0; // the line to start from
};
// At start-up: for a run that neither completed nor was ended by the operator, asks whether to
// start from the line after the last it completed (Yes/No; No clears the journal). A program
// that changed since is not offered: the operator is told and the journal cleared.
std::optional<JournalOffer> offerCutOffRun(Station& st);
// The offer taken: the program loaded and the start-at-line confirmation shown for its line.
void pickUpCutOffRun(Station& st);

} // namespace quorlan
