#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorlan {

struct Station;

// A program is a file whose name ends in ".nc" or ".ncd", in any letter case.
bool isProgramFileName(const std::string& name);
// The file list of a folder: its programs (empty ones too), sorted by name. A folder that cannot
// be read sets `ec`.
std::vector<std::string> listProgramFiles(const std::filesystem::path& folder,
                                          std::error_code& ec);

// Search list entries: file name, four tabs, folder ending in the separator.
std::string searchEntry(const std::string& name, const std::filesystem::path& folder);
struct SearchEntry {
    std::string name;
    std::string folder;
};
SearchEntry parseSearchEntry(const std::string& entry);

// The drive search: every non-empty program below `root`, on root's file system, following no
// symbolic link. Window events run after every file and folder entry; the search ends as soon as
// `searchFlag` is no longer -1 (OK, Cancel or closing the chooser set it to 0).
void searchPrograms(Station& st, const std::filesystem::path& root, const int& searchFlag,
                    const std::function<void(const std::string& entry)>& add);

// The folder the chooser opens in: Toolpath Dir of the defaults file when it names a folder,
// otherwise the program folder.
std::filesystem::path chooserStartFolder(const Station& st);

// A program chosen: its name and path on the main window and its base path for the settings.
void chooseProgram(Station& st, const std::string& fullPath, const std::string& fileName);
// The File button: the start-up configuration read again, the chooser shown (modal), then
// openChosenProgram.
bool openProgram(Station& st, const std::function<void()>& showChooser);
// What the File button does once the chooser has closed: the chosen (or earlier) program must be
// readable; its settings file is created when missing, its settings loaded, the speeds shown.
// Returns false when there is no readable program.
[[nodiscard]] bool openChosenProgram(Station& st);

// "Remember this Folder": back up the defaults file to default.bak and make `folder` the
// Toolpath Dir of later openings.
[[nodiscard]] bool rememberThisFolder(Station& st, const std::string& folder);

} // namespace quorlan
