#pragma once

namespace quorlan {

struct Station;

// The hidden service-test keys (Ctrl+Shift+Alt+F6 and F7) start the service tests.
void connectServiceTests(Station& st);

// Start-up up to the main window: settings read, card opened (or demo mode), settings read
// again, controller initialised behind the splash window.
void startStation(Station& st);
// Shutdown: outputs off and brake on, card closed (reported when the close fails).
void shutdownStation(Station& st);

} // namespace quorlan
