/*
 * Runs the virtual card as a child process while the object lives: the constructor starts the
 * binary on a socket folder and waits until its socket accepts a connection; stop, also run by the
 * destructor, asks it to stop over the socket and reaps it, killing it if it does not end.
 */
#include "sim/cardsim/cardsim_process.h"

#include "cardlib/kit/wire.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorlan::cardsim {

namespace {

using Steady = std::chrono::steady_clock;

// Waits for the child to end, within a bound; its wait status, or -1 when it did not end.
int reap(int pid, std::chrono::milliseconds bound)
{
    const auto end = Steady::now() + bound;
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child still runs, so this polls every 2 ms until it
    // ends or the bound passes.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Steady::now() > end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

} // namespace

CardsimProcess::CardsimProcess(const std::string& binary, const std::string& folder) : folder_(folder)
{
    pid_ = fork();
    if (pid_ == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execl(binary.c_str(), binary.c_str(), "--socket-folder", folder.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit ends the child without running the parent's exit
        // handlers.
        _exit(127);
    }
    // The bound only matters when it fails to start.
    const auto end = Steady::now() + std::chrono::seconds(20);
    const std::string path = kit::wire::socketPath(folder);
    while (pid_ > 0 && Steady::now() < end) {
        kit::Status status;
        int fd = kit::wire::connectTo(path, status);
        if (fd >= 0) {
            close(fd);
            return;
        }
        // A child that already exited, such as one whose exec failed, sets pid_ to -1, which ends
        // the wait and leaves the object stopped.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            pid_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

CardsimProcess::~CardsimProcess() { stop(); }

int CardsimProcess::stop()
{
    if (pid_ <= 0)
        return -1;
    std::string ignored;
    kit::wire::sendCommand(folder_, "stop", ignored);
    int status = reap(pid_, std::chrono::seconds(10));
    if (status < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    // Only a normal exit yields its code; a killed child, a timeout or no child give -1.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string cardsimBesideProgram(const char* argv0)
{
    return (std::filesystem::path(argv0).parent_path() / "quorlan-cardsim").string();
}

} // namespace quorlan::cardsim
