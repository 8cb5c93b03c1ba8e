// quorlan-dryrun: runs an NC program on the simulated lathe and prints what the machine would do.

#include "config/settings.h"
#include "tools/dryrun/dryrun.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

// Prints the help to standard error and returns 2, the usage-error status, so that every caller
// can simply write `return usage();`.
int usage()
{
    std::cerr << "usage: quorlan-dryrun [--json] [--settings FOLDER] [--time-limit SECONDS]\n"
                 "                      [--from-line N] PROGRAM\n"
                 "  Runs PROGRAM through the station's interpreter on the simulated lathe, in\n"
                 "  simulated time, and prints every motion and a summary. The settings files\n"
                 "  (CONTROL.DAT, default.cfg) come from FOLDER; without --settings from beside\n"
                 "  PROGRAM, else from the folder of this tool (the station's program folder),\n"
                 "  else the factory settings are used. PROGRAM's own settings file is used when\n"
                 "  it has one. No file is written. A run is stopped after SECONDS of machine\n"
                 "  time (24 hours unless given).\n"
                 "  Before the run the program is read through as Start reads it: threads that\n"
                 "  cannot be cut, blocks the run cannot do and words read by a guess come first.\n"
                 "  With --from-line the run starts at line N of the file (counted from 1): the\n"
                 "  state the lines before it leave and the approach to its start come first.\n"
                 "  Exits 0 when the run completes, 1 when it would abort or a thread cannot be\n"
                 "  cut, 2 for a usage error or a missing file, 3 when it reached the time limit.\n";
    return 2;
}

// Finds the folder this executable lives in through the /proc/self/exe link; when that link cannot
// be read, the current working directory stands in for it.
std::filesystem::path ownFolder()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

// A folder counts as a settings folder only when the machine file is a regular file in it; the
// error_code overload turns a missing or unreadable folder into false rather than an exception.
bool holdsMachineFile(const std::filesystem::path& folder)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / quorlan::kMachineFile, ec);
}

// Shows whole hours only for whole multiples of an hour: 86400 gives "24 h", while 5400 gives
// "5400 s" and 90.5 gives "90.5 s".
std::string hours(double seconds)
{
    char buf[64];
    if (seconds >= 3600 && static_cast<long long>(seconds) % 3600 == 0)
        std::snprintf(buf, sizeof buf, "%lld h", static_cast<long long>(seconds) / 3600);
    else
        std::snprintf(buf, sizeof buf, "%g s", seconds);
    return buf;
}

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    quorlan::DryRunOptions options;
    bool json = false;
    bool settingsGiven = false;
    // An option given as the last argument, with no value after it, falls through to the dash
    // branch and is a usage error. A second plain argument is also a usage error, since only one
    // program is taken.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--settings" && i + 1 < argc) {
            options.settingsFolder = argv[++i];
            settingsGiven = true;
        } else if (arg == "--time-limit" && i + 1 < argc) {
            char* end = nullptr;
            options.timeLimitSeconds = std::strtod(argv[++i], &end);
            // The test on end rejects trailing text such as "10s". The negated comparison rejects
            // zero, negative values and NaN. An empty value parses as 0 and is rejected too.
            if (*end != '\0' || !(options.timeLimitSeconds > 0))
                return usage();
        } else if (arg == "--from-line" && i + 1 < argc) {
            char* end = nullptr;
            const long line = std::strtol(argv[++i], &end, 10);
            // The upper bound keeps the cast to int in range. Trailing text, zero and negative
            // values are rejected, like "12x" or "0".
            if (*end != '\0' || line < 1 || line > 100000000)
                return usage();
            options.fromLine = static_cast<int>(line);
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (options.program.empty()) {
            options.program = arg;
        } else {
            return usage();
        }
    }
    if (options.program.empty())
        return usage();
    if (!fs::is_regular_file(options.program)) {
        std::cerr << "quorlan-dryrun: " << options.program.string() << ": no such program file\n";
        return 2;
    }
    // Made absolute so that parent_path names a real folder. For a bare "part.nc" it would
    // otherwise be empty.
    const fs::path program = fs::absolute(options.program);
    std::string settingsText;
    if (settingsGiven) {
        if (!holdsMachineFile(options.settingsFolder)) {
            std::cerr << "quorlan-dryrun: no " << quorlan::kMachineFile << " in "
                      << options.settingsFolder.string() << "\n";
            return 2;
        }
        settingsText = "settings from " + options.settingsFolder.string();
    } else {
        // The program's own folder is tried before the tool's folder, and the first one holding
        // the machine file is used.
        for (const fs::path& folder : {program.parent_path(), ownFolder()}) {
            if (holdsMachineFile(folder)) {
                options.settingsFolder = folder;
                settingsText = "settings from " + folder.string();
#ifdef QUORLAN_SETTINGS_FOLDER
                // An installed station keeps default.cfg in its settings folder.
                if (folder == ownFolder()) {
                    options.defaultsFolder = QUORLAN_SETTINGS_FOLDER;
                    settingsText += " and " + options.defaultsFolder.string();
                }
#endif
                break;
            }
        }
        // Neither folder held the machine file, so settingsFolder stays empty, which dryRun takes
        // as the factory settings.
        if (options.settingsFolder.empty())
            settingsText = std::string("the factory settings (no ") + quorlan::kMachineFile +
                           " beside the program or in " + ownFolder().string() + ")";
    }
    // Computed here only for the report line on standard error.
    const fs::path own = quorlan::programSettingsFileOf(program);
    const bool hasOwn = fs::is_regular_file(own);
    // One line says what the run reads; nothing is written.
    std::cerr << "quorlan-dryrun: " << settingsText << "; run settings from "
              << (hasOwn ? own.string() : "the defaults (no " + own.filename().string() + ")")
              << "\n";

    quorlan::DryRunResult result;
    // Any exception from the run ends the tool with status 2, the same status as a missing file.
    try {
        result = quorlan::dryRun(options);
    } catch (const std::exception& e) {
        std::cerr << "quorlan-dryrun: " << e.what() << "\n";
        return 2;
    }
    // The result is printed even after a timeout. The notice goes to standard error so that
    // standard output stays plain text or JSON alone.
    std::cout << (json ? quorlan::dryRunJson(result) : quorlan::dryRunText(result));
    if (result.timedOut)
        std::cerr << "quorlan-dryrun: the run was stopped after " << hours(options.timeLimitSeconds)
                  << " of machine time\n";
    return quorlan::dryRunExitStatus(result);
}
