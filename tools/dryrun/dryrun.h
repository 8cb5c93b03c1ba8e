#pragma once

#include "core/cycle_state.h"
#include "core/run_state.h"
#include "nc/preflight.h"
#include "nc/restart.h"
#include "nc/run_control.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorlan {

struct Station;

// Where the machine stands before a run, in the station's own terms: by axis X, Y, Z the chip's
// position, where its home switch opens (an axis homed since its chip was last reset) and the
// origin offset, all in machine units.
struct MachineStand {
    std::array<double, 3> position{};
    std::array<std::optional<double>, 3> switchAt{};
    std::array<double, 3> originOffset{};
};

// A dry run: a program run through the station's own interpreter on the simulated lathe, in
// simulated time, with the settings files of a program folder (or the factory settings), every
// question answered with its cancelling choice. It writes no file where it reads: the station's
// settings code runs on copies in a private scratch folder, removed at the end.
struct DryRunOptions {
    std::filesystem::path program;
    // Holds CONTROL.DAT and default.cfg; empty: the factory settings, as the station's factory
    // writers make them.
    std::filesystem::path settingsFolder;
    // Where default.cfg is read when it is not beside CONTROL.DAT: an installed station keeps it
    // in its settings folder. Empty: settingsFolder.
    std::filesystem::path defaultsFolder;
    // Simulated time one register access takes. Longer than a real PCI access makes the servo
    // layer's polling loops cover machine time with fewer polls; the figures of a run hardly move
    // because waits, not register traffic, make up its time.
    double registerAccessTime = 1e-6;
    // Machine time after which the run is stopped as Halt stops it (axes stopped at once, the
    // run ended as aborted), so that no program can keep a dry run going for ever.
    double timeLimitSeconds = 24 * 3600.0;
    // Set from another thread to give the run up (stopped as at the time limit): a newer
    // program or settings supersede it.
    const std::atomic<bool>* cancel = nullptr;
    // Above 1: the run starts at this line of the file, with the state the lines before it
    // leave and the approach to its start.
    int fromLine = 1;
    // Where the run starts from; none: the simulated lathe as it is switched on, never homed. An
    // axis that was never homed is taken to have moved its chip's distance from where the
    // simulated lathe is switched on.
    std::optional<MachineStand> machine;
};

struct DryRunResult {
    RunOutcome outcome = RunOutcome::NotStarted;
    bool timedOut = false;   // stopped at the time limit
    bool factorySettings = false;
    // The program's settings file the run settings came from; empty: the defaults file (the
    // program has none, and none is made).
    std::filesystem::path runSettingsFile;
    // What the pre-flight pass found before the run; the Start message it brings is answered OK,
    // so that the run goes on as the operator's OK lets it.
    std::vector<PreflightFinding> preflight;
    std::vector<MotionRecord> motions;
    // The end of each pass of a threading or roughing cycle, after the motions made so far.
    struct PassEnd {
        size_t afterMotions = 0;
        int pass = 0, of = 0, line = 0;
    };
    std::vector<PassEnd> passEnds;
    std::vector<std::string> messages; // every message box shown, in order
    double runTimeSeconds = 0;         // simulated time of runProgram
    // The program's stops (M00, M01, a tool change with Pause Mode on): each is resumed at once,
    // as if the operator pressed Resume, and counted; their length is the operator's.
    int stops = 0;
    std::vector<LineTime> lines;       // when each line reached began, from the start of the run
    bool cancelled = false;
    // Extents of the commanded path in program coordinates, arcs by their swept circle.
    double xMin = 0, xMax = 0, zMin = 0, zMax = 0;
    bool anyMotion = false;
    // With a start line: the state and the approach as the station shows them before the run.
    std::optional<RestartPlan> restart;
    std::vector<std::string> restartText; // the same, as the operator reads it
    // Where the machine stood when the run ended (machine units).
    std::array<double, 3> machineEnd{};
};

DryRunResult dryRun(const DryRunOptions& options);

// Where the station's machine stands now (its chips read).
MachineStand machineStandOf(Station& st);

// The run's cycle time as the station shows it: its time, its stops and its lines.
CycleEstimate cycleEstimateOf(const DryRunResult& result);

// The program's own settings file: its path without extension plus ".CFG".
std::filesystem::path programSettingsFileOf(const std::filesystem::path& program);

// The pre-flight findings (nothing for a clean program), one line per motion, then the summary.
std::string dryRunText(const DryRunResult& result);
// {"preflight": [...]}, one JSON object per line per motion and {"pass": n, "of": m, "line": L}
// after each pass of a cycle, then {"summary": {...}}; with a start line, {"restart": {...}}
// comes first.
std::string dryRunJson(const DryRunResult& result);

// The tool's exit status: 0 the run completed, 1 it would abort or the read-through found a thread
// that cannot be cut, 3 it was stopped at the time limit.
int dryRunExitStatus(const DryRunResult& result);

} // namespace quorlan
