#pragma once

#include "core/stop_token.h"

#include <deque>
#include <functional>

namespace quorlan {

struct Station;

// What the station is doing on the stack of the window's event handler: one operation at a time,
// with the ones the operator may start on top of a paused run (a jog, home/zero/goto, the setup,
// a service test) nested inside it.
enum class Operation : int {
    None,           // nothing runs: the token of the last operation stays readable
    Run,            // a program run, its pauses included
    Preview,        // preview mode
    Jog,            // a jog button, an arrow key
    HomeZeroGoto,   // Home, Zero, Goto, and the homing of Ctrl+Home
    ServiceTest,    // the spindle following-error test, the timed run test
    Setup,          // the setup dialog
    Editor,         // the program editor
    FirstRunSearch, // the first-run window's search for programs
    Spindle,        // a spindle button's speed change and its run-up
    Load,           // a program load
    Halt,           // Halt's own stopping waits
};

// The operations on the stack, innermost last, each with its stop token. The first entry stays
// when its operation ends, so what stopped it can be read after; the next operation started with
// nothing on the stack replaces it.
struct OperationState {
    struct Entry {
        Operation what = Operation::None;
        StopToken stop;
    };
    std::deque<Entry> stack{Entry{}}; // a deque: a wait may hold its token while others nest
    int depth = 0;                    // operations on the stack (entries in use)
    int eventDepth = 0;               // letEventsIn and letDisplayRun calls on the stack
    int displayDepth = 0;             // letDisplayRun calls on the stack
    // Called once when the last operation has ended after the window was closed on top of it.
    std::function<void()> afterClose;
};

// The token of the innermost operation (of the last one when none runs). A wait reads it:
//   if (operationStop(st).requested()) return false;
StopToken& operationStop(Station& st);
const StopToken& operationStop(const Station& st);
// Every operation on the stack stopped: a fault, the station closing.
void stopEveryOperation(Station& st);
// The innermost operation, Operation::None when nothing runs.
Operation currentOperation(const Station& st);
// Whether an operation of this kind is on the stack.
bool operationOnStack(const Station& st, Operation what);
// Anything on the stack: an operation, or window events let in by one.
bool insideOperation(const Station& st);

// The one place below the window that lets window events run: every wait and pause loop asks
// here, so what a press may do while an operation runs is decided where the presses are
// admitted (station/operation_runner.h).
void letEventsIn(Station& st);
// The display alone runs (timers, socket notifiers, painting) for a plain sleep of an operation;
// presses wait for the next letEventsIn. Nothing is admitted to start from inside it.
void letDisplayRun(Station& st);
// Whether a display pass is on the stack: what runs now is a timer or a notifier, not a press.
bool displayPassOnStack(const Station& st);

// One operation on the stack for its lifetime, with a fresh stop token. On top of nothing it
// replaces the token of the last operation; on top of another it nests and leaves the outer token
// as it was. An operation started while the station closes starts stopped.
class OperationScope {
public:
    OperationScope(Station& st, Operation what);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    Station& st_;
    bool nested_;
};

} // namespace quorlan
