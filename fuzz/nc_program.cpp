// Program text through the block reader, the interpreter, path motion and the servo layer, run
// by runProgram on the simulated lathe in simulated time, as the dry run runs it.
//
// The run is stopped as Halt stops it after kMachineTimeLimit of machine time; a run that still
// goes on long after that stop is a fault (a loop that ignores the stop). A loop that never ends
// shows as a hang.
#include "config/settings.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "fuzz/scratch.h"
#include "fuzz/targets.h"
#include "nc/program_display.h"
#include "nc/run_control.h"
#include "servo/motion.h"
#include "sim/sim_card.h"
#include "sim/sim_library.h"
#include "station/startup.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quorlan::fuzz {

namespace {

constexpr double kMachineTimeLimit = 8;   // s of machine time for one program
constexpr double kAfterStopLimit = 30;    // s more for what a stop still lets finish
// Register accesses cost more machine time than on a PCI bus, so that the polling loops cover
// machine time with fewer polls; the motions are the same.
constexpr double kRegisterAccessTime = 5e-5;

// The factory settings, without homing before and after a run (it would only make every input
// slower), written once for the process.
const Scratch& settingsFolder()
{
    static const Scratch folder("quorlan-fuzz-nc");
    static const bool written = [] {
        SimClock clock;
        ScriptedOperator ui;
        sim::SimCard card(clock);
        sim::SimCardLibrary library(card, &clock);
        Station st(clock, ui, library, folder.path());
        bool ok = writeDefaultMachineFile(st) && writeDefaultDefaultsFile(st, "0");
        auto lines = *readLines(defaultsFilePath(st));
        for (auto& line : lines) {
            if (line.rfind("Home Before Run=", 0) == 0 || line.rfind("Home After Run=", 0) == 0)
                line = line.substr(0, line.find('=') + 1) + "N";
        }
        ok = ok && writeLinesSafely(st, defaultsFilePath(st), lines);
        if (!ok)
            std::abort();
        return true;
    }();
    (void)written;
    return folder;
}

} // namespace

int ncProgram(const uint8_t* data, size_t size)
{
    const Scratch& folder = settingsFolder();
    const std::filesystem::path program = folder.path() / "P.NC";
    writeBytes(program, data, size);

    SimClock clock;
    ScriptedOperator ui;
    sim::SimCard card(clock);
    sim::SimCardLibrary library(card, &clock, kRegisterAccessTime);
    Station st(clock, ui, library, folder.path());
    startStation(st);
    st.settings.programName = "P.NC";
    applyProgramSettings(st, LoadMode::Full);

    const double start = clock.peek();
    bool halted = false;
    ui.onEvents = [&] {
        if (halted || clock.peek() - start <= kMachineTimeLimit)
            return;
        halted = true;
        operationStop(st).request();
        stopTravelAxes(st);
    };
    runProgram(st, program);
    const double took = clock.peek() - start;
    if (took > kMachineTimeLimit + kAfterStopLimit) {
        std::fprintf(stderr, "the run went on for %.1f s of machine time, %.0f s after its stop\n",
                     took, took - kMachineTimeLimit);
        std::abort();
    }
    return 0;
}

} // namespace quorlan::fuzz
