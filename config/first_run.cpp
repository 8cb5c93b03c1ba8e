#include "config/first_run.h"

#include "core/folder_walk.h"
#include "core/station.h"
#include "core/text.h"

#include <sys/stat.h>

namespace quorlan {

namespace fs = std::filesystem;

namespace {

bool isDazed(const std::string& name) { return toUpper(name) == "DAZED.PST"; }

} // namespace

std::vector<fs::path> findDazedFiles(Station& st, const fs::path& root)
{
    std::vector<fs::path> found;
    FolderWalk walk;
    walk.enter = [&st](const fs::path&) {
        st.ui.processEvents(); // the window's dots and Ctrl+F12 between folders
        return !st.stopSearch;
    };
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
    const fs::path root =
        st.firstRunSearchRoot.empty() ? mountPointOf(st.programFolder) : st.firstRunSearchRoot;
    st.stopSearch = false;
    st.ui.showFirstRunWindow(&st.stopSearch);
    const auto found = findDazedFiles(st, root);
    st.ui.closeFirstRunWindow();
    const fs::path source = st.programFolder / "QUORLANL.PST";
    for (const auto& path : found) {
        std::error_code ec; // every copy error is passed over; the next folder is tried
        fs::copy_file(source, path.parent_path() / "QUORLANL.PST",
                      fs::copy_options::overwrite_existing, ec);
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
    if (label.size() < base + 10)
        return label + ".";
    return label.substr(0, base);
}

} // namespace quorlan
