#pragma once

namespace quorlan {

// Key codes as the key map and the held-key tests count them (the station's own numbering;
// letters and digits are their upper-case character codes).
enum KeyCode : int {
    KeyBackspace = 8,
    KeyTab = 9,
    KeyEnter = 13,
    KeyShift = 16,
    KeyCtrl = 17,
    KeyAlt = 18,
    KeyEsc = 27,
    KeySpace = 32,
    KeyLeft = 37,
    KeyUp = 38,
    KeyRight = 39,
    KeyDown = 40,
    KeyG = 71,
    KeyH = 72,
    KeyL = 76,
    KeyT = 84,
    KeyV = 86,
    KeyX = 88,
    KeyZ = 90,
    KeyPadPlus = 107,
    KeyPadMinus = 109,
    KeyF1 = 112,
    KeyF2 = 113,
    KeyF3 = 114,
    KeyF4 = 115,
    KeyF5 = 116,
    KeyF6 = 117,
    KeyF7 = 118,
    KeyF8 = 119,
    KeyF9 = 120,
    KeyEquals = 187, // the main keyboard's "=" key
    KeyComma = 188,
    KeyMinus = 189, // the main keyboard's "-" key
    KeyPeriod = 190,
};

// What holdingjogkey answers for either of the main keyboard's "=" and "-" keys.
inline constexpr int kJogKeyEqualsOrMinus = 61;

// Modifier state of a key event, added together.
enum Modifier : int { ModShift = 1, ModCtrl = 2, ModAlt = 4 };

} // namespace quorlan
