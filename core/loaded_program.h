#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace quorlan {

// The program the main window has loaded and shows: where it came from, where the chooser looks,
// and the three lines of it on display.
struct LoadedProgram {
    std::string path; // the loaded program's full path, as the chooser gave it
    std::filesystem::path chooserSearchRoot; // empty: the program folder's mount point
    std::array<std::string, 3> lines{};      // the three-line program display, top first
};

} // namespace quorlan
