// One register access through the card-access library to quorlan-cardsim, beside one register
// access of the simulated card in this process. Prints the median and the 99th percentile.
//
//   bench_cardlib [quorlan-cardsim]     (default: the daemon beside this program)

#include "cardlib/exports.h"
#include "bench/support/private_card.h"
#include "core/clock.h"
#include "sim/sim_card.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quorlan;
using Steady = std::chrono::steady_clock;

// The warm-up accesses are not timed, so the costs of the first accesses stay out of the figures.
constexpr int kWarmup = 2000;
constexpr int kSamples = 50000;

struct Figures {
    double median, p99; // microseconds
};

// Times each access on its own with the steady clock, then sorts the samples. For 50000 samples
// the median is element 25000 and the 99th percentile is element 50000 * 99 / 100 = 49500.
Figures measure(const std::function<void()>& access)
{
    for (int i = 0; i < kWarmup; ++i)
        access();
    std::vector<double> us(kSamples);
    for (double& t : us) {
        auto start = Steady::now();
        access();
        t = std::chrono::duration<double, std::micro>(Steady::now() - start).count();
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

void print(const char* what, Figures f)
{
    std::printf("%-44s median %8.3f us   p99 %8.3f us\n", what, f.median, f.p99);
}

} // namespace

int main(int argc, char** argv)
{
    // With no argument, the daemon is looked for beside this program's own path.
    const std::string daemon = argc > 1 ? argv[1] : cardsim::cardsimBesideProgram(argv[0]);
    int result = 0;
    {
        // The braces end the private card's lifetime before the in-process and socket figures are
        // taken.
        bench::PrivateCard cardsim(daemon, "cardlib-bench");
        // Either failure prints geterrstr's text and sets the exit code to 1, but the later
        // figures are still measured.
        if (!cardsim.running() || setupPALLIX() != 0) {
            char text[256] = {};
            geterrstr(text);
            std::fprintf(stderr, "bench_cardlib: cannot open the virtual card of %s: %s\n", daemon.c_str(), text);
            result = 1;
        } else {
            print("inportpci(12) through the library to cardsim", measure([] { (void)inportpci(12); }));
            print("outportpci(13, 0) through the library", measure([] { outportpci(13, 0); }));
            closePALLIX();
        }
    }

    // The simulated card is read directly, with no process in between, as the comparison for the
    // library figures.
    MonotonicClock clock;
    sim::SimCard card(clock);
    print("SimCard::read(12) in process", measure([&] { (void)card.read(12); }));

    // What this machine allows at best: one packet there and back to another process.
    int pair[2];
    // SOCK_SEQPACKET keeps message boundaries, so each recv gets exactly one packet.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) == 0) {
        pid_t echo = fork();
        // The child echoes 8 bytes for each packet until recv returns 0 or fails; _exit leaves the
        // parent's exit handlers unrun in the child.
        if (echo == 0) {
            close(pair[0]);
            char packet[16];
            while (recv(pair[1], packet, sizeof packet, 0) > 0)
                send(pair[1], packet, 8, 0);
            _exit(0);
        }
        close(pair[1]);
        char packet[16] = {};
        // Each timed access is one 12-byte send plus the wait for the child's reply: one full
        // round trip.
        print("bare socket round trip to a process (floor)", measure([&] {
                  send(pair[0], packet, 12, 0);
                  recv(pair[0], packet, sizeof packet, 0);
              }));
        // Closing this end makes the child's recv return 0, so the child exits and waitpid reaps
        // it.
        close(pair[0]);
        waitpid(echo, nullptr, 0);
    }
    std::printf("goal: median under 10 us through the library (40 accesses an arc step, 3.4 ms tick)\n");
    // Nonzero only when the virtual card could not be opened.
    return result;
}
