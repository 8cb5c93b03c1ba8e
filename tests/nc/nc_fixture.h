#pragma once

#include "config/axis.h"
#include "station/key_map.h"
#include "nc/block_reader.h"
#include "core/run_state.h"
#include "servo/motion.h"
#include "tests/support/sim_station.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace quorlan::test {

// A powered-up station on the simulated lathe whose program origin leaves room to move either
// way on both axes (program X from -3 to 3.5, Z from -8 to 8.5); every commanded motion is
// recorded.
struct NcRig {
    SimStation sim;
    Station& st = sim.st;
    std::vector<MotionRecord> motions;

    NcRig(double x = 0, double z = 0, sim::SimConfig config = {}, double yScale = 0)
        : sim(config)
    {
        setAxisScale(st, AxisY, yScale);
        sim.powerUp();
        st.settings.overrideSpd = false; // the program's F words count
        st.run.feed.cut = 60;
        st.run.feed.plunge = 30;
        st.pos.originOffset = {-2.0, 0.0, -4.0, 0.0};
        st.run.onMotion = [this](const MotionRecord& m) { motions.push_back(m); };
        standAt(x, z);
    }

    // Moves the tool to program X, Z without recording, as the program's start point.
    void standAt(double x, double z)
    {
        linearMoveAndWait(st, 20, 2, x + st.pos.originOffset[0], 0, z + st.pos.originOffset[2]);
        for (size_t a = 0; a < 3; ++a) {
            st.pos.targetPosition[a] =
                commandedPosition(st, static_cast<int>(a)) - st.pos.originOffset[a];
            st.pos.startPosition[a] = st.pos.targetPosition[a];
        }
        motions.clear();
    }

    // Presses `key` once, at the first event after a motion of `kind` was commanded: the
    // operator acting in the middle of a move. `keyPressed` tells whether it came.
    bool keyPressed = false;
    void pressOnceDuring(MotionKind kind, int key)
    {
        keyPressed = false;
        sim.ui.onEvents = [this, kind, key] {
            if (!keyPressed && !motions.empty() && motions.back().kind == kind) {
                keyPressed = true;
                EXPECT_TRUE(FORM10_KeyDown(st, key, 0));
            }
        };
    }

    void run(const std::vector<std::string>& lines)
    {
        for (const auto& line : lines)
            executeLine(st, line);
    }

    // Where the simulated slide really is, in program coordinates.
    double actualX() { return sim.card.axisPosition(0) - st.pos.originOffset[0] + startOffset(0); }
    double actualZ() { return sim.card.axisPosition(2) - st.pos.originOffset[2] + startOffset(2); }

    // The motions in short: "rapid X0.5 Z1; feed X0.5 Z-1; arc X0 Z-1 c1,-1 cw". A straight
    // move that ends where the one before ended, to 1/10000, is left out: the closing move of an
    // arc that the interpolator brought to within a count of its end.
    std::string path() const
    {
        std::string out;
        std::string lastEnd;
        for (const auto& m : motions) {
            const std::string end = " X" + num(m.end[0]) + " Z" + num(m.end[2]);
            if (m.kind != MotionKind::Arc && end == lastEnd)
                continue;
            lastEnd = end;
            if (!out.empty())
                out += "; ";
            static const char* kinds[] = {"rapid", "feed", "arc", "thread"};
            out += kinds[static_cast<int>(m.kind)] + end;
            if (m.kind == MotionKind::Arc)
                out += " c" + num(m.centre[0]) + "," + num(m.centre[2]) +
                       (m.clockwise ? " cw" : " ccw");
        }
        return out;
    }

    static std::string num(double v)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.4f", std::fabs(v) < 5e-5 ? 0.0 : v);
        std::string s = buf;
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
        return s;
    }

    // The chips count from where the slides stood at power-up.
    double startOffset(int axis) { return -sim.card.config().axes[static_cast<size_t>(axis)].start /
                                          sim.card.config().axes[static_cast<size_t>(axis)].countsPerUnit; }
};

} // namespace quorlan::test
