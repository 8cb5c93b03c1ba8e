#pragma once

#include "core/operations.h"

#include <functional>

namespace quorlan {

struct Station;

// Whether an operation of this kind may start now: one at a time, by what is on the stack and the
// station's phase. Nothing starts once the station closes nor from a display pass; no run, preview, program load or
// editor inside a run or a preview; no jog on top of a jog (an arrow key's auto-repeat).
bool runnerAdmits(const Station& st, Operation what);

// Esc: the innermost jog, home/zero/goto or service test on the stack is stopped through its
// token (a home or goto move smoothly, at once). False when none runs: Esc does nothing then.
bool escPress(Station& st);
// Pause: the run on the stack pauses after its current motion.
void pausePress(Station& st);
// Quit: with `endsPausedRun` (the button's press in a run standing paused) the run is ended after
// the operator's yes; otherwise the station closes (closeStation).
void quitPress(Station& st, bool endsPausedRun);

// Whether the window closing now lands on top of an operation (or of a wait letting events in),
// so that the operation must be stopped and the shutdown run from here.
bool closeLandsOnOperation(const Station& st);

// What every close on top of an operation does first: the run's log line and journal ended as
// the operator's, every operation on the stack stopped, the axes and the spindle stopped at once
// as Halt stops them, demo mode back to the card's own.
void stopForClose(Station& st);

// The main window closed on top of an operation: the station closes, every operation on the
// stack is stopped, the axes and the spindle stop at once as Halt stops them and demo mode goes
// back to the card's own. The operations then return through their own ends, telling nothing;
// when the last has returned the shutdown runs (outputs off, card closed) and `endProcess` is
// called. True when that is left to the operations' return; false when only window events of a
// wait outside any operation were on the stack, and the shutdown and `endProcess` ran at once:
// the caller must not return into that wait.
bool closeOnTopOfOperation(Station& st, std::function<void()> endProcess);

} // namespace quorlan
