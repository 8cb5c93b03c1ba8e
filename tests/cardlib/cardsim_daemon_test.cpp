// quorlan-cardsim's own life: however it is told to end, and when two start at once; and a
// station on the library whose daemon goes away in the middle of a move.

#include "cardlib/kit/wire.h"
#include "config/axis.h"
#include "core/machine_constants.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "servo/controller.h"
#include "servo/motion.h"
#include "tests/cardlib/library_test.h"
#include "tests/cardlib/linked_exports.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorlan::cardtest {

namespace {

using Steady = std::chrono::steady_clock;

// A daemon started by the test itself, its standard error kept.
struct Started {
    // Together with errors, -1 marks a daemon that never started; startDaemon returns this default
    // when the pipe cannot be made.
    pid_t pid = -1;
    int errors = -1; // read end of its standard error
};

Started startDaemon(const std::string& folder)
{
    // O_CLOEXEC keeps both pipe ends out of the exec'd program; dup2 below gives the child a fresh
    // standard-error descriptor without that flag, so only its standard error stays open on the
    // write end.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    // In the child: standard output goes to /dev/null, and standard error into the pipe the test
    // reads.
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        execl(CARDSIM_BINARY, CARDSIM_BINARY, "--socket-folder", folder.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit ends the forked copy at once with 127, without
        // running the test's exit handlers.
        _exit(127);
    }
    // The parent drops its write end, so a read on the other end sees end-of-file once the daemon
    // and its children have closed theirs.
    close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

bool answers(const std::string& folder)
{
    std::string answer;
    // Any answer with status Ok counts; the answer text itself is not looked at.
    return kit::wire::sendCommand(folder, "status", answer) == kit::Status::Ok;
}

bool waitUntilAnswering(const std::string& folder)
{
    // Polls every 2 ms for up to 20 seconds, which leaves room for a slow start on a loaded
    // machine.
    const auto end = Steady::now() + std::chrono::seconds(20);
    while (Steady::now() < end) {
        if (answers(folder))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Its wait status, or -1 when it did not end within the bound (it is killed then).
int reap(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(20))
{
    const auto end = Steady::now() + bound;
    int status = 0;
    // WNOHANG returns 0 while the process still runs, so this polls every millisecond instead of
    // blocking.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Steady::now() > end) {
            kill(pid, SIGKILL);
            // After SIGKILL, the blocking wait reaps the process so no zombie is left behind.
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status;
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[512];
    ssize_t n;
    // Reads until end-of-file, which comes only after every writer has closed the pipe, then
    // closes the descriptor.
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Both processors kept busy, as on a loaded machine, while it lives.
class Load {
public:
    Load()
    {
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] {
                // Each thread spins until the destructor sets done_.
                while (!done_)
                    spin_ = spin_ + 1;
            });
    }
    ~Load()
    {
        // done_ must be set before the joins, or they would wait forever on threads that never
        // leave their loops.
        done_ = true;
        for (auto& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<unsigned> spin_{0};
    std::vector<std::thread> threads_;
};

TEST(CardsimDaemon, StopFollowedAtOnceByASignalEndsItCleanlyEveryTime)
{
    TempDir dir;
    const std::string folder = dir.path() + "/sock";
    Load load;
    // The signal turns with the round: round 0 sends SIGTERM alone, and round 1 sends SIGINT then
    // SIGHUP.
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        Started d = startDaemon(folder);
        ASSERT_TRUE(waitUntilAnswering(folder));
        std::string answer;
        ASSERT_EQ(kit::wire::sendCommand(folder, "stop", answer), kit::Status::Ok);
        // The signal follows the Ok to stop at once, so the stop and the signal overlap while the
        // daemon is shutting down.
        kill(d.pid, signals[round % 3]);
        if (round % 2)
            kill(d.pid, signals[(round + 1) % 3]); // several at once
        const int status = reap(d.pid);
        close(d.errors);
        // A daemon killed by the signal instead of exiting shows up here with the signal's number.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : -1);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Once it has ended, nothing answers on the folder any more.
        EXPECT_FALSE(answers(folder));
    }
}

TEST(CardsimDaemon, ASignalAloneEndsItAndTakesItsSocketAlong)
{
    TempDir dir;
    const std::string folder = dir.path() + "/sock";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        Started d = startDaemon(folder);
        ASSERT_TRUE(waitUntilAnswering(folder));
        kill(d.pid, signal);
        const int status = reap(d.pid);
        close(d.errors);
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The daemon removes its socket file when it ends by signal.
        EXPECT_FALSE(std::filesystem::exists(kit::wire::socketPath(folder)));
    }
}

TEST(CardsimDaemon, OfTwoStartedAtOnceOneServesAndTheOtherSaysSo)
{
    TempDir dir;
    const std::string folder = dir.path() + "/sock";
    Load load;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Started a = startDaemon(folder);
        Started b = startDaemon(folder);
        ASSERT_TRUE(waitUntilAnswering(folder));
        // The one that lost ends by itself; the other serves until told.
        int statusA = 0, statusB = 0;
        pid_t ended = -1;
        const auto end = Steady::now() + std::chrono::seconds(20);
        // Each process is polled in turn without blocking, so whichever of the two ends first is
        // seen, within 20 seconds.
        while (ended <= 0 && Steady::now() < end) {
            if (waitpid(a.pid, &statusA, WNOHANG) == a.pid)
                ended = a.pid;
            else if (waitpid(b.pid, &statusB, WNOHANG) == b.pid)
                ended = b.pid;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(ended, 0) << "neither said it was already running";
        // The process that ended is taken as the loser; the other one is the one still answering.
        const Started& lost = ended == a.pid ? a : b;
        const Started& won = ended == a.pid ? b : a;
        const int lostStatus = ended == a.pid ? statusA : statusB;
        // The loser exits with status 1 and a single line on standard error.
        EXPECT_TRUE(WIFEXITED(lostStatus) && WEXITSTATUS(lostStatus) == 1);
        // This read cannot block, because the loser has already exited and its write end is
        // closed.
        EXPECT_EQ(readAll(lost.errors), "quorlan-cardsim: already running\n");
        // Checked before the winner is stopped: the loser must not have removed the socket the
        // winner serves.
        EXPECT_TRUE(answers(folder)) << "the loser took the winner's socket along";
        std::string answer;
        ASSERT_EQ(kit::wire::sendCommand(folder, "stop", answer), kit::Status::Ok);
        const int wonStatus = reap(won.pid);
        close(won.errors);
        EXPECT_TRUE(WIFEXITED(wonStatus) && WEXITSTATUS(wonStatus) == 0);
    }
}

TEST(CardsimDaemon, ANewDaemonMayStartAsSoonAsStopIsAnsweredAndKeepsItsSocket)
{
    TempDir dir;
    const std::string folder = dir.path() + "/sock";
    Started old = startDaemon(folder);
    ASSERT_TRUE(waitUntilAnswering(folder));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::string answer;
        ASSERT_EQ(kit::wire::sendCommand(folder, "stop", answer), kit::Status::Ok);
        // Started as soon as the stop is answered, so the new daemon's start overlaps the old
        // one's shutdown.
        Started next = startDaemon(folder); // while the old one may still be on its way out
        ASSERT_TRUE(waitUntilAnswering(folder));
        const int status = reap(old.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(old.errors);
        // The old daemon has been reaped by now, so whatever it does on exit has already happened.
        EXPECT_TRUE(answers(folder)) << "the old daemon removed the new one's socket";
        // The new daemon becomes the one to stop in the next round; its error pipe is carried over
        // to be closed later.
        old = next;
    }
    std::string answer;
    // Cleanup only: the result of this last stop is not checked.
    kit::wire::sendCommand(folder, "stop", answer);
    reap(old.pid);
    close(old.errors);
}

struct DaemonGoneTest : LibraryTest {};

// The daemon stopped in the middle of a move: the wait on the chip ends at once, the station says
// why, once, and goes on with what the window asks.
TEST_F(DaemonGoneTest, AStationWhoseDaemonStopsMidMoveSaysSoAndWaitsForNothing)
{
    // The daemon runs under the library fixture's socket folder; the Station reaches it through
    // the linked card library.
    Daemon daemon{CARDSIM_BINARY, places.socketFolder};
    ASSERT_TRUE(daemon.running());
    MonotonicClock clock;
    ScriptedOperator ui;
    LinkedExports card;
    Station st(clock, ui, card, dir.path());
    ASSERT_EQ(card.setupPALLIX(), 0) << errorString();
    st.servo.cardOpen = true;
    setAxisScale(st, AxisX, 40640);
    // A scale of 0 on Y, together with the X and Z scales, sets up the lathe's two axes and the
    // spindle.
    setAxisScale(st, AxisY, 0);
    setAxisScale(st, AxisZ, 40640);
    setAxisScale(st, AxisSpindle, 4000);
    for (int a : {AxisX, AxisZ})
        st.axes[static_cast<size_t>(a)].gains = kFactoryAxisGains;
    st.axes[AxisSpindle].gains = kFactorySpindleGains;
    setAxisLetters(st, 1);
    initializeController(st);
    ASSERT_TRUE(ui.messageTexts().empty());

    const auto start = Steady::now();
    bool stopped = false;
    Steady::time_point stoppedAt{};
    // Called while the move is waited on; after 300 ms it stops the daemon, and only once, because
    // of the stopped flag.
    ui.onEvents = [&] {
        if (!stopped && Steady::now() - start > std::chrono::milliseconds(300)) {
            stopped = true;
            EXPECT_EQ(daemon.stop(), 0);
            stoppedAt = Steady::now();
        }
    };
    // At the given rate, the 3-unit travel takes six seconds, far longer than the one-second bound
    // checked below.
    moveRelative(st, AxisZ, 10, 0.5, -3); // six seconds of travel
    // The wait ends unfinished because the card went away.
    EXPECT_FALSE(waitAxisDone(st, AxisZ));
    ASSERT_TRUE(stopped);
    const double seconds = std::chrono::duration<double>(Steady::now() - stoppedAt).count();
    EXPECT_LT(seconds, 1) << "from the daemon's stop to the wait's end; the move's own time is six";
    ASSERT_EQ(ui.messageTexts().size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix check on the message.
    EXPECT_EQ(ui.messageTexts()[0].rfind("The servo card stopped answering: ", 0), 0u) << ui.messageTexts()[0];
    EXPECT_NE(ui.messageTexts()[0].find("gone away"), std::string::npos) << ui.messageTexts()[0];
    EXPECT_TRUE(operationStop(st).requested());
    EXPECT_FALSE(st.servo.demoMode);
    // Later operations do not wait on the gone card either.
    const auto again = Steady::now();
    // A later query must return at once and add no second message.
    static_cast<void>(commandedPosition(st, AxisX));
    EXPECT_LT(std::chrono::duration<double>(Steady::now() - again).count(), 0.5);
    EXPECT_EQ(ui.messageTexts().size(), 1u);
}

} // namespace
} // namespace quorlan::cardtest
