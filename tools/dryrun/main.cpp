// quorlan-dryrun: runs an NC program on the simulated lathe and prints what the machine would do.

#include "config/settings.h"
#include "tools/dryrun/dryrun.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: quorlan-dryrun [--json] [--settings FOLDER] PROGRAM\n"
                 "  Runs PROGRAM through the station's interpreter on the simulated lathe, in\n"
                 "  simulated time, and prints every motion and a summary. The settings files\n"
                 "  (CONTROL.DAT, default.cfg) come from FOLDER, by default the folder of this\n"
                 "  tool, which is the station's program folder. Exits 1 when the run would abort.\n";
    return 2;
}

std::filesystem::path ownFolder()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

} // namespace

int main(int argc, char** argv)
{
    quorlan::DryRunOptions options;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json")
            json = true;
        else if (arg == "--settings" && i + 1 < argc)
            options.settingsFolder = argv[++i];
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else if (options.program.empty())
            options.program = arg;
        else
            return usage();
    }
    if (options.program.empty())
        return usage();
    if (options.settingsFolder.empty())
        options.settingsFolder = ownFolder();
    if (!std::filesystem::is_regular_file(options.program)) {
        std::cerr << "quorlan-dryrun: " << options.program.string() << ": no such program file\n";
        return 2;
    }
    // Without a machine file the station would run its first-run setup, which searches the
    // whole drive; a dry run does not.
    if (!std::filesystem::is_regular_file(options.settingsFolder / quorlan::kMachineFile)) {
        std::cerr << "quorlan-dryrun: no " << quorlan::kMachineFile << " in "
                  << options.settingsFolder.string()
                  << " (start the station there once, or name a folder with --settings)\n";
        return 2;
    }

    const quorlan::DryRunResult result = quorlan::dryRun(options);
    std::cout << (json ? quorlan::dryRunJson(result) : quorlan::dryRunText(result));
    return result.outcome == quorlan::RunOutcome::Completed ? 0 : 1;
}
