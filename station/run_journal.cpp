/*
 * Keeps a small journal file of where a program run stands, writes it on a background thread, and
 * at start-up offers to continue a run the journal shows as cut off. beginRunJournal makes or
 * reuses the station's RunJournalWriter, posts a "running" journal, and installs a throttled
 * per-line hook and a phase listener that post more. endRunJournal or closeRunJournal removes both
 * and posts the final state. Each post replaces any text not yet written, so the writer thread
 * puts only the newest journal on disk.
 */
#include "station/run_journal.h"

#include "core/file_write.h"
#include "core/station.h"
#include "files/file_chooser.h"
#include "station/run_log.h"
#include "station/start_line.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorlan {

namespace {

// The exact first line of every journal; readRunJournal rejects a file whose first line differs.
constexpr const char* kJournalHead = "QUORLAN RUN JOURNAL 1";

} // namespace

RunJournalWriter::RunJournalWriter(std::filesystem::path file) : file_(std::move(file))
{
    // The thread starts at once and runs writeLoop until the destructor sets done_; thread_ is
    // declared last, so every member it touches is already initialised.
    thread_ = std::thread([this] { writeLoop(); });
}

RunJournalWriter::~RunJournalWriter()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock so writeLoop's wait sees it; writeLoop still writes a pending journal
        // before it returns, so join waits for that write.
        done_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void RunJournalWriter::post(std::string text)
{
    {
        const std::lock_guard lock(mutex_);
        pending_ = std::move(text);
        ++posted_;
    }
    wake_.notify_one();
}

void RunJournalWriter::settle()
{
    std::unique_lock lock(mutex_);
    // Waits until nothing is pending and no write is under way; writeLoop signals idle_ after each
    // write.
    idle_.wait(lock, [this] { return !pending_ && !writing_; });
}

int RunJournalWriter::posted()
{
    const std::lock_guard lock(mutex_);
    return posted_;
}

void RunJournalWriter::writeLoop()
{
    for (;;) {
        std::string text;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return pending_ || done_; });
            // Woken by a post or by the destructor; with nothing pending, done_ must be set, so
            // the thread ends.
            if (!pending_)
                return;
            text = std::move(*pending_);
            pending_.reset();
            // writing_ keeps settle waiting while the file is written outside the lock, so post
            // never waits for the disk.
            writing_ = true;
        }
        // Best effort: a journal that cannot be written costs the run nothing; only the pick-up
        // after a crash is lost.
        static_cast<void>(replaceFile(file_, text));
        {
            const std::lock_guard lock(mutex_);
            writing_ = false;
        }
        idle_.notify_all();
    }
}

namespace {

void writeJournal(Station& st, const std::string& state)
{
    RunJournal j;
    j.program = st.cycle.run.program;
    j.checksum = st.cycle.run.checksum;
    j.lineDone = st.run.lineDone;
    j.state = state;
    // With no writer (none made yet, or dropped by closeRunJournal) the text is built but not
    // posted.
    if (st.cycle.run.journal)
        st.cycle.run.journal->post(runJournalText(j));
}

std::string fileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

void clearJournal(const Station& st)
{
    std::error_code ec;
    std::filesystem::remove(runJournalPath(st), ec);
}

bool endedByOperator(const Station& st, RunOutcome outcome)
{
    // A run that never started, any end request (Halt, Reset, Quit), a refused password or a
    // cancelled start counts as ended by the operator.
    return outcome == RunOutcome::NotStarted || st.cycle.run.endRequest != RunEndRequest::None ||
           st.run.passwordRefused || st.run.startCancelled;
}

// The phase listener beginRunJournal adds, taken out again at the end.
void removeListener(Station& st, std::size_t index)
{
    auto& listeners = st.phase.listeners;
    // An index no longer in range erases nothing.
    if (index < listeners.size())
        listeners.erase(listeners.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace

std::string runJournalText(const RunJournal& j)
{
    return std::string(kJournalHead) + "\nprogram=" + j.program + "\nchecksum=" + j.checksum +
           "\nline=" + std::to_string(j.lineDone) + "\nstate=" + j.state + "\n";
}

std::optional<RunJournal> readRunJournal(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kJournalHead)
        return std::nullopt;
    RunJournal j;
    bool haveLine = false;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        // Lines without '=' are skipped; a key seen twice keeps its last value.
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "program")
            j.program = value;
        else if (key == "checksum")
            j.checksum = value;
        else if (key == "state")
            j.state = value;
        else if (key == "line") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            // Valid only when the parser consumed the whole, non-empty value and it lies from 0 to
            // 99999999: "42" gives 42, while "4x" makes the journal unreadable.
            haveLine = !value.empty() && *end == '\0' && n >= 0 && n < 100000000;
            j.lineDone = static_cast<int>(n);
        }
    }
    if (j.program.empty() || j.state.empty() || !haveLine)
        return std::nullopt;
    return j;
}

