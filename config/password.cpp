#include "config/password.h"

#include "core/station.h"
#include "core/text.h"

#include <algorithm>

namespace quorlan {

namespace {

std::string_view trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

} // namespace

bool passwordMatches(std::string_view setting, std::string_view typed)
{
    const std::string a = toUpper(trimmed(setting));
    const std::string b = toUpper(trimmed(typed));
    // Every byte of the longer one is looked at, whatever the first difference.
    const size_t n = std::max(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

bool checkPassword(Station& st)
{
    st.run.passwordRefused = false;
    if (st.settings.password.empty())
        return true;
    const auto typed = st.ui.askPassword();
    st.run.passwordRefused = !typed || !passwordMatches(st.settings.password, *typed);
    return !st.run.passwordRefused;
}

} // namespace quorlan
