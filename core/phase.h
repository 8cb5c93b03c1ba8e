#pragma once

#include <functional>
#include <vector>

namespace quorlan {

struct Station;

// What the station is doing, as its program buttons see it. A press is dispatched by the phase
// (station/phase_machine.h), and the window draws each phase from a table of its own. A new
// phase is a row here, a row of presses and a row of the window's table.
enum class Phase : int {
    NoProgram,   // no program loaded: the defaults' setup and Quit
    Idle,        // a program loaded, nothing on the stack
    Executing,   // the run executes its lines; 1 Step pauses after the line
    Resumed,     // executing again after a pause; 1 Step is off
    Stepping,    // one line let through a pause
    Paused,      // paused between two lines where the tool stopped
    ToClearance, // a paused run moving out to the clearance position
    AtClearance, // paused at the clearance position: the machine is the operator's
    Returning,   // back from the clearance position to the point of the pause
    Halting,     // Halt: the motions and the spindle being stopped
    Halted,      // stopped by Halt, the run not yet ended
    RunEnded,    // the run has ended and tells how
    Previewing,  // preview mode
    ServiceTest, // a service test runs
    Closing,     // the main window was closed: nothing leaves this phase
};
inline constexpr int kPhaseCount = static_cast<int>(Phase::Closing) + 1;

// The station's phase and who hears of its changes.
struct PhaseState {
    Phase now = Phase::Idle;
    // The phase a PhaseScope was entered on top of.
    Phase beneath = Phase::Idle;
    // Told of every change, after the window has drawn the new phase.
    std::vector<std::function<void(Phase from, Phase to)>> listeners;
};

Phase currentPhase(const Station& st);
// The one way into a phase: recorded, drawn by the window (Operator::showPhase) and told to the
// listeners when it changed. Nothing leaves Closing.
void enterPhase(Station& st, Phase phase);

// A run paused (stepping through, paused, at or on the way to and from the clearance position).
bool runPaused(Phase phase);
// The station is closing: nothing new is admitted, and an operation started anyway starts stopped.
bool closing(const Station& st);

// An operation that shows a phase of its own while it lasts (preview mode, a service test):
// the phase before it is the phase beneath meanwhile, and is entered again at its end.
class PhaseScope {
public:
    PhaseScope(Station& st, Phase phase);
    ~PhaseScope();
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;

private:
    Station& st_;
    Phase before_;
    Phase beneathBefore_;
};

} // namespace quorlan
