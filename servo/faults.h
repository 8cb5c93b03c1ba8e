#pragma once

#include <string>

namespace quorlan {

struct Station;

// A number as the station's messages write it: one leading space, or the minus sign.
std::string signedText(int n);

// How ensureControllerEnabled left the controller. A command goes on only when it was enabled
// without a question: after a re-enable the operator gives the command again.
enum class [[nodiscard]] ControllerCheck {
    Enabled,         // enabled without asking, or demo mode
    ReEnabled,       // disabled; enabled again after the operator's Yes
    LeftDisabled,    // disabled; the operator said No
};
// Asks to enable a disabled controller until it is enabled or the operator says No.
ControllerCheck ensureControllerEnabled(Station& st);
// A chip fault: brake on, outputs off, the operator told, then a re-enable (positions kept) or
// the run stopped. Pauses the run either way.
void reportAxisError(Station& st, int axis, int status);
// A chip that stopped answering: brake on, outputs off, the run stopped, the operator told which
// axis; the chip's waits end at once from now on, until it is reset or re-initialised.
void reportChipSilent(Station& st, int chip);
// The card stopped answering (an access failed): every chip counts as not answering, so that no
// wait holds on it, the run stopped, brake and outputs switched off as far as the card still
// takes it, and the operator told why. Once; demo mode does not come on.
void reportCardLost(Station& st);

} // namespace quorlan
