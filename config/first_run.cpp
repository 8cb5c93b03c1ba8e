/*
 * Searches below a root for DAZED.PST files while the first-run window stays responsive, then
 * writes the program folder's QUORLANL.PST beside each one found. The window is shown with the
 * stop flag's address, the search runs, the window closes, and only then is the source read and
 * copied. The window's dot animation text comes from here too.
 */
#include "config/first_run.h"

#include "core/file_write.h"
#include "core/folder_walk.h"
#include "core/station.h"
#include "core/text.h"

#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace quorlan {

namespace fs = std::filesystem;

namespace {

bool isDazed(const std::string& name) { return toUpper(name) == "DAZED.PST"; }

} // namespace

std::vector<fs::path> findDazedFiles(Station& st, const fs::path& root)
{
    OperationScope op(st, Operation::FirstRunSearch);
    std::vector<fs::path> found;
    FolderWalk walk;
    // Each folder is checked before it is entered, so a stop takes effect at the next folder.
    walk.enter = [&st](const fs::path&) {
        letEventsIn(st); // the window's dots and Ctrl+F12 between folders
        return !st.stopSearch && !operationStop(st).requested();
    };
    // Only non-folders match, compared in upper case so dazed.pst counts. Returning true keeps the
    // walk going.
    walk.visit = [&found](const fs::path& p, const struct stat& s) {
        if (!S_ISDIR(s.st_mode) && isDazed(p.filename().string()))
            found.push_back(p);
        return true;
    };
    walkFolders(root, walk);
    return found;
}

void runFirstRunSetup(Station& st)
{
    // With no search root set, the search covers the file system that holds the program folder,
    // starting from its mount point.
    const fs::path root =
        st.firstRunSearchRoot.empty() ? mountPointOf(st.programFolder) : st.firstRunSearchRoot;
    // The flag is cleared before the window gets its address.
    st.stopSearch = false;
    st.ui.showFirstRunWindow(&st.stopSearch);
    const auto found = findDazedFiles(st, root);
    st.ui.closeFirstRunWindow();
    std::ifstream in(st.programFolder / "QUORLANL.PST", std::ios::binary);
    // When the source file is missing, the search has run but nothing is written.
    if (!in)
        return; // nothing to copy
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    for (const auto& path : found) {
        // Every copy error is passed over and the next folder tried. The copy replaces a link
        // at its name, never writing through it.
        static_cast<void>(replaceFile(path.parent_path() / "QUORLANL.PST", bytes));
    }
}

std::string firstRunDots(const std::string& label, size_t& base)
{
    if (label.empty()) {
        const std::string msg = "Preparing to run the Quorlan Interface for the first time.\r\n"
                                "This may take a few minutes.\r\n"
                                "Please wait.";
        base = msg.size();
        return msg;
    }
    // Each tick adds one dot until ten have been added, then the label returns to the base
    // message. With a base of 100, labels of 100 to 109 characters get a dot, and one of 110 is
    // cut back to 100.
    if (label.size() < base + 10)
        return label + ".";
    return label.substr(0, base);
}

} // namespace quorlan
