#pragma once

#include "core/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace quorlan::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir : public TempFolder {
public:
    TempDir() : TempFolder(std::filesystem::temp_directory_path(), "quorlan-test") {}

    std::filesystem::path operator/(const std::string& name) const { return path() / name; }
};

inline void writeText(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file's permission bits (the link's target's for a link).
inline mode_t modeOf(const std::filesystem::path& p)
{
    struct stat s {};
    ::stat(p.c_str(), &s);
    return s.st_mode & 07777;
}

// The names in a folder, sorted: shows a temporary file that was not cleaned up.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string readText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lines joined with CR LF, as the station writes its settings files.
inline std::string crlf(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\r\n";
    return s;
}

} // namespace quorlan::test
