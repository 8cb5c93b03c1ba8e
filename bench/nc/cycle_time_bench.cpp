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
#include <vector>

namespace {

namespace fs = std::filesystem;

void measure(const fs::path& folder)
{
    quorlan::DryRunOptions options;
    options.program = folder / "SHAFT.NC";
    options.settingsFolder = folder;
    const int runs = 3;
    double best = 1e300;
    quorlan::CycleEstimate estimate;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::thread worker([&] { estimate = quorlan::cycleEstimateOf(quorlan::dryRun(options)); });
        worker.join();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("%s: cycle %.1f s, %d stops, %zu lines timed; ready %.3f s after the load "
                "(best of %d, elapsed); goal: under 1 s for an hour\n",
                folder.filename().c_str(), estimate.seconds, estimate.stops, estimate.lines.size(),
                best, runs);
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