std::filesystem::path runJournalPath(const Station& st)
{
    return settingsFolderOf(st) / kRunJournalFile;
}

void beginRunJournal(Station& st)
{
    // One writer for the station's runs: a run never waits for the last write of the one before.
    if (!st.cycle.run.journal || st.cycle.run.journal->file() != runJournalPath(st))
        st.cycle.run.journal = std::make_shared<RunJournalWriter>(runJournalPath(st));
    st.run.lineDone = std::max(0, st.cycle.run.firstLine - 1);
    writeJournal(st, "running");
    // The machine's own time, also where the station's clock is simulated.
    auto clock = std::make_shared<MonotonicClock>();
    double lastWrite = clock->now();
    // lastWrite is a mutable copy inside the hook; with the 0.25 s interval, lines done 0.1, 0.2
    // and 0.3 s after the last write post only at 0.3 s.
    st.run.onLineDone = [&st, clock, lastWrite](int) mutable {
        const double now = clock->now();
        if (now - lastWrite < kRunJournalInterval)
            return;
        lastWrite = now;
        writeJournal(st, "running");
    };
    st.phase.listeners.push_back([&st](Phase, Phase to) {
        if (to == Phase::Paused || to == Phase::Halted)
            writeJournal(st, "running");
    });
    // The listener's position, used by removeListener when the run ends.
    st.cycle.run.journalListener = st.phase.listeners.size() - 1;
}

void endRunJournal(Station& st, RunOutcome outcome)
{
    // Closed on top of the run: its journal was ended there.
    if (!st.run.onLineDone)
        return;
    st.run.onLineDone = nullptr;
    removeListener(st, st.cycle.run.journalListener);
    // Completed wins over any end request; otherwise "ended" or "stopped", and only "stopped" is
    // offered again at start-up.
    const char* state = outcome == RunOutcome::Completed ? "completed"
                        : endedByOperator(st, outcome)   ? "ended"
                                                         : "stopped";
    writeJournal(st, state);
}

void closeRunJournal(Station& st)
{
    // Only a run writes its journal: a jog or a preview closed leaves the last one alone.
    if (st.run.onLineDone) {
        st.run.onLineDone = nullptr;
        removeListener(st, st.cycle.run.journalListener);
        writeJournal(st, "ended");
    }
    // The process ends after this: what was posted goes to disk first.
    st.cycle.run.journal.reset();
}

void settleRunJournal(Station& st)
{
    if (st.cycle.run.journal)
        st.cycle.run.journal->settle();
}

std::optional<JournalOffer> offerCutOffRun(Station& st)
{
    const auto j = readRunJournal(runJournalPath(st));
    // Completed and ended journals are ignored but stay on disk.
    if (!j || (j->state != "running" && j->state != "stopped"))
        return std::nullopt;
    const std::string name = fileNameOf(j->program);
    std::error_code ec;
    // lineDone 0 means no line finished, and a missing program cannot be reloaded; either way the
    // journal is removed.
    if (j->lineDone < 1 || !std::filesystem::is_regular_file(j->program, ec)) {
        // Nothing of it ran, or nothing is left to run.
        clearJournal(st);
        return std::nullopt;
    }
    // The file's SHA-256 now must match the one taken at Start; any edit discards the journal.
    if (fileChecksum(j->program) != j->checksum) {
        static_cast<void>(st.ui.message(
            name + " has changed since its last run stopped; it starts from the beginning.",
            Buttons::Ok, Icon::Information));
        clearJournal(st);
        return std::nullopt;
    }
    const int next = j->lineDone + 1;
    if (st.ui.message("The last run of " + name + " stopped after line " +
                          std::to_string(j->lineDone) + ".  Start from line " +
                          std::to_string(next) + "?",
                      Buttons::YesNo, Icon::Question) != AnswerYes) {
        clearJournal(st);
        return std::nullopt;
    }
    return JournalOffer{j->program, next};
}

void pickUpCutOffRun(Station& st)
{
    const auto offer = offerCutOffRun(st);
    if (!offer)
        return;
    const bool loaded = openProgram(st, [&st, &offer] {
        chooseProgram(st, offer->program, fileNameOf(offer->program));
    });
    // The start-at-line confirmation appears only when the program loaded.
    if (loaded)
        confirmStartAtLine(st, offer->line);
}

} // namespace quorlan
