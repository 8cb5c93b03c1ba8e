#pragma once

namespace quorlan {

struct Station;

// Set&up, or Configure Defaults with no program loaded: the password when one is set, then the
// setup dialog unless the password was refused or, with a program loaded, LOCK OUT CONFIG ON
// EXECUTE is on; after the dialog of a loaded program its settings are loaded again, Paused while
// a run is paused (the start button reads "&Resume"), Full otherwise. A refusal shows nothing and
// stops nothing.
void openSetup(Station& st);

} // namespace quorlan
