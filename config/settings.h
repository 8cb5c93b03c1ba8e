#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlan {

struct Station;

// File names in the program folder; one spelling each, used by every reader and writer.
inline constexpr const char* kMachineFile = "CONTROL.DAT";
inline constexpr const char* kDefaultsFile = "default.cfg";
inline constexpr const char* kDefaultsBackup = "default.bak";

enum class LoadMode { Full, AfterRun, Paused };

// Every key of the machine file and the defaults file, as the station uses them.
struct Settings {
    // Machine file (CONTROL.DAT)
    bool noServoCard = false;
    bool pnp = true;
    bool alwaysFullScreen = true;
    bool woodLathe = false;
    bool homeXFirst = true;
    bool swapAxis0Keys = false;
    bool swapAxis1Keys = true;
    bool swapAxis2Keys = false;
    bool swapAxesYZKeys = true;
    bool ignoreSafetyShield = false;
    bool useAbsoluteIjk = false;
    float jogDefaultStepSize = 0.1f;
    bool jogContinuousDefault = true;
    double maxSpeed = 150;
    double minSpeed = 0.1;
    bool lockOutDefaultConfig = false;
    bool lockOutConfigOnExecute = false;
    bool lockOutExecute = false;
    bool lockOutJog = false;
    bool lockOutSettingsChanges = false;
    std::string password;
    double minSpindleRpm = 600;
    double maxSpindleRpm = 2000;
    bool performOffsetMotion = false;
    double ignoreLimitSwitches = 0;
    std::string toolpathFileExtension = ".NC";
    bool isLathe = true;
    bool saveChangesEnabled = true; // the setup dialog's Save Changes button

    // Run settings (defaults file or program settings file)
    double xyConfig = 1;
    double rapidSpeed = 100;
    double cutSpeed = 20;
    double plungeSpeed = 10;
    bool overrideSpd = true;
    double rapidAccel = 20;
    double cutAccel = 10;
    double jogSpeed = 100;
    double jogAccel = 20;
    bool homeBeforeRun = true;
    std::array<double, 3> workOffset{};
    double spindleMode = 2;
    bool pauseMode = false;
    bool homeAfterRun = true;
    std::string toolpathDir;
    double homeSpeed = 80;
    double homeAccel = 70;
    std::array<double, 9> toolOffsetX{}; // tools 1 to 8 (index 0 unused)
    std::array<double, 9> toolOffsetZ{};

    struct ToolOffset {
        double x = 0;
        double z = 0;
    };
    std::array<ToolOffset, 9> toolOffsets{}; // work offset + tool offset, tools 1 to 8

    std::string programBasePath; // loaded program's path without extension; empty = none
    std::string programName;     // the loaded program's file name, as the main window shows it
};

// A factory line: key and value as the factory writer writes them.
struct FactoryLine {
    std::string_view key;
    std::string_view value;
};
extern const std::array<FactoryLine, 31> kMachineFactory;
extern const std::array<FactoryLine, 42> kDefaultsFactory;
inline constexpr size_t kControllerAddressLine = 20;

// --- the line format and value kinds -------------------------------------------------------

// The value of the first line whose key matches (letter case ignored, nothing trimmed);
// nullopt when the file cannot be opened or no line matches.
std::optional<std::string> readSetting(const std::filesystem::path& file, std::string_view key);
// The same lookup over lines already read.
std::optional<std::string> findSetting(const std::vector<std::string>& lines, std::string_view key);

double numberValue(std::string_view value); // leading number; &H and &O whole numbers
bool flagValue(std::string_view value);     // contains Y or y
bool strictFlagValue(std::string_view value); // contains upper-case Y

// --- files -----------------------------------------------------------------------------------

std::filesystem::path machineFilePath(const Station& st);
std::filesystem::path defaultsFilePath(const Station& st);
std::filesystem::path programSettingsPath(const Station& st); // programBasePath + ".CFG"
// 'C:\NC\PART.V2.NC' -> 'C:\NC\PART.V2'
std::string basePathOf(const std::string& programPath);

// Lines of a text file without their CR LF, LF or CR endings; nullopt when it cannot be read.
std::optional<std::vector<std::string>> readLines(const std::filesystem::path& file);
// Writes lines with CR LF to a temporary file beside `file` and renames it over `file`. On
// failure the old file is left as it was, the operator is told which file and why, and false
// comes back.
bool writeLinesSafely(Station& st, const std::filesystem::path& file,
                      const std::vector<std::string>& lines);

bool writeDefaultMachineFile(Station& st);
bool writeDefaultDefaultsFile(Station& st, const std::string& address);

// A file lacking some of the factory keys, completed: its own lines for the keys it has (the
// first of each), the factory line for each missing key, in factory order; then every line it
// has that is not one of those, in its order. `fallback` gives a missing key's value when set.
std::vector<std::string> completeLines(const std::vector<std::string>& lines,
                                       const FactoryLine* factory, size_t count,
                                       const std::vector<std::string>* fallback = nullptr);

// --- loads ---------------------------------------------------------------------------------

double clampSpeed(const Settings& s, double value);
void readStartupConfiguration(Station& st);
void loadProgramSettings(Station& st, LoadMode mode);
// Copies the defaults file to the program settings file and tells the operator.
bool createProgramSettingsFile(Station& st);

} // namespace quorlan
