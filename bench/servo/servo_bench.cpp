// Figures of the servo layer on the simulated lathe: register accesses per trajectory load and
// per controller initialisation, and how long the initialisation takes in machine time.
#include "servo/chip.h"
#include "servo/controller.h"
#include "servo/motion.h"
#include "tests/support/sim_station.h"

#include <chrono>
#include <cstdio>
#include <functional>

using namespace quorlan;
using namespace quorlan::test;

namespace {

struct Cost {
    long reads, writes;
    double machineSeconds;
};

Cost measure(SimStation& s, const std::function<void()>& work)
{
    s.trace.clear();
    const double t0 = s.clock.peek();
    work();
    return {s.trace.reads, s.trace.writeCount, s.clock.peek() - t0};
}

void print(const char* what, const Cost& c)
{
    std::printf("%-52s %6ld reads %6ld writes %9.4f s\n", what, c.reads, c.writes, c.machineSeconds);
}

} // namespace

int main()
{
    SimStation s;
    print("initializeController at start-up (X, Z, spindle)", measure(s, [&] { s.powerUp(); }));

    // A trajectory load: the flag clearing, then LTRJ with its control word and three longs.
    const Cost flags = measure(s, [&] { clearChipFlags(s.st, AxisX); });
    const Cost load = measure(s, [&] { loadAbsoluteMove(s.st, AxisX, 20, 2, -0.5); });
    print("clearChipFlags", flags);
    print("loadAbsoluteMove (flags, LTRJ, word, 3 longs)", load);
    print("  of which LTRJ with its data",
          {load.reads - flags.reads, load.writes - flags.writes, 0});
    print("loadRelativeMove", measure(s, [&] { loadRelativeMove(s.st, AxisZ, 20, 2, 0.5); }));
    print("linearMove, X and Z (positions read, loads, starts)",
          measure(s, [&] { linearMove(s.st, 20, 2, -1, 0, -1); }));
    if (!waitAxisDone(s.st, AxisX) || !waitAxisDone(s.st, AxisZ))
        std::fprintf(stderr, "the move before the next figure failed\n");
    print("linearMoveAndWait, 1.4 in diagonal at 2 in/s",
          measure(s, [&] { linearMoveAndWait(s.st, 20, 2, 0, 0, 0); }));
    print("waitAxisDone (-1): one fault check",
          measure(s, [&] { static_cast<void>(waitAxisDone(s.st, -1)); }));

    s.st.servo.rewarmRequested = true;
    print("initializeController re-enabling (no RESET)", measure(s, [&] { s.powerUp(); }));
    s.st.servo.rewarmRequested = false;

    // Host time of a load, for a feel of the layer's own cost (the simulated card included).
    const int n = 20000;
    const auto w0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        loadAbsoluteMove(s.st, AxisX, 20, 2, (i % 100) * 0.001);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - w0).count();
    std::printf("%-52s %9.2f us host time each\n", "loadAbsoluteMove on the in-process card", us / n);
    return 0;
}
