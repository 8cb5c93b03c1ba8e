/*
 * Keeps the station's phase. enterPhase records and redraws every request, even a repeat, but
 * tells the listeners only of real changes. PhaseScope saves both the phase and the beneath phase,
 * and restores them at its end.
 */
#include "core/phase.h"

#include "core/station.h"

namespace quorlan {

Phase currentPhase(const Station& st) { return st.phase.now; }

void enterPhase(Station& st, Phase phase)
{
    const Phase from = st.phase.now;
    if (from == Phase::Closing)
        return;
    st.phase.now = phase;
    st.ui.showPhase(phase);
    // A repeated phase is drawn again, but no listener hears of it.
    if (from == phase)
        return;
    // A listener may add another: walk by index.
    for (size_t i = 0; i < st.phase.listeners.size(); ++i)
        st.phase.listeners[i](from, phase);
}

bool runPaused(Phase phase)
{
    switch (phase) {
    case Phase::Stepping:
    case Phase::Paused:
    case Phase::ToClearance:
    case Phase::AtClearance:
    case Phase::Returning: return true;
    default: return false;
    }
}

bool closing(const Station& st) { return st.phase.now == Phase::Closing; }

PhaseScope::PhaseScope(Station& st, Phase phase)
    : st_(st), before_(st.phase.now), beneathBefore_(st.phase.beneath)
{
    st_.phase.beneath = before_;
    enterPhase(st_, phase);
}

PhaseScope::~PhaseScope()
{
    // If Closing was entered inside the scope, the station stays in it, because enterPhase refuses
    // to leave it.
    enterPhase(st_, before_);
    st_.phase.beneath = beneathBefore_;
}

} // namespace quorlan
