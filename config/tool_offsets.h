#pragma once

#include "core/attempt.h"

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace quorlan {

struct Station;

inline constexpr int kToolCount = 8;

// A number as the tool offsets and the jog position menu write it: at most four decimals,
// trailing zeros dropped, no zero before the point, the point always there (1.5 -> "1.5",
// 0.25 -> ".25", -0.25 -> "-.25", 3 -> "3.", 0 -> ".").
std::string toolOffsetText(double value);

// The settings file that tool offsets go to: the loaded program's, else the defaults file.
std::filesystem::path toolOffsetFile(const Station& st);

// Sets tool n's "Tool n Offset" to x and "Tool n Z Offset" to z in `file`, keys matched ignoring
// letter case, every other line kept as it is; a key the file lacks is added at its end. The
// whole file is rewritten through a temporary file, so it is either old or new. A failure (file
// unreadable or unwritable) says why.
Attempt<> writeToolOffset(const std::filesystem::path& file, int tool, double x, double z,
                            std::optional<mode_t> newFileMode = std::nullopt);

} // namespace quorlan
