/*
 * Checks a typed password against the PASSWORD setting, hashed or plain, and runs the prompt that
 * gates a run or the setup dialog, recording a refusal in the run state.
 */
#include "config/password.h"

#include "config/password_hash.h"
#include "core/station.h"

#include <algorithm>
#include <string>

namespace quorlan {

bool passwordMatches(std::string_view setting, std::string_view typed)
{
    if (isPasswordHash(setting))
        return passwordHashMatches(setting, typed);
    std::string a = normalizedPassword(setting);
    std::string b = normalizedPassword(typed);
    // Every byte of the longer one is looked at, whatever the first difference.
    const size_t n = std::max(a.size(), b.size());
    // A length difference sets diff from the start, and the shorter string is padded with zeros.
    // "AB" against "ABC" fails on the lengths, and the loop still compares 0 with 'C'.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned>(x ^ y);
    }
    // The normalized copies are wiped before returning.
    wipe(a);
    wipe(b);
    return diff == 0;
}

bool checkPassword(Station& st)
{
    st.run.passwordRefused = false;
    // An empty setting asks nothing, and passwordRefused stays false.
    if (st.settings.password.empty())
        return true;
    // A hash asking for too many rounds is refused before any prompt, so no costly derivation
    // runs.
    if (passwordHashTooCostly(st.settings.password)) {
        st.ui.message("The PASSWORD line of CONTROL.DAT asks for more than " +
                          std::to_string(kPasswordHashMaxIterations) +
                          " rounds of its hash and is refused.\r\n"
                          "Ask the administrator to make the line again with quorlan-passwd.",
                      Buttons::Ok, Icon::Warning);
        st.run.passwordRefused = true;
        return false;
    }
    auto typed = st.ui.askPassword();
    // A cancelled window (no value) and a wrong word are both refusals.
    st.run.passwordRefused = !typed || !passwordMatches(st.settings.password, *typed);
    if (typed)
        wipe(*typed);
    return !st.run.passwordRefused;
}

} // namespace quorlan
