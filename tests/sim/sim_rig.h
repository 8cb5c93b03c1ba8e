#pragma once

#include "sim/chip_host.h"
#include "sim/sim_card.h"
#include "sim/sim_library.h"

#include <cmath>

namespace quorlan::sim::test {

// A simulated card on a simulated clock, opened through the in-process library, with the few
// station moves the tests need spoken at byte level.
struct Rig {
    SimClock clock;
    SimCard card;
    SimCardLibrary lib;
    ChipHost host;

    explicit Rig(SimConfig cfg = {}) : card(clock, cfg), lib(card, &clock), host(lib) { lib.setupPALLIX(); }

    void wait(double s) { clock.advance(s); }
    int status(int n) { return host.status(n); }

    // Cold start of one chip as the station does it: RESET, then clear the mask and the flags.
    void resetChip(int n)
    {
        host.command(n, cmd::RESET);
        wait(0.1);
        host.commandWords(n, cmd::MSKI, {0});
        host.commandWords(n, cmd::RSTI, {0});
        wait(0.1);
    }

    void loadFilter(int n, int kp, int ki, int kd, int il)
    {
        host.commandWords(n, cmd::LFIL, {0x000F, kp, ki, kd, il});
        host.command(n, cmd::UDF);
    }

    double scale(int n) const { return card.config().axes[n].countsPerUnit; }
    long long accelWord(int n, double unitsPerS2) { return std::llround(0.007620591616 * scale(n) * unitsPerS2); }
    long long velocityWord(int n, double unitsPerS) { return std::llround(22.347776 * scale(n) * unitsPerS); }

    void moveAbsolute(int n, double accel, double speed, double position)
    {
        host.commandWords(n, cmd::RSTI, {0});
        host.loadTrajectory(n, 0x2A, {accelWord(n, accel), velocityWord(n, speed), std::llround(position * scale(n))});
        host.command(n, cmd::STT);
    }

    void runVelocity(int n, double accel, double speed)
    {
        host.commandWords(n, cmd::RSTI, {0});
        host.loadTrajectory(n, speed < 0 ? 0x0828 : 0x1828, {accelWord(n, accel), velocityWord(n, std::fabs(speed))});
        host.command(n, cmd::STT);
    }

    void stop(int n, bool abrupt)
    {
        host.loadTrajectory(n, abrupt ? 0x0200 : 0x0400, {});
        host.command(n, cmd::STT);
    }

    // The station's start-up: chips reset and loaded with the factory gains, drives powered,
    // brake released.
    void initialise()
    {
        card.write(14, 0);
        for (int n : {0, 2}) {
            resetChip(n);
            host.commandWords(n, cmd::LPES, {4000});
            loadFilter(n, 125, 15, 1000, 15);
            moveAbsolute(n, 1000, 1000, 0);
            wait(0.1);
            loadFilter(n, 125, 15, 600, 15);
            host.commandWords(n, cmd::LPES, {5000});
        }
        resetChip(3);
        loadFilter(3, 10, 0, 30, 0);
        host.commandWords(3, cmd::LPES, {32760});
        runVelocity(3, 8, 0);
        card.write(14, 0x03);
        wait(0.07);
        card.write(14, 0x02);
        wait(0.1);
        card.write(14, 0x06);
        wait(0.05);
    }

    // Polls the status every millisecond until the trajectory is complete or a fault bit shows;
    // returns the last status, or -1 on timeout.
    int waitDone(int n, double timeout = 30)
    {
        for (double t = 0; t < timeout; t += 0.001) {
            int s = status(n);
            if (s & 0xB6)
                return s;
            wait(0.001);
        }
        return -1;
    }
};

} // namespace quorlan::sim::test
