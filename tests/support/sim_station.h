#pragma once

#include "core/scripted_operator.h"
#include "core/station.h"
#include "config/axis.h"
#include "servo/controller.h"
#include "sim/sim_card.h"
#include "sim/sim_library.h"
#include "tests/support/chip_trace.h"
#include "tests/support/window_buttons.h"

namespace quorlan::test {

// A station on the simulated lathe in simulated time, with the scripted operator:
//
//     SimStation s;          // card open, factory lathe settings, controller not yet initialised
//     s.powerUp();           // what the splash window does at start-up
//     linearMoveAndWait(s.st, 20, 2, -2, 0, -1);
//     EXPECT_NEAR(s.card.axisPosition(AxisZ), ...);
//
// Every register access passes `trace`, which counts them (and keeps the writes while
// trace.record is set). The settings are the factory machine's: X and Z at 40640 counts per
// inch, no Y, the spindle at 4000 counts per revolution, the factory gains and home backoffs,
// axis letters X, Y, Z.
struct SimStation {
    SimClock clock{1e-6};
    ScriptedOperator ui;
    sim::SimCard card;
    sim::SimCardLibrary library;
    TraceCard trace{&library};
    Station st;

    explicit SimStation(sim::SimConfig config = {})
        : card(clock, config), library(card, &clock), st(clock, ui, trace, ".")
    {
        trace.record = false;
        ui.drawPhase = drawAsTheWindow;
        library.setupPALLIX();
        st.servo.cardOpen = true;
        setAxisScale(st, AxisX, 40640);
        setAxisScale(st, AxisY, 0);
        setAxisScale(st, AxisZ, 40640);
        setAxisScale(st, AxisSpindle, 4000);
        const char* gains[] = {kFactoryAxisGains, kFactoryAxisGains, kFactoryAxisGains,
                               kFactorySpindleGains};
        for (int a = 0; a < kAxisCount; ++a)
            st.axes[static_cast<size_t>(a)].gains = gains[a];
        st.axes[AxisX].homeBackoff = -0.1;
        st.axes[AxisZ].homeBackoff = -0.1;
        setAxisLetters(st, 1);
    }

    // The start-up initialisation: chips reset and loaded, servo power on, brake released.
    void powerUp() { initializeController(st); }
};

} // namespace quorlan::test
