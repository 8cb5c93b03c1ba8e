// How fast Start reads a program through before it runs: lines a second of the pre-flight pass
// over a 10,000-line program made of the sample part program's lines (comments, facing, turning,
// drilling cycles, arcs, a thread, tool changes).

#include "core/scripted_operator.h"
#include "core/station.h"
#include "nc/preflight.h"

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

    constexpr int kLines = 10000;
    std::string program;
    int lines = 0;
    for (size_t at = 0; lines < kLines; ++lines) {
        const size_t end = part.find('\n', at);
        program += part.substr(at, end - at) + "\n";
        at = end == std::string::npos || end + 1 >= part.size() ? 0 : end + 1;
    }

    quorlan::SimClock clock;
    quorlan::ScriptedOperator ui;
    quorlan::NoCard card;
    quorlan::Station st(clock, ui, card, ".");
    st.servo.demoMode = true;

    const int runs = 20;
    double bestCpu = 1e300, bestWall = 1e300;
    size_t findings = 0;
    for (int i = 0; i < runs; ++i) {
        const std::clock_t c0 = std::clock();
        const auto t0 = std::chrono::steady_clock::now();
        findings = quorlan::preflightProgram(st, program).size();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        bestCpu = std::min(bestCpu, cpu);
        bestWall = std::min(bestWall, wall);
    }
    std::printf("pre-flight pass over %d lines (%zu bytes), %zu findings\n", lines,
                program.size(), findings);
    std::printf("best of %d: %.2f ms of processor time, %.2f ms elapsed\n", runs, bestCpu * 1e3,
                bestWall * 1e3);
    std::printf("lines a second: %.0f (processor), %.0f (elapsed); goal: over 1000000\n",
                lines / bestCpu, lines / bestWall);
    return 0;
}
