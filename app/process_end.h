#pragma once

#include <functional>

namespace quorlan {

struct Station;

// SIGTERM, SIGINT and SIGHUP (a logout, a system shutdown, Ctrl+C, a closed terminal) end the
// station as its close box does on top of an operation: the axes and the spindle stopped at once,
// every output off, the card closed, the process ended. The handler only writes the signal down;
// the station acts on it from its event loop, also from a modal dialog's.
void endOnSignals(Station& st);

// What the station does with a signal read from its event loop: the close on top of whatever
// runs (closeOnTopOfOperation); once the operations have returned through their own ends, the
// shutdown runs and `leave` is called with the exit code, 128 + the signal, to end the event
// loop. With nothing running both happen at once.
void closeOnSignal(Station& st, int signal, const std::function<void(int code)>& leave);

// Whatever else ends the process while it still runs code (exit() after the display was lost,
// which Qt calls itself; an exception nobody catches) switches the machine off on its way out,
// without a word to the operator. Call it again once the card is open, so that the switch-off
// comes before the card library's own state is gone; stop watching (nullptr) before the station
// is destroyed.
void switchOffAtExit(Station* st);

// Start-up (startStation) with both watches on: from before the card is opened, and the exit's
// again once it is.
void startStationWatched(Station& st);

} // namespace quorlan
