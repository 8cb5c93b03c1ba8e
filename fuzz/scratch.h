#pragma once

// A folder of the fuzz process's own for the files a target writes, in memory when the system
// has a memory file system (settings writes end in fsync), removed when the process ends.

#include "core/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quorlan::fuzz {

// A folder that cannot be made ends the process (the exception is not caught).
class Scratch : public TempFolder {
public:
    explicit Scratch(const char* name) : TempFolder(base(), name) {}

private:
    static std::filesystem::path base()
    {
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        return std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
    }
};

inline void writeBytes(const std::filesystem::path& file, const void* data, size_t size)
{
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
        std::perror(file.c_str());
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

} // namespace quorlan::fuzz
