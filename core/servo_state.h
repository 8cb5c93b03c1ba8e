#pragma once

#include <array>

namespace quorlan {

// Process-wide state of the servo layer.
struct ServoState {
    bool demoMode = false;           // no card in use: motion and output operations return early
    bool cardOpenFailed = false;     // keeps demo mode on until restart
    bool busyTimeoutEnabled = false; // waitNotBusy gives up after 3 s only while set
    bool rewarmRequested = false;    // re-initialise the chips instead of resetting them
    int controlImage = 0;            // the last byte written to the control register (14)
    // The coolant as the program last ordered it (M07/M08 on, M09 off), whether or not the
    // output is on now: a pause or a fault takes the output off, Resume puts it back.
    bool coolantOrdered = false;
    double spindleRpm = 0.0;         // the current spindle speed (rpm); the settings load copies Spindle Mode into it
    // The card was opened at start-up and is not closed yet. Demo mode can come on while it is
    // open (a chip that would not reset): switching outputs off still reaches it then.
    bool cardOpen = false;
    // Chips found not answering (busy far longer than any command keeps them): their waits end
    // at once until the chip is reset or re-initialised.
    std::array<bool, 4> chipSilent{};
    // An access of the open card failed (the card pulled, an I/O error, the virtual card's daemon
    // gone): told once; every chip counts as not answering from then on.
    bool cardLost = false;
};

} // namespace quorlan
