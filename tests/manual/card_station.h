#pragma once

#include "core/scripted_operator.h"
#include "core/station.h"
#include "sim/sim_card.h"
#include "sim/sim_library.h"

namespace quorlan::test {

// A station on the simulated card, opened, with the lathe's scales and gains: X and Z at
// 40640 counts per inch, no Y, the spindle at 4000 counts a revolution.
struct CardStation {
    SimClock clock{1e-6};
    ScriptedOperator ui;
    sim::SimCard card{clock};
    sim::SimCardLibrary library{card, &clock};
    Station st{clock, ui, library, "."};

    CardStation()
    {
        library.setupPALLIX();
        setAxisScale(st, AxisX, 40640);
        setAxisScale(st, AxisZ, 40640);
        setAxisScale(st, AxisSpindle, 4000);
        for (int a = 0; a < kAxisCount; ++a)
            st.axes[a].gains = a == AxisSpindle ? "10,0,30,0" : "125,15,600,15";
    }
};

} // namespace quorlan::test
