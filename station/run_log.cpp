/*
 * Appends one CSV line per program run to runs.csv in the settings folder. beginRunLog resets the
 * run's timing and records the start time, the program with its SHA-256, and the cycle estimate.
 * noteRunMessage collects the message boxes shown meanwhile. endRunLog or closeRunLog then calls
 * writeEntry, which the logged flag limits to one line per run.
 */
#include "station/run_log.h"

#include "core/file_write.h"
#include "core/station.h"
#include "core/text.h"
#include "station/cycle_time.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace quorlan {

namespace {

std::string sha256Hex(const std::string& bytes)
{
    // Large enough for any digest; SHA-256 fills 32 bytes, giving 64 lowercase hex characters, and
    // a failed digest gives an empty string.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// RFC 4180: a field with a comma, a quote or a line end in quotes, its quotes doubled.
std::string csvField(const std::string& s)
{
    // Example: a"b,c becomes "a""b,c"; text without those characters is written unchanged.
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::time_t wallNow(const Station& st)
{
    // The station's wall clock when one is set, else the system time.
    return st.cycle.wallClock ? st.cycle.wallClock() : std::time(nullptr);
}

std::string resultOf(const Station& st, RunOutcome outcome)
{
    const RunState& run = st.run;
    // Order matters: completion wins over every flag, a refusal over end requests, and any other
    // run without an end request is aborted.
    if (outcome == RunOutcome::Completed)
        return "completed";
    if (outcome == RunOutcome::NotStarted || run.passwordRefused || run.startCancelled)
        return "refused";
    switch (st.cycle.run.endRequest) {
    case RunEndRequest::Halt: return "halted";
    case RunEndRequest::Reset: return "reset";
    case RunEndRequest::Quit: return "quit";
    case RunEndRequest::None: break;
    }
    return "aborted";
}

void writeEntry(Station& st, const std::string& result, bool tell)
{
    RunTiming& r = st.cycle.run;
    // Makes the line written once, whichever of endRunLog and closeRunLog comes first; beginRunLog
    // clears it.
    if (r.logged)
        return;
    r.logged = true;
    RunLogEntry e;
    e.start = r.startWall;
    e.end = isoTime(wallNow(st));
    e.program = r.program;
    e.checksum = r.checksum;
    e.result = result;
    e.message = r.messages;
    if (r.cycleSeconds)
        e.cycleSeconds = fixedText(*r.cycleSeconds, 1);
    // A pause still open at the end adds its time so far.
    e.pausedSeconds = r.pausedTotal + (r.pausedSince ? st.clock.now() - *r.pausedSince : 0.0);
    e.firstLine = r.firstLine;
    e.lastLine = st.run.lineNumber;
    e.toolChanges = r.toolChanges;

    const std::filesystem::path file = settingsFolderOf(st) / kRunLogFile;
    std::error_code ec;
    // A missing or empty file gets the header line before the entry.
    const bool fresh = !std::filesystem::exists(file, ec) || std::filesystem::file_size(file, ec) == 0;
    const std::string bytes = (fresh ? std::string(kRunLogHeader) + "\n" : "") + runLogLine(e);
    const Attempt<> written = appendToFile(file, bytes);
    // tell is false from closeRunLog, and logFailureTold is not cleared here, so the warning is
    // shown at most once.
    if (!written && tell && !st.cycle.logFailureTold) {
        st.cycle.logFailureTold = true;
        st.ui.message("The run could not be written to " + file.string() + ": " +
                          written.why() + "\nRuns are not logged until it can be.",
                      Buttons::Ok, Icon::Warning);
    }
}

} // namespace

std::string fileChecksum(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return sha256Hex(bytes);
}

std::string isoTime(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    // The offset's size in minutes: 3600 s gives +01:00, -19800 s gives -05:30.
    const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

std::string runLogLine(const RunLogEntry& e)
{
    std::ostringstream line;
    line << csvField(e.start) << ',' << csvField(e.end) << ',' << csvField(e.program) << ','
         << csvField(e.checksum) << ',' << csvField(e.result) << ',' << csvField(e.message) << ','
         << e.cycleSeconds << ',' << fixedText(e.pausedSeconds, 1) << ',' << e.firstLine << ','
         << e.lastLine << ',' << e.toolChanges << '\n';
    return line.str();
}

void beginRunLog(Station& st)
{
    RunTiming& r = st.cycle.run;
    // Replaced whole, so no messages, pauses or counts carry over from the last run.
    r = RunTiming{};
    r.logged = false;
    r.running = true;
    r.startedAt = st.clock.now();
    r.startWall = isoTime(wallNow(st));
    r.program = st.program.path;
    r.checksum = fileChecksum(r.program);
    // No estimate is logged while st.cycle.working is set.
    if (st.cycle.estimate && !st.cycle.working)
        r.cycleSeconds = st.cycle.estimate->seconds;
    // startProgram sets the actual first line after this call.
    r.firstLine = 1;
}

void noteRunMessage(Station& st, const std::string& text)
{
    RunTiming& r = st.cycle.run;
    if (r.logged)
        return;
    std::string oneLine = text;
    for (char& c : oneLine)
        if (c == '\r' || c == '\n')
            c = ' ';
    // Line ends become spaces and messages are joined with " / ", keeping them in one field.
    r.messages += (r.messages.empty() ? "" : " / ") + oneLine;
}

void endRunLog(Station& st, RunOutcome outcome) { writeEntry(st, resultOf(st, outcome), true); }

void closeRunLog(Station& st)
{
    // Closed while the run's end was being told: the run had ended already, and is logged as it
    // ended, so that a part made is not counted as a run cut off.
    switch (st.run.lastEnding) {
    case RunEnding::Completed: writeEntry(st, resultOf(st, RunOutcome::Completed), false); return;
    case RunEnding::Stopped: writeEntry(st, resultOf(st, RunOutcome::Aborted), false); return;
    case RunEnding::None: writeEntry(st, "closed", false); return;
    }
}

} // namespace quorlan
