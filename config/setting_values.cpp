// How a settings value's text is read as a number or a flag.
#include "config/setting_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>

namespace quorlan {

// Skips leading blanks, then reads either an &H or &O whole number or a decimal number with
// optional sign, point and exponent. Blanks between its characters are skipped, so "1 2.5" reads
// as 12.5, and text with no digits gives 0.
double numberValue(std::string_view v)
{
    size_t i = 0;
    auto blank = [&](size_t k) { return k < v.size() && (v[k] == ' ' || v[k] == '\t'); };
    while (blank(i))
        ++i;
    // Only &H or &O, in either case, chooses a base. Any other character after '&' leaves base 0
    // and falls to the decimal read, which finds no digits there and gives 0.
    if (i + 1 < v.size() && v[i] == '&') {
        const char p = static_cast<char>(std::toupper(static_cast<unsigned char>(v[i + 1])));
        const int base = p == 'H' ? 16 : p == 'O' ? 8 : 0;
        if (base) {
            double n = 0;
            for (i += 2; i < v.size(); ++i) {
                if (blank(i))
                    continue;
                const int c = std::tolower(static_cast<unsigned char>(v[i]));
                // A non-digit gets 99, so it is never below the base and ends the number: "&H1F"
                // gives 1*16+15 = 31, and "&O19" stops at 9 and gives 1.
                int d = std::isdigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
                if (d >= base)
                    break;
                n = n * base + d;
            }
            return n;
        }
    }
    // Gather the number's characters, skipping blanks inside it, then convert in the C locale.
    std::string num;
    auto next = [&]() -> int {
        while (blank(i))
            ++i;
        return i < v.size() ? static_cast<unsigned char>(v[i]) : -1;
    };
    // Each appends a sign, or a run of digits, to `out`; takeDigits says whether it took any.
    auto takeSign = [&](std::string& out) {
        const int c = next();
        if (c == '+' || c == '-') {
            out += static_cast<char>(c);
            ++i;
        }
    };
    auto takeDigits = [&](std::string& out) {
        bool any = false;
        for (int c = next(); std::isdigit(c); c = next()) {
            out += static_cast<char>(c);
            any = true;
            ++i;
        }
        return any;
    };
    takeSign(num);
    bool digits = takeDigits(num);
    if (next() == '.') {
        num += '.';
        ++i;
        // Digits on either side of the point are enough: ".5" and "5." are read, while a lone "."
        // gives 0.
        digits = takeDigits(num) || digits;
    }
    if (!digits)
        return 0.0;
    // The exponent is kept only when it has digits: "2e3" gives 2000, while "2e" and "2e+" read as
    // 2.
    if (next() == 'e' || next() == 'E') {
        std::string exp = "e";
        ++i;
        takeSign(exp);
        if (takeDigits(exp))
            num += exp;
    }
    std::istringstream in(num);
    in.imbue(std::locale::classic());
    double d = 0;
    in >> d;
    if (in.fail() && !std::isfinite(d))
        return 0.0;
    return d;
}

// A Y or y anywhere counts, so "yes" and "only" are true; empty text is false.
bool flagValue(std::string_view v)
{
    return std::any_of(v.begin(), v.end(), [](char c) { return c == 'Y' || c == 'y'; });
}

// Only an upper-case Y counts: "Yes" is true, "yes" is false.
bool strictFlagValue(std::string_view v) { return v.find('Y') != std::string_view::npos; }

double clampSpeed(const Settings& s, double value)
{
    // MAX first, then MIN: with MIN above MAX every value comes out as MIN.
    if (value > s.maxSpeed)
        value = s.maxSpeed;
    if (value < s.minSpeed)
        value = s.minSpeed;
    return value;
}

// Splits at the first comma. Each side is trimmed of blanks and tabs, may carry one '+', and must
// be wholly a finite number: " -5, 10" gives {-5, 10}, while "1,2,3" fails because "2,3" is not
// wholly read.
std::optional<AxisTravel> travelValue(std::string_view value)
{
    auto number = [](std::string_view text) -> std::optional<double> {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        double v = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() ||
            !std::isfinite(v))
            return std::nullopt;
        return v;
    };
    const size_t comma = value.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const auto low = number(value.substr(0, comma));
    const auto high = number(value.substr(comma + 1));
    // Equal or reversed ends are refused: "10,10" and "10,5" both give nullopt.
    if (!low || !high || !(*low < *high))
        return std::nullopt;
    return AxisTravel{*low, *high};
}

} // namespace quorlan
