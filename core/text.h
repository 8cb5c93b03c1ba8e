#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace quorlan {

// Letter case of plain 8-bit text, as the settings files and program names use it.
inline std::string toLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

inline std::string toUpper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace quorlan
