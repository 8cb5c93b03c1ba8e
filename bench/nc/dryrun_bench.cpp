// How much faster than the machine a dry run goes: simulated machine time of a program per second
// of computing. The programs: the sample part and an hour of long turning passes
// (bench/nc/long_passes), or the folder given (CONTROL.DAT, default.cfg, SHAFT.CFG, SHAFT.NC).

#include "tools/dryrun/dryrun.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool measure(const fs::path& folder)
{
    // The run may write the program's settings file: work on a copy.
    const fs::path dir = fs::temp_directory_path() / "quorlan-dryrun-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* f : {"CONTROL.DAT", "default.cfg", "SHAFT.CFG", "SHAFT.NC"})
        fs::copy_file(folder / f, dir / f);

    quorlan::DryRunOptions options;
    options.program = dir / "SHAFT.NC";
    options.settingsFolder = dir;
    const int runs = 3;
    double bestCpu = 1e300, bestWall = 1e300;
    quorlan::DryRunResult result;
    for (int i = 0; i < runs; ++i) {
        const std::clock_t c0 = std::clock();
        const auto t0 = std::chrono::steady_clock::now();
        result = quorlan::dryRun(options);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        bestCpu = std::min(bestCpu, cpu);
        bestWall = std::min(bestWall, wall);
    }
    fs::remove_all(dir);
    std::printf("%s: %zu motions, %.3f s of machine time (the run, without start-up)\n",
                folder.filename().c_str(), result.motions.size(), result.runTimeSeconds);
    std::printf("  whole dry run, best of %d: %.3f s of processor time, %.3f s elapsed\n", runs,
                bestCpu, bestWall);
    std::printf("  machine seconds per second of computing: %.0f (processor), %.0f (elapsed); "
                "goal: 3600 or more\n",
                result.runTimeSeconds / bestCpu, result.runTimeSeconds / bestWall);
    return result.outcome == quorlan::RunOutcome::Completed;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> folders{fs::path(QUORLAN_NC_SAMPLE_DIR), fs::path(QUORLAN_LONG_PASSES_DIR)};
    if (argc > 1)
        folders.assign(argv + 1, argv + argc);
    bool completed = true;
    for (const fs::path& folder : folders)
        completed = measure(folder) && completed;
    return completed ? 0 : 1;
}
