#pragma once

#include "config/setting_table.h"
#include "config/setting_values.h"
#include "core/attempt.h"
#include "core/settings_data.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace quorlan {

struct Station;

// File names in the program folder; one spelling each, used by every reader and writer.
inline constexpr const char* kMachineFile = "CONTROL.DAT";
inline constexpr const char* kDefaultsFile = "default.cfg";
inline constexpr const char* kDefaultsBackup = "default.bak";

// --- the line format (settings_format.cpp) ---------------------------------------------------

// The value of the first line whose key matches (letter case ignored, nothing trimmed);
// nullopt when the file cannot be opened or no line matches.
std::optional<std::string> readSetting(const std::filesystem::path& file, std::string_view key);
// The same lookup over lines already read.
std::optional<std::string> findSetting(const std::vector<std::string>& lines, std::string_view key);
// True when the line's key (the text before its first "=") is `key`, letter case ignored.
bool keyMatches(std::string_view line, std::string_view key);
// Lines of a text file without their CR LF, LF or CR endings; nullopt when it cannot be read.
std::optional<std::vector<std::string>> readLines(const std::filesystem::path& file);
// The same with why it could not be read: `error` is the errno, ENOENT for a missing file.
struct LinesRead {
    std::optional<std::vector<std::string>> lines;
    int error = 0;
};
LinesRead readSettingsLines(const std::filesystem::path& file);
// Writes lines with CR LF to a temporary file beside `file` and renames it over `file`
// (`replaceFile`); the old file stays as it was on failure, and the failure says why.
Attempt<> writeLinesAtomically(const std::filesystem::path& file, const std::vector<std::string>& lines,
                               std::optional<mode_t> newFileMode = std::nullopt);

// --- files (settings.cpp) ---------------------------------------------------------------------

std::filesystem::path machineFilePath(const Station& st);
std::filesystem::path defaultsFilePath(const Station& st);
std::filesystem::path programSettingsPath(const Station& st); // programBasePath + ".CFG"
// 'C:\NC\PART.V2.NC' -> 'C:\NC\PART.V2'
std::string basePathOf(const std::string& programPath);

// The permissions a settings file the station makes at `file` gets: the settings folder's own,
// or nullopt (the mask's) elsewhere, beside a program.
std::optional<mode_t> newFileModeFor(const Station& st, const std::filesystem::path& file);
// Writes lines with CR LF to a temporary file beside `file` and renames it over `file`. On
// failure the old file is left as it was, the operator is told which file and why, and false
// comes back.
[[nodiscard]] bool writeLinesSafely(Station& st, const std::filesystem::path& file,
                      const std::vector<std::string>& lines);

[[nodiscard]] bool writeDefaultMachineFile(Station& st);
[[nodiscard]] bool writeDefaultDefaultsFile(Station& st, const std::string& address);

// A file lacking some of its required keys, completed: its own lines for the keys it has (the
// first of each), the factory line for each missing key, in factory order; then every line it
// has that is not one of those, in its order. `fallback` gives a missing key's value when set.
// Optional keys are left as the file has them.
std::vector<std::string> completeLines(const std::vector<std::string>& lines, SettingsFileKind file,
                                       const std::vector<std::string>* fallback = nullptr);

// --- loads (settings.cpp) ---------------------------------------------------------------------

void readStartupConfiguration(Station& st);
// Whether the machine may move: false while a settings file is there but cannot be read (the
// operator is told which and why). Each call reads such files again; once they can be read,
// their settings are loaded and the answer is true.
[[nodiscard]] bool settingsReadable(Station& st);
// Reads the run settings of `mode` into Settings and the axes, and nothing else: the display of
// a load is its caller's (applyProgramSettings). In a Full load `scalesRead` runs as soon as the
// scales are set, before the speeds are read.
void loadProgramSettings(Station& st, LoadMode mode, const std::function<void()>& scalesRead = {});
// Copies the defaults file to the program settings file and tells the operator.
[[nodiscard]] bool createProgramSettingsFile(Station& st);

} // namespace quorlan
