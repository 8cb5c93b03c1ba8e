#pragma once

#include <optional>

namespace quorlan {

// An NC word of a block: empty when the block does not give its letter.
using Word = std::optional<double>;

// How the dry run's report writes a word the block did not give.
inline constexpr double kAbsentWordText = 999999;

} // namespace quorlan
