#pragma once

namespace quorlan {

struct Station;

// Start-up up to the main window: settings read, card opened (or demo mode), settings read
// again, controller initialised behind the splash window.
void startStation(Station& st);
// Shutdown: outputs off and brake on, card closed (reported when the close fails).
void shutdownStation(Station& st);
// The last switch-off on the process's way out, with no word to the operator (the display may be
// gone): every present axis and the spindle stopped at once, brake on, every output off, the card
// closed. Nothing when the card is not open.
void switchOffQuietly(Station& st);

} // namespace quorlan
