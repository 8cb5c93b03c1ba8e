// What the run journal costs a run: 50,000 short blocks on the simulated card run with and
// without run.journal, the rounds taken in turn, each timed on the monotonic clock (which also
// paces the journal's writes, as on the machine).

#include "config/settings.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "core/temp_folder.h"
#include "files/file_chooser.h"
#include "nc/run_control.h"
#include "sim/sim_card.h"
#include "sim/sim_library.h"
#include "station/run_journal.h"
#include "station/run_log.h"
#include "station/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

using namespace quorlan;

constexpr int kBlocks = 50000;
constexpr int kRounds = 15;

struct Round {
    double seconds = 0;
    int writes = 0;
    bool completed = false;
};

Round runOnce(const std::filesystem::path& folder, const std::filesystem::path& program, bool journal)
{
    SimClock clock;
    ScriptedOperator ui;
    sim::SimCard card(clock);
    sim::SimCardLibrary library(card, &clock, 1e-6);
    library.skipRepeatedPolls(true);
    Station st(clock, ui, library, folder);
    startStation(st);
    chooseProgram(st, program.string(), program.filename().string());
    if (!openChosenProgram(st))
        return {};
    st.settings.homeBeforeRun = st.settings.homeAfterRun = false;
    Round r;
    // The program and its checksum are the run log's, worked out at every Start with or without
    // the journal: not the journal's cost.
    st.cycle.run.program = program.string();
    st.cycle.run.checksum = fileChecksum(program.string());
    st.cycle.run.firstLine = 1;
    const auto t0 = std::chrono::steady_clock::now();
    if (journal)
        beginRunJournal(st);
    const RunOutcome outcome = runProgram(st, program);
    if (journal) {
        r.writes = st.cycle.run.journal->posted() + 1;
        endRunJournal(st, outcome);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.completed = outcome == RunOutcome::Completed;
    return r;
}

} // namespace

int main()
{
    const TempFolder dir(std::filesystem::temp_directory_path(), "quorlan-journal-bench");
    SimClock clock;
    ScriptedOperator ui;
    NoCard card;
    Station writer(clock, ui, card, dir.path());
    if (!writeDefaultMachineFile(writer) || !writeDefaultDefaultsFile(writer, "0"))
        return 1;
    const auto program = dir.path() / "SHORT.NC";
    {
        std::ofstream out(program);
        out << "G90 G01 F60\n";
        for (int i = 1; i < kBlocks; ++i)
            out << "X" << (i % 2 ? "-0.1010" : "-0.1000") << " Z-0.1000\n";
    }
    std::vector<double> with, without;
    int writes = 0;
    bool completed = true;
    for (int round = 0; round < kRounds; ++round)
        for (const bool journal : {false, true}) {
            const Round r = runOnce(dir.path(), program, journal);
            completed = completed && r.completed;
            (journal ? with : without).push_back(r.seconds);
            if (journal)
                writes = r.writes;
        }
    // The journal's own work on the run's thread, alone: the hook of 50,000 lines (its clock read
    // on every line, a journal handed to the writer every quarter second), in a loop as fast as
    // it goes, so that the writer thread gets many more journals than in a run.
    double hookSeconds = 0;
    int hookPosts = 0;
    {
        SimClock simClock;
        ScriptedOperator quiet;
        NoCard none;
        Station st(simClock, quiet, none, dir.path());
        st.cycle.run.program = program.string();
        beginRunJournal(st);
        const auto t0 = std::chrono::steady_clock::now();
        for (int line = 1; line <= kBlocks; ++line) {
            st.run.lineDone = line;
            st.run.onLineDone(line);
        }
        hookSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        hookPosts = st.cycle.run.journal->posted();
        endRunJournal(st, RunOutcome::Completed);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double bestWith = *std::min_element(with.begin(), with.end());
    const double bestWithout = *std::min_element(without.begin(), without.end());
    std::printf("%d short blocks on the simulated card, %d rounds each taken in turn, monotonic "
                "clock:\n",
                kBlocks, kRounds);
    std::printf("  without the journal: best %.3f s, median %.3f s\n", bestWithout,
                median(without));
    std::printf("  with the journal:    best %.3f s, median %.3f s (%d journals written)\n",
                bestWith, median(with), writes);
    std::printf("  difference: best %+.2f %%, median %+.2f %% (goal: under 1 %%)\n",
                100.0 * (bestWith - bestWithout) / bestWithout,
                100.0 * (median(with) - median(without)) / median(without));
    std::printf("  the journal's work on the run's thread alone: %.3f ms for %d lines (%d journals "
                "handed over), %.2f %% of the best run without it\n",
                hookSeconds * 1e3, kBlocks, hookPosts, 100.0 * hookSeconds / bestWithout);
    return completed ? 0 : 1;
}
