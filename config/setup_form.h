#pragma once

#include "config/settings.h"
#include "core/attempt.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlan {

struct Station;

// The setup dialog's rows: the keys of the defaults file, in factory order (kSettingTable gives
// each its tab and place). The layout file in the program folder gives each row's help text, the
// "!" of a defaults-only row and the characters its box accepts; it never decides which keys
// exist.
inline constexpr const char* kSetupLayoutFile = "cfgsetup.dat";
inline constexpr const char* kJogPositionFile = "jog.pos";
inline constexpr int kToolpathDirRow = static_cast<int>(kToolpathDirLine);

enum class RowKind { Number, Flag, Text };
// How a row's value is read by the settings load: what Save checks.
RowKind setupRowKind(int row);

struct SetupRow {
    std::string label;        // the key
    std::string helpText;     // the table's until the layout file gives one
    bool defaultsOnly = false;
    std::string allowedChars; // empty: every character
    bool keepCase = false;    // a folder: typed letters stay as typed
    bool hidden = false;      // the Y axis rows, X-Y Config and the controller address
    bool enabled = true;      // a defaults-only row is disabled while a program is loaded
    std::string value;        // the box's text
};

struct SetupForm {
    std::array<SetupRow, kSetupRowCount> rows;
    bool programLoaded = false;
    bool saveEnabled = true; // LOCK OUT SETTINGS CHANGES off
};

// Rows with their keys and fixed properties, before a layout file or any value is read.
SetupForm newSetupForm();
// Groups of three lines (key, help text, accepted characters) matched to rows by key, outer
// blanks and letter case ignored; a group naming no row is ignored, a row without a group has
// no help text and accepts every character.
void applySetupLayout(SetupForm& form, const std::vector<std::string>& layout);

// What one showing of the dialog reads, once: the Save button's state from the lock-out, the
// layout file, the defaults file's values and, with a program loaded, its settings file's values
// for every row but the defaults-only ones (a key that file lacks takes the defaults file's
// value; a missing file is created from the defaults first). Keys are matched, never lines.
void activateSetupForm(Station& st, SetupForm& form);

// Of text typed or pasted into a row's box, what the box takes: no control character or line
// break ever, only the row's accepted characters (letter case ignored), in upper case unless the
// row keeps its case. Empty when nothing of it is accepted.
std::string acceptedText(const SetupRow& row, std::string_view text);

// A value as Save writes it: outer blanks removed, no control character.
std::string cleanValue(std::string_view value);
// True when a number row's value is a number: sign, digits with at most one point (a lone point
// reads as 0, as the tool offsets write it), an optional exponent.
bool isNumberText(std::string_view value);

// The lines Save writes: the 42 keys in factory order with the rows' clean values, then every
// other line of the file being replaced (keys it has beyond the 42, in their order); a second
// line of one of the 42 keys, which no reader ever saw, is not kept.
std::vector<std::string> setupFileLines(const SetupForm& form,
                                        const std::vector<std::string>& existing);
// The settings file Save writes: the program's while one is loaded, else the defaults file.
std::filesystem::path setupTargetFile(const Station& st);

// The first row the operator can edit that should hold a number and does not: the row Save
// refuses to write.
std::optional<int> rowNotANumber(const SetupForm& form);
// Save: refused while the lock-out holds, or when a row is not a number (rowNotANumber; the
// failure names the row); otherwise the target file is rewritten whole. A failed write leaves
// the file as it was and says why. Reloading the settings is the caller's.
Attempt<> saveSetupFile(Station& st, const SetupForm& form);

// Retrieve: the settings file for a chosen path, its letter case kept: a settings file as it
// is, any other file's extension replaced with ".CFG" (one is added to a name without one).
std::string retrievePath(const std::string& chosen);
// The folder the Retrieve file dialog starts in: Toolpath Dir of the defaults file, else the
// program folder.
std::filesystem::path retrieveFolder(const Station& st);
// Fills every row from the file (by key), or none of them when the file cannot be read or lacks
// a key; tells the operator which file was retrieved, or why it was not. True when filled.
[[nodiscard]] bool retrieveSetupFile(Station& st, SetupForm& form, const std::string& chosen);

// The right-click menu of the work offset rows (a jog field in the table): the value item's
// caption for the row from the jog position file, "0.000" for 0; nullopt when the file is
// missing, holds too few values, or the row has none.
std::optional<std::string> lastJogPositionText(const Station& st, int row);

} // namespace quorlan
