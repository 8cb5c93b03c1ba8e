#pragma once

#include <cctype>
#include <charconv>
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

// A number as the messages write it: up to 15 significant digits ("%.15g"), whatever the
// process's locale.
inline std::string generalNumber(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

// A number with a fixed count of decimals, whatever the process's locale ("#0.000").
inline std::string fixedText(double v, int decimals)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

} // namespace quorlan
