#pragma once

#include "core/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
