#pragma once

// A settings file with one key changed.

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quorlan::test {

// Replaces the whole line of `key` (a line that starts "key=") with `line`, which may be another
// key's line; the file must have the key.
inline void replaceLine(const std::filesystem::path& file, const std::string& key,
                        const std::string& line)
{
    std::string text = readText(file);
    const std::string start = key + "=";
    size_t at = text.rfind(start, 0) == 0 ? 0 : text.find("\n" + start);
    ASSERT_NE(at, std::string::npos) << key << " in " << file;
    if (at > 0)
        ++at;
    text.replace(at, text.find_first_of("\r\n", at) - at, line);
    writeText(file, text);
}

// Sets one key's value in a settings file that has the key.
inline void setKey(const std::filesystem::path& file, const std::string& key,
                   const std::string& value)
{
    replaceLine(file, key, key + "=" + value);
}

} // namespace quorlan::test
