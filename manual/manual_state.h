#pragma once

namespace quorlan {

// State of manual control: jog tables, limits and the speed bars.
struct ManualState {
};

} // namespace quorlan
