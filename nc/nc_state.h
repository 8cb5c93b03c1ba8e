#pragma once

#include <array>

namespace quorlan {

// Program-wide modal state of the NC interpreter.
struct ModalState {
    bool absoluteMode = true; // G90 / G91
    int plane = 2;            // 0 = XY (G17), 2 = ZX (G18), 1 = YZ (G19)
};

// Position arrays, indexed by axis, in machine units (program coordinates unless said otherwise).
struct Positions {
    std::array<double, 4> targetPosition{};
    std::array<double, 4> startPosition{};
    std::array<double, 4> originOffset{}; // machine = program + originOffset
};

// Run-wide request flags; buttons set them, the loops read them.
struct RunState {
    bool stopRequested = false;
    bool pauseRequested = false;
};

} // namespace quorlan
