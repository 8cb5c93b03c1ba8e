#pragma once

#include "tests/support/chip_trace.h"
#include "tests/support/sim_station.h"

#include <string>
#include <vector>

namespace quorlan::test {

// The register writes the simulated card has recorded, told as chip commands ("X LTRJ 1828 ...").
inline std::vector<std::string> commandsOf(const sim::SimCard& card)
{
    std::vector<RegisterWrite> w;
    for (const auto& a : card.registerTrace())
        if (a.write)
            w.push_back({a.reg, a.value});
    return chipCommands(w);
}

// Those of the lines that start with `prefix`.
inline std::vector<std::string> linesStarting(const std::vector<std::string>& lines,
                                              const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

} // namespace quorlan::test
