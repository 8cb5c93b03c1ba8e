#pragma once

#include <string>
#include <string_view>

namespace quorlan {

struct Station;

// The typed word against the PASSWORD setting: both without leading and trailing blanks and in
// upper case. The comparison takes the same time wherever the two differ. A setting in the hashed
// form (config/password_hash.h) is compared with the key derived from the typed word.
bool passwordMatches(std::string_view setting, std::string_view typed);

// The password check before a run or the setup dialog: with a PASSWORD set, the password window
// is shown; anything but OK with the right word (a wrong word, Cancel, Esc, the close box) is a
// refusal. Sets passwordRefused accordingly and returns true when the caller may go on. With no
// PASSWORD set it asks nothing and returns true.
[[nodiscard]] bool checkPassword(Station& st);

} // namespace quorlan
