#pragma once

#include "core/run_state.h"
#include "nc/run_control.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quorlan {

// A dry run: a program run through the station's own interpreter on the simulated lathe, in
// simulated time, with the settings files of a program folder, every question answered with its
// cancelling choice.
struct DryRunOptions {
    std::filesystem::path program;
    std::filesystem::path settingsFolder; // holds CONTROL.DAT and default.cfg
    // Simulated time one register access takes. Longer than a real PCI access makes the servo
    // layer's polling loops cover machine time with fewer polls; the figures of a run hardly move
    // because waits, not register traffic, make up its time.
    double registerAccessTime = 1e-6;
};

struct DryRunResult {
    RunOutcome outcome = RunOutcome::NotStarted;
    std::vector<MotionRecord> motions;
    std::vector<std::string> messages; // every message box shown, in order
    double runTimeSeconds = 0;         // simulated time of runProgram
    // Extents of the commanded path in program coordinates, arcs by their swept circle.
    double xMin = 0, xMax = 0, zMin = 0, zMax = 0;
    bool anyMotion = false;
};

DryRunResult dryRun(const DryRunOptions& options);

// One line per motion, then the summary.
std::string dryRunText(const DryRunResult& result);
// One JSON object per line per motion, then {"summary": {...}}.
std::string dryRunJson(const DryRunResult& result);

} // namespace quorlan
