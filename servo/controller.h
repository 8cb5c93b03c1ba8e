#pragma once

namespace quorlan {

struct Station;

// Brake on, outputs off, each present chip reset (or re-initialised after a fault) and loaded
// with its gains and stop error, the spindle chip in velocity mode, servo power on, brake off.
void initializeController(Station& st);
// At shutdown and after fatal errors: the setup and password windows closed, brake engaged,
// every control output off (in demo mode only while the card is open).
void stopMachine(Station& st);

} // namespace quorlan
