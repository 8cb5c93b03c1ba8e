#pragma once

#include "core/card_library.h"

#include <memory>
#include <string>

namespace quorlan {

// The shipped library, loaded by file name from the program folder on first use. When it cannot
// be loaded the station still runs: setupPALLIX fails with the loader's reason, reads answer -1
// and writes do nothing, as with no card open.
std::unique_ptr<CardLibrary> loadCardLibrary(const std::string& path);

// The library's file name in the program folder.
inline constexpr const char* kCardLibraryFile = "libquorlanpnp.so";

} // namespace quorlan
