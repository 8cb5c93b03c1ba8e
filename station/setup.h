#pragma once

#include <functional>
#include <string>

namespace quorlan {

struct Station;
struct SetupForm;
struct DiagnosticsState;

// Set&up, or Configure Defaults with no program loaded: the password when one is set, then the
// setup dialog unless the password was refused or, with a program loaded, LOCK OUT CONFIG ON
// EXECUTE is on; after the dialog of a loaded program its settings are loaded again, Paused while
// a run is paused, Full otherwise. A refusal shows nothing and
// stops nothing.
void openSetup(Station& st);

// The setup dialog being shown, once per showing: the interval timer programmed for the tick
// check, the rows read, the control boxes set from controlImage.
void beginSetupDialog(Station& st, SetupForm& form, DiagnosticsState& diag);

// Save Changes: the rows written to the settings file, then the run settings loaded (Paused) and
// the cut, plunge and jog speed bars shown. When nothing could be saved the operator is told why
// and the dialog stays open (rowNotANumber names the row at fault, if one is). True when the
// dialog may close.
[[nodiscard]] bool saveSetup(Station& st, const SetupForm& form);

// The Tool Setup window's caption: "Tool Setup - [program]" or "Tool Setup - Defaults".
std::string toolSetupCaption(const Station& st);
// The jog panel's Tool button: the Tool Setup window.
void openToolSetup(Station& st);
// Save Tool Offset with tool 1 to 8 chosen (0: none): the present X and Z positions relative to
// the program origin become that tool's offsets in the current settings file; `showSaved` then
// shows "SAVED", and after half a second the run settings are loaded again (Paused while a run
// is paused, else Full). Without a tool, or when the file cannot be written, the operator is told
// why and nothing is saved. True when the window may close.
[[nodiscard]] bool saveToolOffset(Station& st, int tool, const std::function<void()>& showSaved);

} // namespace quorlan
