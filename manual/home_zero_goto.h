#pragma once

#include <optional>
#include <string>

namespace quorlan {

struct Station;

enum class HomeOrZero { Home, Zero };

// The choices of the chooser's buttons, as it records them.
inline constexpr const char* kChooseX = "X";
inline constexpr const char* kChooseZ = "Z";
inline constexpr const char* kChooseAll = "ALL";
inline constexpr const char* kChooseCancel = "Cancel";

// Home or Zero button pressed (mouse-down): held for 0.8 s it acts on all axes, released
// earlier it opens the axis chooser. A key (fromKey) always opens the chooser.
void homebutton_MouseDown(Station& st, bool fromKey = false);
void ZeroButton_MouseDown(Station& st, bool fromKey = false);
// Ctrl+H and Ctrl+Z: all axes, without the chooser.
void homeZeroAllFromKey(Station& st, HomeOrZero what);
// The chooser's choice for a key typed in it: X, Z, A or L (any case) or Cancel for any other.
std::string HZDialog_KeyChoice(char32_t typed);
// Tick of homezerotriggertimer: homes or zeroes what the chooser recorded.
void homezerotriggertimer_Timer(Station& st);

// Goto button pressed: asks for the target in program coordinates, then goes there.
void GotoButton_MouseDown(Station& st);
// Characters a goto box takes: digits, backspace, ".", "-" and "+".
bool GotoForm_CharacterAllowed(char32_t typed);
// What a key typed in the goto dialog does, before its controls see it.
enum class GotoKey { None, Origin, Go, Cancel };
GotoKey GotoForm_Key(char32_t typed, bool escape);
// The text both boxes take for the key O: the program origin.
inline constexpr const char* kGotoOrigin = "0.000";
// The number a goto box holds (its leading number); nullopt when it holds none (empty, "-",
// "."), which leaves that axis where it is.
std::optional<double> gotoValue(const std::string& text);
// Tick of gototriggertimer: the straight move to the typed position at the rapid speed.
void gototriggertimer_Timer(Station& st);

} // namespace quorlan
