#include "core/file_write.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace quorlan {

namespace fs = std::filesystem;

namespace {

mode_t maskedMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void syncFolder(const fs::path& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir); // the rename itself on disk; a failure here loses nothing written
        ::close(dir);
    }
}

} // namespace

Attempt<> replaceFile(const fs::path& file, const std::string& bytes,
                        std::optional<mode_t> newFileMode)
{
    struct stat old {};
    const bool exists = ::lstat(file.c_str(), &old) == 0;
    const bool link = exists && S_ISLNK(old.st_mode);
    if (exists && !link && !S_ISREG(old.st_mode))
        return Failed{std::strerror(S_ISDIR(old.st_mode) ? EISDIR : EINVAL)};
    // A file the user may not write stays as it is, although its folder would allow a rename.
    if (exists && !link && ::access(file.c_str(), W_OK) != 0)
        return Failed{std::strerror(errno)};

    fs::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    std::string name = ".";
    name += file.filename().string();
    name += ".XXXXXX";
    std::string tmp = (folder / name).string();
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return Failed{std::strerror(errno)};
    mode_t mode = newFileMode.value_or(maskedMode());
    if (exists && !link) {
        mode = old.st_mode & 07777;
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Another owner cannot be kept by an ordinary user; the permissions still are.
        }
    }
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return Failed{std::strerror(err)};
    }
    syncFolder(folder);
    return {};
}

Attempt<> appendToFile(const fs::path& file, const std::string& bytes,
                         std::optional<mode_t> newFileMode)
{
    // Non-blocking so that a fifo planted under the name fails instead of hanging the station.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(file.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(file.c_str(), flags | O_CREAT | O_EXCL, 0600);
        if (fd >= 0 && ::fchmod(fd, newFileMode.value_or(maskedMode())) != 0) {
            // The record still goes in; only its permissions are the creator's.
        }
        if (fd < 0 && errno == EEXIST)
            fd = ::open(file.c_str(), flags); // made by someone else meanwhile
    }
    if (fd < 0)
        return Failed{std::strerror(errno)};
    struct stat before {};
    const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    if (!regular)
        errno = EINVAL;
    bool ok = regular && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    if (!ok && regular && ::ftruncate(fd, before.st_size) != 0) {
        // The partial record stays; the reason given is still the write's.
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        return Failed{std::strerror(err)};
    return {};
}

} // namespace quorlan
