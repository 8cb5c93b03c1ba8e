/*
 * Lists, searches and opens program files for the chooser. A folder listing or a drive walk finds
 * names ending in .nc or .ncd. Search results travel as text entries, a name and a folder joined
 * by four tabs, which parseSearchEntry splits again. chooseProgram records the pick on the
 * station, and openChosenProgram, run once the chooser has closed, gives the program a settings
 * file if it lacks one and loads it.
 */
#include "files/file_chooser.h"

#include "config/settings.h"
#include "core/folder_walk.h"
#include "core/station.h"
#include "core/text.h"
#include "manual/speed_bars.h"
#include "nc/program_display.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace quorlan {

namespace {

bool endsWith(const std::string& s, const std::string& end)
{
    // The size test comes first so the subtraction cannot wrap: "nc" against ".ncd" is false at
    // once.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The separator inside a search entry; parseSearchEntry skips exactly these four characters.
constexpr const char* kTabs = "\t\t\t\t";

} // namespace

bool isProgramFileName(const std::string& name)
{
    // Lowering first lets "PART.NCD" count as a program.
    const std::string l = toLower(name);
    return endsWith(l, ".nc") || endsWith(l, ".ncd");
}

std::vector<std::string> listProgramFiles(const fs::path& folder, std::error_code& ec)
{
    std::vector<std::string> names;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return names;
    // An error while stepping ends the listing early, returning the names found so far unsorted.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return names;
        std::error_code fe;
        // A file whose type cannot be read is skipped; it does not fail the whole listing.
        if (it->is_regular_file(fe) && isProgramFileName(it->path().filename().string()))
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) {
                  const std::string la = toLower(a), lb = toLower(b);
                  // Case-blind order, with exact bytes breaking ties: "A.nc" sorts before "a.nc",
                  // both before "b.nc".
                  return la != lb ? la < lb : a < b;
              });
    return names;
}

std::string searchEntry(const std::string& name, const fs::path& folder)
{
    std::string dir = folder.string();
    // "/home/x" becomes "/home/x/", while "/" is kept as it is.
    if (dir.empty() || dir.back() != fs::path::preferred_separator)
        dir += fs::path::preferred_separator;
    return name + kTabs + dir;
}

SearchEntry parseSearchEntry(const std::string& entry)
{
    const size_t tab = entry.find('\t');
    // An entry with no tab is a bare name with an empty folder.
    if (tab == std::string::npos)
        return {entry, {}};
    // The name ends at the first tab, and the folder follows the first run of four:
    // "p.nc\t\t\t\t/a/" gives {"p.nc", "/a/"}.
    const size_t tabs = entry.find(kTabs);
    // On a file system that tells letter cases apart the folder is used exactly as found.
    return {entry.substr(0, tab), tabs == std::string::npos ? std::string() : entry.substr(tabs + 4)};
}

void searchPrograms(Station& st, const fs::path& root, const int& searchFlag,
                    const std::function<void(const std::string&)>& add)
{
    FolderWalk walk;
    // searchFlag is held by reference, so a value set during letEventsIn stops any further
    // descent.
    walk.enter = [&searchFlag](const fs::path&) { return searchFlag == -1; };
    walk.visit = [&](const fs::path& p, const struct stat& s) {
        const std::string name = p.filename().string();
        // Empty files are left out here, unlike in listProgramFiles.
        if (S_ISREG(s.st_mode) && s.st_size > 0 && isProgramFileName(name))
            add(searchEntry(name, p.parent_path()));
        letEventsIn(st); // browsing stays smooth while the search runs
        return searchFlag == -1;
    };
    walkFolders(root, walk);
}

fs::path chooserStartFolder(const Station& st)
{
    const auto dir = readSetting(defaultsFilePath(st), "Toolpath Dir");
    std::error_code ec;
    // A Toolpath Dir that is missing, empty or no longer a folder falls back to the program
    // folder.
    if (dir && !dir->empty() && fs::is_directory(*dir, ec))
        return fs::path(*dir);
    return st.programFolder;
}

void chooseProgram(Station& st, const std::string& fullPath, const std::string& fileName)
{
    st.settings.programName = fileName;
    st.program.path = fullPath;
    st.run.lastEnding = RunEnding::None;
    st.settings.programBasePath = basePathOf(fullPath);
    st.ui.showProgramName(fileName, fullPath);
}

bool openProgram(Station& st, const std::function<void()>& showChooser)
{
    readStartupConfiguration(st);
    showChooser();
    return openChosenProgram(st);
}

bool openChosenProgram(Station& st)
{
    // The file must open for reading; otherwise no settings are touched.
    if (st.program.path.empty() || !std::ifstream(st.program.path))
        return false;
    OperationScope op(st, Operation::Load);
    std::error_code ec;
    // Without its own file the program runs on the defaults' values; a failed copy is told there.
    if (!fs::exists(programSettingsPath(st), ec))
        static_cast<void>(createProgramSettingsFile(st));
    applyProgramSettings(st, LoadMode::Full);
    showSpeedSetting(st, BarCutSpeed, st.run.feed.cut);
    showSpeedSetting(st, BarPlungeSpeed, st.run.feed.plunge);
    return true;
}

bool rememberThisFolder(Station& st, const std::string& folder)
{
    const auto lines = readLines(defaultsFilePath(st));
    // The defaults file is rewritten only after its backup has been written.
    if (!lines || !writeLinesSafely(st, settingsFolderOf(st) / kDefaultsBackup, *lines))
        return false;
    auto rewritten = *lines;
    const std::string dirLine = "Toolpath Dir=" + folder;
    // A complete defaults file has its Toolpath Dir line in place; a shorter one gets it added.
    if (rewritten.size() > kToolpathDirLine)
        rewritten[kToolpathDirLine] = dirLine;
    else
        rewritten.push_back(dirLine);
    return writeLinesSafely(st, defaultsFilePath(st), rewritten);
}

} // namespace quorlan
