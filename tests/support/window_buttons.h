#pragma once

#include "app/phase_view.h"
#include "core/scripted_operator.h"

namespace quorlan::test {

// The program buttons drawn from the window's own table, as the main window draws a phase.
inline void drawAsTheWindow(ScriptedOperator& ui, Phase phase)
{
    const PhaseView& view = phaseView(phase);
    for (int b = 1; b <= 5; ++b) {
        const ButtonView& v = view[static_cast<size_t>(b - 1)];
        ScriptedOperator::Button& button = ui.buttons[b];
        if (v.caption)
            button.caption = v.caption;
        if (v.lit != Lit::Kept)
            button.enabled = v.lit == Lit::On;
    }
}

} // namespace quorlan::test
