// How much faster than the machine a dry run goes: simulated machine time of the sample part
// program per second of computing.

#include "tools/dryrun/dryrun.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const fs::path sample = argc > 1 ? fs::path(argv[1]) : fs::path(QUORLAN_NC_SAMPLE_DIR);
    // The run may write the program's settings file: work on a copy.
    const fs::path dir = fs::temp_directory_path() / "quorlan-dryrun-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* f : {"CONTROL.DAT", "default.cfg", "SHAFT.CFG", "SHAFT.NC"})
        fs::copy_file(sample / f, dir / f);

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
    std::printf("sample program: %zu motions, %.1f s of machine time (the run, without start-up)\n",
                result.motions.size(), result.runTimeSeconds);
    std::printf("whole dry run, best of %d: %.3f s of processor time, %.3f s elapsed\n", runs,
                bestCpu, bestWall);
    std::printf("machine seconds per second of computing: %.0f (processor), %.0f (elapsed); "
                "goal: over 100\n",
                result.runTimeSeconds / bestCpu, result.runTimeSeconds / bestWall);
    return result.outcome == quorlan::RunOutcome::Completed ? 0 : 1;
}
