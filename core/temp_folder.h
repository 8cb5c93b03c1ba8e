#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quorlan {

// A fresh folder of this process's own, "<base>/<prefix>-XXXXXX", removed with everything in it.
// Throws std::runtime_error when it cannot be made.
class TempFolder {
public:
    TempFolder(const std::filesystem::path& base, const std::string& prefix)
    {
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch folder in " + base.string() + ": " +
                                     std::strerror(errno));
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace quorlan
