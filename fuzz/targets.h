#pragma once

// The fuzz targets' entry points: one input each, fed by libFuzzer (the fuzz build) and by the
// corpus test of the normal build. A fault shows as a crash, a sanitizer report, an abort from a
// check of the target's own, or a hang.

#include <cstddef>
#include <cstdint>

namespace quorlan::fuzz {

// Program text run as a whole program on the simulated lathe, in simulated time, bounded.
int ncProgram(const uint8_t* data, size_t size);
// Settings files' bytes read by the start-up read and the run-settings loads.
int settingsFiles(const uint8_t* data, size_t size);
// Requests and fast-channel page contents sent by a holder to the virtual card daemon.
int cardDaemon(const uint8_t* data, size_t size);

} // namespace quorlan::fuzz
