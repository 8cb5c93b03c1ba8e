// The phase machine as one table: every (phase, button) that does something, what it means, the
// phase it leads to and the caption the window shows on it; and the table and the window's own
// table agreeing on which buttons are off.
#include "app/phase_view.h"
#include "station/phase_machine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace quorlan::test {
namespace {

const char* name(Phase p)
{
    static const char* const names[] = {"NoProgram",   "Idle",        "Executing", "Resumed",
                                        "Stepping",    "Paused",      "ToClearance", "AtClearance",
                                        "Returning",   "Halting",     "Halted",    "RunEnded",
                                        "Previewing",  "ServiceTest", "Closing"};
    static_assert(std::size(names) == kPhaseCount);
    return names[static_cast<int>(p)];
}

TEST(PhaseMachine, EachPressOfEachPhaseLeadsWhereTheTableSays)
{
    using P = Phase;
    using B = Press;
    struct Case {
        Phase phase;
        int button;
        const char* caption; // as the window shows it; nullptr: the one the phase before left
        Press press;
        Phase next;
    };
    const Case cases[] = {
        {P::NoProgram, 1, "&Configure Defaults", B::OpenSetup, P::NoProgram},
        {P::NoProgram, 5, "&Quit", B::Close, P::Closing},
        {P::Idle, 1, "Set&up", B::OpenSetup, P::Idle},
        {P::Idle, 2, "&Edit", B::Edit, P::Idle},
        {P::Idle, 3, "&Start", B::Start, P::Executing},
        {P::Idle, 4, "Pre&view", B::Preview, P::Previewing},
        {P::Idle, 5, "&Quit", B::Close, P::Closing},
        {P::Executing, 1, "&Pause", B::RequestPause, P::Paused},
        {P::Executing, 2, "&1 Step", B::RequestPause, P::Paused},
        {P::Executing, 5, "&Halt", B::Halt, P::Halted},
        {P::Resumed, 1, "&Pause", B::RequestPause, P::Paused},
        {P::Resumed, 5, "&Halt", B::Halt, P::Halted},
        {P::Stepping, 1, "&Pause", B::RequestPause, P::Paused},
        {P::Stepping, 5, "&Halt", B::Halt, P::Halted},
        {P::Paused, 2, "&1 Step", B::Step, P::Stepping},
        {P::Paused, 3, "&Resume", B::Resume, P::Resumed},
        {P::Paused, 4, "Retur&n", B::Return, P::AtClearance},
        {P::Paused, 5, "&Quit", B::QuitRun, P::Idle},
        {P::ToClearance, 4, "Retur&n", B::Return, P::ToClearance},
        {P::ToClearance, 5, "&Quit", B::QuitRun, P::Idle},
        {P::AtClearance, 1, "Set&up", B::OpenSetup, P::AtClearance},
        {P::AtClearance, 3, "&Resume", B::Resume, P::Paused},
        {P::AtClearance, 4, "Rese&t", B::Reset, P::Idle},
        {P::AtClearance, 5, "&Quit", B::QuitRun, P::Idle},
        {P::Returning, 5, "&Quit", B::QuitRun, P::Idle},
        {P::Halted, 5, "&Quit", B::Close, P::Closing},
        {P::RunEnded, 5, "&Quit", B::Close, P::Closing},
        {P::Previewing, 2, "&Step", B::PreviewStep, P::Previewing},
        {P::Previewing, 3, "Redraw", B::PreviewRedraw, P::Previewing},
        {P::Previewing, 5, "Close Preview", B::PreviewClose, P::Idle},
        {P::ServiceTest, 1, nullptr, B::Beneath, P::ServiceTest},
        {P::ServiceTest, 2, nullptr, B::Beneath, P::ServiceTest},
        {P::ServiceTest, 5, nullptr, B::Beneath, P::ServiceTest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.phase)) + " button " + std::to_string(c.button));
        const auto row = phaseRow(c.phase, c.button);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->press, c.press);
        EXPECT_EQ(row->next, c.next);
        const ButtonView& shown = phaseView(c.phase)[static_cast<size_t>(c.button - 1)];
        EXPECT_EQ(shown.caption ? std::string(shown.caption) : "", c.caption ? c.caption : "");
    }
    // No row the cases above leave out.
    EXPECT_EQ(phaseTable().size(), std::size(cases));
}

TEST(PhaseMachine, TheWindowShowsOnExactlyTheButtonsWithARow)
{
    // On without a row: presses that can change nothing there (the run is still on the stack;
    // at its end a modal box is up).
    const std::set<std::pair<Phase, int>> inert{{Phase::RunEnded, 3}, {Phase::Halted, 4}};
    for (int p = 0; p < kPhaseCount; ++p) {
        const Phase phase = static_cast<Phase>(p);
        for (int b = 1; b <= 5; ++b) {
            SCOPED_TRACE(std::string(name(phase)) + " button " + std::to_string(b));
            const Lit lit = phaseView(phase)[static_cast<size_t>(b - 1)].lit;
            const bool row = phaseRow(phase, b).has_value();
            if (lit == Lit::Off) {
                EXPECT_FALSE(row);
            }
            if (lit == Lit::On) {
                EXPECT_NE(row, inert.count({phase, b}) == 1);
            }
        }
    }
}

} // namespace
} // namespace quorlan::test
