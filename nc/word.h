#pragma once

#include "core/run_state.h"

namespace quorlan {

// Whether a block gave the word: takeWord answers absentMarker for a letter it does not find.
inline bool present(double word) { return word != absentMarker; }

} // namespace quorlan
