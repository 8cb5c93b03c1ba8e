#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorlan {

struct Station;

// The first-run setup: finds every DAZED.PST (any letter case) below the search root and copies
// QUORLANL.PST from the program folder beside each.
void runFirstRunSetup(Station& st);
// Depth first below root, on root's file system only, following no symbolic link; lets window
// events run before entering each folder and returns at once when stopSearch is set.
std::vector<std::filesystem::path> findDazedFiles(Station& st, const std::filesystem::path& root);

// One tick of the first-run window's dots: the label's next text. `base` remembers the length of
// the message once it has been set.
std::string firstRunDots(const std::string& label, size_t& base);

} // namespace quorlan
