// How fast Start reads a program through before it runs: lines a second of the pre-flight pass
// over a 50,000-line program made of the sample part program's lines (comments, facing, turning,
// drilling cycles, arcs, a thread, tool changes); in demo mode, where no travel is checked, and
// on the simulated lathe with its travel known and the run homing first, where every block's
// swept path is checked against it.

#include "core/scripted_operator.h"
#include "core/station.h"
#include "config/axis.h"
#include "nc/preflight.h"
#include "sim/sim_card.h"
#include "sim/sim_library.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const fs::path sample = argc > 1 ? fs::path(argv[1]) : fs::path(QUORLAN_NC_SAMPLE_DIR);
    std::ifstream in(sample / "SHAFT.NC", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string part = text.str();

    constexpr int kLines = 50000;
    std::string program;
    int lines = 0;
    for (size_t at = 0; lines < kLines; ++lines) {
        const size_t end = part.find('\n', at);
        program += part.substr(at, end - at) + "\n";
        at = end == std::string::npos || end + 1 >= part.size() ? 0 : end + 1;
    }

    struct Figures {
        double cpu = 1e300, wall = 1e300;
        size_t findings = 0;
    };
    auto measure = [&](quorlan::Station& st) {
        Figures f;
        for (int i = 0; i < 20; ++i) {
            const std::clock_t c0 = std::clock();
            const auto t0 = std::chrono::steady_clock::now();
            f.findings = quorlan::preflightProgram(st, program).size();
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
            f.cpu = std::min(f.cpu, cpu);
            f.wall = std::min(f.wall, wall);
        }
        return f;
    };
    auto print = [&](const char* what, const Figures& f) {
        std::printf("%s: %zu findings\n", what, f.findings);
        std::printf("  best of 20: %.2f ms of processor time, %.2f ms elapsed (goal: under 50 ms)\n",
                    f.cpu * 1e3, f.wall * 1e3);
        std::printf("  lines a second: %.0f (processor), %.0f (elapsed)\n", lines / f.cpu,
                    lines / f.wall);
    };
    std::printf("pre-flight pass over %d lines (%zu bytes)\n", lines, program.size());

    quorlan::SimClock clock;
    quorlan::ScriptedOperator ui;
    quorlan::NoCard card;
    quorlan::Station demo(clock, ui, card, ".");
    demo.servo.demoMode = true;
    print("demo mode, travel not checked", measure(demo));

    quorlan::SimClock simClock{1e-6};
    quorlan::sim::SimCard simCard(simClock);
    quorlan::sim::SimCardLibrary library(simCard, &simClock);
    library.setupPALLIX();
    quorlan::Station lathe(simClock, ui, library, ".");
    lathe.servo.cardOpen = true;
    quorlan::setAxisScale(lathe, quorlan::AxisX, 40640);
    quorlan::setAxisScale(lathe, quorlan::AxisY, 0);
    quorlan::setAxisScale(lathe, quorlan::AxisZ, 40640);
    lathe.settings.homeBeforeRun = true;
    for (int axis : {quorlan::AxisX, quorlan::AxisZ})
        lathe.settings.travel[static_cast<size_t>(axis)] =
            quorlan::sim::travelOf(simCard.config().axes[static_cast<size_t>(axis)], 40640);
    // The sample's work offset (X-3.5, Z-3) and tool offsets put the part inside the travel.
    const double toolX[] = {0, 0.125, -0.05, 0}, toolZ[] = {0, -0.25, 0.4, 1};
    for (size_t t = 1; t <= 4; ++t)
        lathe.settings.toolOffsets[t] = {-3.5 + toolX[t - 1], -3 + toolZ[t - 1]};
    print("simulated lathe, travel checked", measure(lathe));
    return 0;
}
