#pragma once

namespace quorlan {

struct Station;

// Empties the progress bar of the status panel.
void resetProgress(Station& st);

} // namespace quorlan
