// A station killed in the middle of a settings write leaves the old file or the new one, whole.
// A child process writes a settings file over an older one and is killed at every system call
// boundary of the write in turn (it runs under ptrace, stopped at each entry and exit), until a
// run that is not killed completes the write.
#include "config/settings.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "tests/support/fake_card.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;

namespace {

constexpr int kPtraceRefused = 3;

// A settings file of the defaults file's length and more: big enough that a write in place would
// take several system calls and show a partial file when cut short.
std::vector<std::string> settingsLines(char fill)
{
    std::vector<std::string> lines;
    for (const FactoryLine& f : kDefaultsFactory)
        lines.push_back(std::string(f.key) + "=" + std::string(300, fill));
    return lines;
}

// In the child: stops for the parent to trace it, then writes `lines` over `file` as the station
// does, and ends.
[[noreturn]] void writeTraced(const fs::path& dir, const fs::path& file,
                              const std::vector<std::string>& lines)
{
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        _exit(kPtraceRefused);
    raise(SIGSTOP);
    SimClock clock;
    ScriptedOperator ui;
    FakeCard card;
    Station st(clock, ui, card, dir);
    _exit(writeLinesSafely(st, file, lines) ? 0 : 1);
}

struct Outcome {
    bool completed = false; // the child ran to its end: no kill
    bool refused = false;   // no ptrace here
    int exitCode = -1;
};

// Lets the child run to its `stops`-th system-call stop and kills it there.
Outcome killAtStop(pid_t pid, int stops)
{
    Outcome out;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        out.completed = true;
        out.refused = WEXITSTATUS(status) == kPtraceRefused;
        out.exitCode = WEXITSTATUS(status);
        return out;
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int signal = 0;
    for (int seen = 0; seen < stops;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
        waitpid(pid, &status, 0);
        signal = 0;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            out.completed = true;
            out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return out;
        }
        if (WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80))
            ++seen;
        else if (WIFSTOPPED(status))
            signal = WSTOPSIG(status); // not ours: passed on
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return out;
}

} // namespace

TEST(SettingsWrite, AKillAtAnyPointLeavesTheOldFileOrTheNewOneWhole)
{
    TempDir dir;
    const fs::path file = dir / "default.cfg";
    const auto oldLines = settingsLines('o');
    const auto newLines = settingsLines('n');
    const std::string oldText = crlf(oldLines);
    const std::string newText = crlf(newLines);

    int oldWhole = 0, newWhole = 0, midWrite = 0;
    for (int stops = 0;; ++stops) {
        ASSERT_LT(stops, 20000) << "the write never completed";
        writeText(file, oldText);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            writeTraced(dir.path(), file, newLines);
        const Outcome out = killAtStop(pid, stops);
        if (out.refused)
            GTEST_SKIP() << "processes may not trace their children here";

        const std::string text = readText(file);
        EXPECT_TRUE(text == oldText || text == newText)
            << "killed at system-call stop " << stops << ": " << text.size() << " bytes";
        (text == oldText ? oldWhole : newWhole) += 1;
        // A kill between the temporary file's creation and its rename leaves it behind; the
        // settings file itself is untouched.
        for (const auto& e : fs::directory_iterator(dir.path())) {
            if (e.path() != file) {
                ++midWrite;
                fs::remove(e.path());
            }
        }
        if (out.completed) {
            EXPECT_EQ(out.exitCode, 0);
            EXPECT_EQ(text, newText);
            break;
        }
    }
    // The kills fell before, inside and after the write.
    EXPECT_GT(oldWhole, 0);
    EXPECT_GT(midWrite, 0);
    EXPECT_GT(newWhole, 1);
}
