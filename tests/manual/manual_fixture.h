#pragma once

#include "config/axis.h"
#include "manual/keyboard.h"
#include "station/key_map.h"
#include "manual/keys.h"
#include "manual/speed_bars.h"
#include "tests/support/chip_commands.h"
#include "tests/support/sim_station.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorlan::test {

// A powered-up station on the simulated lathe with the main window's bars set up (jog speed
// 100 in/min, jog step 0.1 in, Continuous), and an operator whose hands act at set moments of
// simulated time: `at(t, ...)` runs at the first event pass from t seconds on.
//
// The simulated lathe: X and Z at 40640 counts per inch, home switches at the positive ends of
// travel, 1 in above X's and 4 in above Z's power-on place (positions here are the chips' own,
// 0 where the axis was at power-on).
struct ManualStation : SimStation {
    std::multimap<double, std::function<void()>> script;

    ManualStation()
    {
        powerUp();
        SCROLLERSETUP(st);
        option3_MouseDown(st, 0);
        ui.onEvents = [this] { play(); };
    }

    double now() { return clock.peek(); }
    void at(double t, std::function<void()> f) { script.emplace(t, std::move(f)); }
    void after(double dt, std::function<void()> f) { at(now() + dt, std::move(f)); }

    void play()
    {
        while (!script.empty() && script.begin()->first <= clock.peek()) {
            auto f = std::move(script.begin()->second);
            script.erase(script.begin());
            f();
        }
    }

    // A key goes down (and, when `seconds` is given, comes up again that much later) and the
    // key handler sees the press, as the main window's event filter makes it happen.
    bool press(int key, int modifiers = 0, double seconds = -1)
    {
        manualKeyDown(st, key);
        if (seconds >= 0)
            after(seconds, [this, key] { manualKeyUp(st, key); });
        return FORM10_KeyDown(st, key, modifiers);
    }
    // A key pressed and released at once (a key the handler acts on straight away).
    bool tap(int key, int modifiers = 0)
    {
        const bool consumed = press(key, modifiers);
        manualKeyUp(st, key);
        return consumed;
    }

    double position(int axis) { return card.axisPosition(axis); }
    // Lets the lathe come to rest after a stop that the station did not wait for.
    void settle() { clock.advance(0.3); }
    JogLimit limit(int axis) const { return st.manual.JogLimits[static_cast<size_t>(axis)]; }

    // The chip commands sent from now on, as "Z LTRJ 002B ..." lines.
    void record()
    {
        card.clearTrace();
        card.traceRegisters(true);
    }
    std::vector<std::string> commands(const std::string& prefix) const
    {
        return linesStarting(commandsOf(card), prefix);
    }

    // Statuses shown from `from` on.
    std::vector<std::string> statusesSince(size_t from) const
    {
        return {ui.statusTrail.begin() + static_cast<long>(from), ui.statusTrail.end()};
    }
    bool allPanels(bool enabled) const
    {
        for (const auto& [panel, on] : ui.panels)
            if (panel != Panel::Position && on != enabled)
                return false;
        return true;
    }
};

inline constexpr double kCounts = 40640; // per inch, X and Z

} // namespace quorlan::test
