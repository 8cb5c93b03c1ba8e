#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace quorlan {

// A depth-first walk below a folder that stays on that folder's file system and follows no
// symbolic link, for the searches that look through a whole drive.
struct FolderWalk {
    // Before a folder is read; false ends the walk.
    std::function<bool(const std::filesystem::path& folder)> enter;
    // For each entry of a folder that is not a symbolic link; false ends the walk.
    std::function<bool(const std::filesystem::path& entry, const struct stat& info)> visit;
};

// False when a callback ended the walk. Unreadable folders are passed over.
bool walkFolders(const std::filesystem::path& root, const FolderWalk& walk);

// The mount point of the file system holding `folder`: where a drive-wide search starts.
std::filesystem::path mountPointOf(const std::filesystem::path& folder);

} // namespace quorlan
