// How soon the cycle time of a loaded program is ready: the station works it out in a thread of
// its own, a dry run of the program with its settings, while the window goes on. Prints the time
// from the load to the figure for the sample part and an hour of long turning passes (or the
// folders given: CONTROL.DAT, default.cfg, SHAFT.CFG, SHAFT.NC). Goal: an hour's program in
// under a second.

#include "tools/dryrun/dryrun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <time.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

double threadProcessorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void measure(const fs::path& folder)
{
    quorlan::DryRunOptions options;
    options.program = folder / "SHAFT.NC";
    options.settingsFolder = folder;
    const int runs = 3;
    double best = 1e300;
    double bestProcessor = 1e300;
    quorlan::CycleEstimate estimate;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        double processor = 0;
        std::thread worker([&] {
            estimate = quorlan::cycleEstimateOf(quorlan::dryRun(options));
            processor = threadProcessorSeconds();
        });
        worker.join();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        bestProcessor = std::min(bestProcessor, processor);
    }
    // The processor time is what a quiet machine takes; the elapsed time adds what the other
    // work on the machine takes from it.
    std::printf("%s: cycle %.1f s, %d stops, %zu lines timed; ready %.3f s after the load "
                "(best of %d, elapsed), %.3f s of processor time; goal: under 1 s for an hour\n",
                folder.filename().c_str(), estimate.seconds, estimate.stops, estimate.lines.size(),
                best, runs, bestProcessor);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> folders{fs::path(QUORLAN_NC_SAMPLE_DIR), fs::path(QUORLAN_LONG_PASSES_DIR)};
    if (argc > 1)
        folders.assign(argv + 1, argv + argc);
    for (const fs::path& folder : folders)
        measure(folder);
    return 0;
}
