#pragma once

// What the main window's five program buttons show in each phase of the station: the window's
// own table, plain C++ so that the tests draw the buttons with it as the window does.

#include "core/phase.h"

#include <array>

namespace quorlan {

// A button on, off, or left as the phase before it left it.
enum class Lit { Off, On, Kept };

struct ButtonView {
    const char* caption; // with "&" before the access key; nullptr: the caption it has
    Lit lit;
};

// Buttons 1 (Command1) to 5 (Command3) at 0 to 4.
using PhaseView = std::array<ButtonView, 5>;

namespace phase_view_detail {

constexpr Lit On = Lit::On, Off = Lit::Off, Kept = Lit::Kept;
constexpr const char* kKept = nullptr;

// One row a phase, in the order of Phase.
constexpr std::array<PhaseView, kPhaseCount> kPhaseViews{{
    // NoProgram
    {{{"&Configure Defaults", On}, {"&Edit", Off}, {"&Start", Off}, {"Pre&view", Off}, {"&Quit", On}}},
    // Idle
    {{{"Set&up", On}, {"&Edit", On}, {"&Start", On}, {"Pre&view", On}, {"&Quit", On}}},
    // Executing
    {{{"&Pause", On}, {"&1 Step", On}, {"&Start", Off}, {"Retur&n", Off}, {"&Halt", On}}},
    // Resumed
    {{{"&Pause", On}, {"&1 Step", Off}, {"&Start", Off}, {"Retur&n", Off}, {"&Halt", On}}},
    // Stepping
    {{{"&Pause", On}, {"&1 Step", Off}, {"&Resume", Off}, {"Retur&n", Off}, {"&Halt", On}}},
    // Paused
    {{{"&Pause", Off}, {"&1 Step", On}, {"&Resume", On}, {"Retur&n", On}, {"&Quit", On}}},
    // ToClearance
    {{{"&Pause", Off}, {"&1 Step", Off}, {"&Resume", Off}, {"Retur&n", On}, {"&Quit", On}}},
    // AtClearance
    {{{"Set&up", On}, {"&1 Step", Off}, {"&Resume", On}, {"Rese&t", On}, {"&Quit", On}}},
    // Returning
    {{{"Set&up", Off}, {"&1 Step", Off}, {"&Resume", Off}, {"Rese&t", Off}, {"&Quit", On}}},
    // Halting
    {{{"Set&up", Off}, {"&1 Step", Off}, {"&Start", Off}, {"Pre&view", Off}, {"&Halt", Off}}},
    // Halted
    {{{"Set&up", Off}, {"&1 Step", Off}, {"&Start", Off}, {"Pre&view", On}, {"&Quit", On}}},
    // RunEnded: the run's end is told over the buttons its last phase left
    {{{"Set&up", Kept}, {kKept, Off}, {"&Start", On}, {kKept, Kept}, {"&Quit", Kept}}},
    // Previewing
    {{{kKept, Off}, {"&Step", On}, {"Redraw", On}, {kKept, Off}, {"Close Preview", On}}},
    // ServiceTest: Start and Preview (or Resume and Reset) out, the rest as before
    {{{kKept, Kept}, {kKept, Kept}, {kKept, Off}, {kKept, Off}, {kKept, Kept}}},
    // Closing
    {{{kKept, Kept}, {kKept, Kept}, {kKept, Kept}, {kKept, Kept}, {kKept, Kept}}},
}};

} // namespace phase_view_detail

constexpr const PhaseView& phaseView(Phase phase)
{
    return phase_view_detail::kPhaseViews[static_cast<size_t>(phase)];
}

} // namespace quorlan
