/*
 * Writes tool offsets into a settings file. toolOffsetFile picks the loaded program's settings
 * file, or the defaults file when no program is loaded. writeToolOffset reads that file's lines
 * whole, changes the two key lines for one tool in memory and hands all the lines back in one
 * write, so no other line changes. toolOffsetText formats every value written.
 */
#include "config/tool_offsets.h"

#include "config/settings.h"
#include "core/station.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace quorlan {

std::string toolOffsetText(double value)
{
    // Rounded to four decimals in whole ten-thousandths, so no locale or binary fraction shows.
    const long long units = std::llround(value * 10000.0);
    // Anything under half a ten-thousandth rounds to zero and becomes the lone point: 0.00004
    // gives units 0, so the text is ".".
    if (units == 0)
        return ".";
    const unsigned long long a = static_cast<unsigned long long>(units < 0 ? -units : units);
    std::string text = units < 0 ? "-" : "";
    // The whole part is written only from 1 up, so 0.25 gives units 2500, then "." and "2500"
    // trimmed to "25", making ".25".
    if (a >= 10000)
        text += std::to_string(a / 10000);
    text += '.';
    char frac[8];
    std::snprintf(frac, sizeof frac, "%04llu", a % 10000);
    std::string f = frac;
    // Trailing zeros go, so 3 gives units 30000, the fraction "0000" trims to nothing and the text
    // ends as "3.".
    while (!f.empty() && f.back() == '0')
        f.pop_back();
    return text + f;
}

std::filesystem::path toolOffsetFile(const Station& st)
{
    return st.settings.programBasePath.empty() ? defaultsFilePath(st) : programSettingsPath(st);
}

Attempt<> writeToolOffset(const std::filesystem::path& file, int tool, double x, double z,
                            std::optional<mode_t> newFileMode)
{
    if (tool < 1 || tool > kToolCount)
        return Failed{"there is no tool " + std::to_string(tool)};
    // The file is opened first so that an unreadable file fails with the system's reason from
    // errno in the message.
    std::ifstream probe(file, std::ios::binary);
    if (!probe)
        return Failed{std::string("it cannot be read (") + std::strerror(errno) + ")"};
    probe.close();
    auto lines = readLines(file);
    if (!lines)
        return Failed{"it cannot be read"};
    const std::string n = std::to_string(tool);
    const std::pair<std::string, double> keys[] = {{"Tool " + n + " Offset", x},
                                                    {"Tool " + n + " Z Offset", z}};
    for (const auto& [key, value] : keys) {
        bool found = false;
        // Every line holding the key is rewritten, not only the first, so a repeated key never
        // keeps an old value.
        for (auto& line : *lines) {
            if (keyMatches(line, key)) {
                // The line keeps its own spelling of the key; only the value is new.
                line = line.substr(0, line.find('=') + 1) + toolOffsetText(value);
                found = true;
            }
        }
        // A missing key is added at the end, the X offset before the Z offset.
        if (!found)
            lines->push_back(key + "=" + toolOffsetText(value));
    }
    return writeLinesAtomically(file, *lines, newFileMode);
}

} // namespace quorlan
