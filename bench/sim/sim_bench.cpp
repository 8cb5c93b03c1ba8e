// Simulated seconds per second of computing for the virtual card: a typical job (X and Z moves
// with the spindle running), the same with the station's back-to-back status polling, and an
// idle card. Goal: 200 or more, so that an hour of machine time takes under 20 s.
#include "tests/sim/sim_rig.h"

#include <cstdio>
#include <ctime>

using namespace quorlan::sim;
using namespace quorlan::sim::test;

namespace {

// Processor time of this process: the figure is about computing, not about what else the
// machine runs meanwhile.
double cpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double seconds(double start) { return cpuNow() - start; }

void report(const char* what, double simulated, double computed)
{
    std::printf("%-58s %8.1f s simulated in %7.3f s of processor time: %10.0f x real time\n", what, simulated, computed,
                simulated / computed);
}

// Back and forth along Z and X at cut and rapid speeds with the spindle at 1200 rpm; the host
// reads one status byte every `pollEvery` seconds while each move runs.
void job(const char* what, double pollEvery, int moves)
{
    Rig r;
    r.initialise();
    r.resetChip(3);
    r.loadFilter(3, 10, 0, 30, 0);
    r.card.write(14, 0x4E);
    r.runVelocity(3, 8, 20);
    double t0 = r.clock.peek();
    double start = cpuNow();
    for (int i = 0; i < moves; ++i) {
        int axis = i % 2 ? 0 : 2;
        double to = (i / 2) % 2 ? 0.0 : -0.5;
        r.moveAbsolute(axis, 20, i % 4 < 2 ? 20.0 / 60 : 100.0 / 60, to);
        if (pollEvery > 0) {
            while (!(r.status(axis) & 0xB6))
                r.wait(pollEvery);
        } else { // as the station's wait: every present chip's status, then the waited one's
            bool done = false;
            while (!done) {
                int faults = (r.status(0) | r.status(2) | r.status(3)) & 0xB2;
                done = faults || (r.status(axis) & 0x04);
            }
        }
    }
    report(what, r.clock.peek() - t0, seconds(start));
}

void idle(const char* what, double gap, double span, double spindleRps = 0)
{
    Rig r;
    r.initialise();
    if (spindleRps > 0) {
        r.resetChip(3);
        r.loadFilter(3, 10, 0, 30, 0);
        r.card.write(14, 0x4E);
        r.runVelocity(3, 8, spindleRps);
    }
    r.wait(5); // settle
    double t0 = r.clock.peek();
    double start = cpuNow();
    while (r.clock.peek() - t0 < span) {
        if (gap > 0)
            r.wait(gap);
        r.status(0);
    }
    report(what, r.clock.peek() - t0, seconds(start));
}

} // namespace

int main()
{
    job("typical job, status read every 1 ms", 1e-3, 200);
    job("typical job, polled as the station waits (2 us a read)", 0, 40);
    idle("idle card, one read every 1 ms", 1e-3, 3600);
    idle("idle card, one read every 10 s", 10, 36000);
    idle("idle card, polled back to back", 0, 10);
    idle("axes idle, spindle at 1200 rpm, one read every 10 s", 10, 3600, 20);
    return 0;
}
