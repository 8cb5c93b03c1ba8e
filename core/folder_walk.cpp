/*
 * Walks a folder tree without leaving the root's filesystem and without following links. Each
 * folder is first offered to enter, and its entries are then offered to visit. Either callback can
 * stop the whole walk by answering false. Subfolders are walked after the folder's own entries, in
 * sorted path order. mountPointOf climbs from a folder to the top folder on the same device.
 */
#include "core/folder_walk.h"

#include <algorithm>
#include <vector>

namespace quorlan {

namespace fs = std::filesystem;

namespace {

bool walkFolder(const fs::path& dir, dev_t device, const FolderWalk& walk)
{
    if (walk.enter && !walk.enter(dir))
        return false;
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    // A folder that cannot be listed is skipped rather than ending the walk.
    if (ec)
        return true;
    std::vector<fs::path> folders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error partway through a listing ends this folder's listing, but the subfolders
        // already gathered are still walked.
        if (ec)
            break;
        const fs::path p = it->path();
        struct stat s {};
        // An entry that vanished or is a symbolic link is neither visited nor entered.
        if (::lstat(p.c_str(), &s) != 0 || S_ISLNK(s.st_mode))
            continue;
        // A subfolder on another device is still visited but is never entered.
        if (S_ISDIR(s.st_mode) && s.st_dev == device)
            folders.push_back(p);
        if (walk.visit && !walk.visit(p, s))
            return false;
    }
    std::sort(folders.begin(), folders.end());
    for (const auto& f : folders)
        if (!walkFolder(f, device, walk))
            return false;
    return true;
}

} // namespace

bool walkFolders(const fs::path& root, const FolderWalk& walk)
{
    struct stat s {};
    if (::lstat(root.c_str(), &s) != 0 || !S_ISDIR(s.st_mode))
        return true;
    return walkFolder(root, s.st_dev, walk);
}

std::filesystem::path mountPointOf(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(folder, ec);
    struct stat s {};
    if (ec || ::stat(p.c_str(), &s) != 0)
        return p.root_path();
    // Climbs while the parent is on the same device, and stops at the root, whose parent is
    // itself.
    while (p.has_parent_path() && p.parent_path() != p) {
        struct stat ps {};
        if (::stat(p.parent_path().c_str(), &ps) != 0 || ps.st_dev != s.st_dev)
            break;
        p = p.parent_path();
    }
    return p;
}

} // namespace quorlan
