#pragma once

// quorlan-cardsim run as a child process on a socket folder of the caller's, for tests,
// benchmarks and tools that need the real daemon without disturbing one a person runs.

#include <string>

namespace quorlan::cardsim {

class CardsimProcess {
public:
    // Starts `binary --socket-folder folder` and waits, within a bound, until it answers there.
    CardsimProcess(const std::string& binary, const std::string& folder);
    // Stops it if it still runs.
    ~CardsimProcess();
    CardsimProcess(const CardsimProcess&) = delete;
    CardsimProcess& operator=(const CardsimProcess&) = delete;

    bool running() const { return pid_ > 0; }
    // Its process id while it runs.
    int pid() const { return pid_; }
    const std::string& folder() const { return folder_; }
    // Ends it with its stop command (killed if it does not end in time); its exit code, -1 when it
    // was not running or was killed.
    int stop();

private:
    std::string folder_;
    int pid_ = -1;
};

// quorlan-cardsim beside the running program.
std::string cardsimBesideProgram(const char* argv0);

} // namespace quorlan::cardsim
