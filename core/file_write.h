#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

#include <unistd.h>

namespace quorlan {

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

} // namespace quorlan
