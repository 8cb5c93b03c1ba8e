#pragma once

#include <array>
#include <string>

namespace quorlan {

// The faults the station reported that still stand, in the words the operator read; empty: none.
struct StandingFaults {
    // By chip: a position error or another chip fault, or a chip that stopped answering; until
    // the chip is set up again.
    std::array<std::string, 4> chip{};
    std::string card;   // the card stopped answering: for the rest of the session
    std::string shield; // the shield open or not locked while a spindle start asks about it
};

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
    StandingFaults faults;
    // Why the machine stands still while a wait says so on the status line; empty otherwise.
    std::string waitingFor;
};

} // namespace quorlan
