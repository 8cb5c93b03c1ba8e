#pragma once

namespace quorlan {

// Where the continuous preview's tool marker stood with the tip at (z, x), program units: the
// stock is cut back from there outwards, on both sides of the axis.
struct PreviewMark {
    float z, x;
};

} // namespace quorlan
