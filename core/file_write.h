#pragma once

#include "core/attempt.h"

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace quorlan {

// Every file the station makes in its settings folder, whatever the mask: the next operator of
// the group appends to it or replaces it.
inline constexpr mode_t kSettingsFileMode = 0660;

// Writes every byte to an open descriptor, going on after a short write or a signal; false on an
// error (errno says which).
inline bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The one way a whole file is replaced: the bytes go to a fresh temporary file beside `file`
// (mkstemp, never a name another user can guess), are synced, take the old file's permissions (and
// owner where this process may set it), and the temporary file is renamed over `file`; then the
// folder is synced. A link at `file` is replaced by the file, never written through. A new file
// gets `newFileMode`, or the permissions of the process's mask when none is given. An existing
// file this user may not write, or one that is no regular file, stays as it is. On failure
// nothing has changed, and the answer says why.
Attempt<> replaceFile(const std::filesystem::path& file, const std::string& bytes,
                        std::optional<mode_t> newFileMode = std::nullopt);

// Appends `bytes` to `file`, never through a link; a new file gets `newFileMode` (the mask's
// permissions when none is given). A failed append is cut back off the file, and the answer says
// why it failed.
Attempt<> appendToFile(const std::filesystem::path& file, const std::string& bytes,
                         std::optional<mode_t> newFileMode = std::nullopt);

} // namespace quorlan
