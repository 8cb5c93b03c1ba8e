/*
 * Holds the station's phase table: each row ties a phase and a button number from 1 to 5 to the
 * press that button means in that phase and the phase it leads to. phaseRow finds the row for a
 * phase and button, and phaseTable hands out every row in order. runStandsPaused tells whether a
 * run is actually standing paused, as distinct from merely having a pause requested.
 */
#include "station/phase_machine.h"

#include "core/station.h"

#include <array>

namespace quorlan {

namespace {

using P = Phase;
using B = Press;

// A phase and button pair with no row here makes phaseRow answer nothing. For example, Executing
// has rows only for buttons 1, 2 and 5, so button 3 finds none.
constexpr std::array kRows{
    PhaseRow{P::NoProgram, 1, B::OpenSetup, P::NoProgram},
    PhaseRow{P::NoProgram, 5, B::Close, P::Closing},

    PhaseRow{P::Idle, 1, B::OpenSetup, P::Idle},
    PhaseRow{P::Idle, 2, B::Edit, P::Idle},
    PhaseRow{P::Idle, 3, B::Start, P::Executing},
    PhaseRow{P::Idle, 4, B::Preview, P::Previewing},
    PhaseRow{P::Idle, 5, B::Close, P::Closing},

    // While lines execute a step means "pause after this line".
    PhaseRow{P::Executing, 1, B::RequestPause, P::Paused},
    PhaseRow{P::Executing, 2, B::RequestPause, P::Paused},
    PhaseRow{P::Executing, 5, B::Halt, P::Halted},
    PhaseRow{P::Resumed, 1, B::RequestPause, P::Paused},
    PhaseRow{P::Resumed, 5, B::Halt, P::Halted},
    PhaseRow{P::Stepping, 1, B::RequestPause, P::Paused},
    PhaseRow{P::Stepping, 5, B::Halt, P::Halted},

    PhaseRow{P::Paused, 2, B::Step, P::Stepping},
    PhaseRow{P::Paused, 3, B::Resume, P::Resumed},
    PhaseRow{P::Paused, 4, B::Return, P::AtClearance},
    PhaseRow{P::Paused, 5, B::QuitRun, P::Idle},
    PhaseRow{P::ToClearance, 4, B::Return, P::ToClearance},
    PhaseRow{P::ToClearance, 5, B::QuitRun, P::Idle},
    PhaseRow{P::AtClearance, 1, B::OpenSetup, P::AtClearance},
    PhaseRow{P::AtClearance, 3, B::Resume, P::Paused},
    PhaseRow{P::AtClearance, 4, B::Reset, P::Idle},
    PhaseRow{P::AtClearance, 5, B::QuitRun, P::Idle},
    PhaseRow{P::Returning, 5, B::QuitRun, P::Idle},

    PhaseRow{P::Halted, 5, B::Close, P::Closing},
    PhaseRow{P::RunEnded, 5, B::Close, P::Closing},

    PhaseRow{P::Previewing, 2, B::PreviewStep, P::Previewing},
    PhaseRow{P::Previewing, 3, B::PreviewRedraw, P::Previewing},
    PhaseRow{P::Previewing, 5, B::PreviewClose, P::Idle},

    // A service test keeps Start and Preview (or Resume and Reset) out; the rest is as before it.
    PhaseRow{P::ServiceTest, 1, B::Beneath, P::ServiceTest},
    PhaseRow{P::ServiceTest, 2, B::Beneath, P::ServiceTest},
    PhaseRow{P::ServiceTest, 5, B::Beneath, P::ServiceTest},
};

} // namespace

std::span<const PhaseRow> phaseTable() { return kRows; }

std::optional<PhaseRow> phaseRow(Phase phase, int button)
{
    // The scan is linear and the first matching row wins, so each phase and button pair should
    // appear only once.
    for (const PhaseRow& r : kRows)
        if (r.phase == phase && r.button == button)
            return r;
    return std::nullopt;
}

bool runStandsPaused(const Station& st)
{
    const Phase phase = currentPhase(st);
    // Without a run the answer is false. A run at the clearance position stands paused whatever
    // the phase; otherwise the phase must be a paused one other than Stepping.
    return st.run.running && (st.run.atClearance || (runPaused(phase) && phase != Phase::Stepping));
}

} // namespace quorlan
