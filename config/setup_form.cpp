/*
 * Builds, fills and saves the setup dialog's rows, one per setup row, each labelled and typed from
 * setupRowSpec. activateSetupForm makes a fresh form, lays the layout file's help and allowed
 * characters over it, then fills values from the defaults file (factory values where a key is
 * missing) and, while a program is loaded, from the program's settings file. Typed text goes
 * through acceptedText. saveSetupFile checks the number rows, then rewrites the program's file or
 * the defaults file with the rows first and the file's other lines after. retrieveSetupFile takes
 * every row value from another .CFG file at once.
 */
#include "config/setup_form.h"

#include "config/settings.h"
#include "config/tool_offsets.h"
#include "core/station.h"
#include "core/text.h"

#include <algorithm>
#include <cctype>

namespace quorlan {

namespace {

// Text that is all blanks gives an empty view; "  a b " gives "a b".
std::string_view trimBlanks(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Tab is below 0x20, so withoutControl removes tabs as well.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string withoutControl(std::string_view s)
{
    std::string out;
    for (char c : s)
        if (!isControl(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// Matches the trimmed key, letter case ignored, against the first kSetupRowCount factory keys; -1
// when none matches.
int rowOfKey(std::string_view key)
{
    const std::string k = toLower(trimBlanks(key));
    for (int r = 0; r < kSetupRowCount; ++r)
        if (toLower(kDefaultsFactory[static_cast<size_t>(r)].key) == k)
            return r;
    return -1;
}

bool editable(const SetupRow& row) { return !row.hidden && row.enabled; }

} // namespace

// Text and Gains rows are both edited as plain text.
RowKind setupRowKind(int row)
{
    switch (setupRowSpec(row).kind) {
    case SettingKind::Flag:
    case SettingKind::UpperFlag:
        return RowKind::Flag;
    case SettingKind::Number:
        return RowKind::Number;
    case SettingKind::Text:
    case SettingKind::Gains:
        break;
    }
    return RowKind::Text;
}

SetupForm newSetupForm()
{
    SetupForm form;
    for (int r = 0; r < kSetupRowCount; ++r) {
        const SettingSpec& spec = setupRowSpec(r);
        SetupRow& row = form.rows[static_cast<size_t>(r)];
        row.label = std::string(spec.key);
        row.helpText = std::string(spec.help);
        row.defaultsOnly = spec.file == SettingFile::Defaults;
        row.keepCase = spec.setup & kFolder;
        row.hidden = spec.setup & kHidden;
    }
    return form;
}

// The layout is read in groups of three lines: key, help, allowed characters. A group with an
// unknown key is skipped, and a short last group leaves help or allowed characters empty. A help
// text starting with '!' makes the row defaults-only and loses the '!'. Without it the row is not
// defaults-only, whatever the table said.
void applySetupLayout(SetupForm& form, const std::vector<std::string>& layout)
{
    for (size_t i = 0; i < layout.size(); i += 3) {
        const int r = rowOfKey(layout[i]);
        if (r < 0)
            continue;
        SetupRow& row = form.rows[static_cast<size_t>(r)];
        std::string help = i + 1 < layout.size() ? layout[i + 1] : std::string();
        row.defaultsOnly = !help.empty() && help.front() == '!';
        if (row.defaultsOnly)
            help.erase(0, 1);
        row.helpText = withoutControl(help);
        row.allowedChars = i + 2 < layout.size() ? withoutControl(layout[i + 2]) : std::string();
    }
}

void activateSetupForm(Station& st, SetupForm& form)
{
    // The form is rebuilt on each activation, so unsaved edits from before are dropped.
    form = newSetupForm();
    form.programLoaded = !st.settings.programBasePath.empty();
    form.saveEnabled = !st.settings.lockOutSettingsChanges;
    st.settings.saveChangesEnabled = form.saveEnabled;
    if (auto layout = readLines(st.programFolder / kSetupLayoutFile))
        applySetupLayout(form, *layout);

    const auto defaults = readLines(defaultsFilePath(st)).value_or(std::vector<std::string>{});
    for (int r = 0; r < kSetupRowCount; ++r) {
        SetupRow& row = form.rows[static_cast<size_t>(r)];
        // Defaults-only rows are disabled while a program is loaded and keep the defaults file's
        // values.
        row.enabled = !(row.defaultsOnly && form.programLoaded);
        row.value = findSetting(defaults, row.label)
                        .value_or(std::string(kDefaultsFactory[static_cast<size_t>(r)].value));
    }
    if (!form.programLoaded)
        return;
    // Any failed read, not only a missing file, tries to make the file from the defaults. If that
    // fails too, every row keeps its defaults value.
    auto lines = readLines(programSettingsPath(st));
    if (!lines && createProgramSettingsFile(st))
        lines = readLines(programSettingsPath(st));
    if (!lines)
        return;
    // A key the program's file lacks keeps the defaults file's value: the file is completed at
    // the next Save, never replaced.
    for (SetupRow& row : form.rows)
        if (row.enabled)
            if (auto v = findSetting(*lines, row.label))
                row.value = *v;
}

// Control characters are dropped. With an allowed set, letter case ignored, "1.5" passes
// "0123456789.-" but "1,5" gives empty text; an empty set accepts anything. Letters are
// upper-cased unless the row keeps case.
std::string acceptedText(const SetupRow& row, std::string_view text)
{
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isControl(c))
            continue;
        if (!row.allowedChars.empty()) {
            const bool allowed = std::any_of(row.allowedChars.begin(), row.allowedChars.end(),
                                             [c](char a) {
                                                 return std::toupper(static_cast<unsigned char>(a)) ==
                                                        std::toupper(c);
                                             });
            // One refused character refuses the whole text: a paste is taken whole or not at
            // all, so that '1,5' never becomes '15'.
            if (!allowed)
                return {};
        }
        out += row.keepCase ? ch : static_cast<char>(std::toupper(c));
    }
    return out;
}

std::string cleanValue(std::string_view value) { return std::string(trimBlanks(withoutControl(value))); }

// After cleaning, the text must be an optional sign, digits with at most one point, then an
// optional exponent that follows a digit and has digits of its own. "-1.5E+3" passes, while "1e",
// ".e5" and "1 2" fail.
bool isNumberText(std::string_view value)
{
    const std::string v = cleanValue(value);
    size_t i = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        ++i;
    size_t digits = 0, points = 0;
    for (; i < v.size() && (std::isdigit(static_cast<unsigned char>(v[i])) || v[i] == '.'); ++i)
        (v[i] == '.' ? points : digits) += 1;
    if (points > 1 || digits + points == 0)
        return false;
    if (i < v.size() && digits > 0 && (v[i] == 'e' || v[i] == 'E')) {
        ++i;
        if (i < v.size() && (v[i] == '+' || v[i] == '-'))
            ++i;
        const size_t start = i;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])))
            ++i;
        if (i == start)
            return false;
    }
    return i == v.size();
}

// Gives one line per row in row order, then the existing lines whose key is no row's, in their
// order, without control characters; empty lines are dropped. Unknown keys survive a save this
// way.
std::vector<std::string> setupFileLines(const SetupForm& form,
                                        const std::vector<std::string>& existing)
{
    std::vector<std::string> out;
    std::vector<bool> used(existing.size(), false);
    for (const SetupRow& row : form.rows) {
        out.push_back(std::string(trimBlanks(row.label)) + "=" + cleanValue(row.value));
        // Later lines of the same key were never read; the row's line replaces them all.
        for (size_t i = 0; i < existing.size(); ++i)
            if (keyMatches(existing[i], row.label))
                used[i] = true;
    }
    for (size_t i = 0; i < existing.size(); ++i)
        if (!used[i] && !existing[i].empty())
            out.push_back(withoutControl(existing[i]));
    return out;
}

std::filesystem::path setupTargetFile(const Station& st)
{
    return st.settings.programBasePath.empty() ? defaultsFilePath(st) : programSettingsPath(st);
}

std::optional<int> rowNotANumber(const SetupForm& form)
{
    for (int r = 0; r < kSetupRowCount; ++r) {
        const SetupRow& row = form.rows[static_cast<size_t>(r)];
        if (editable(row) && setupRowKind(r) == RowKind::Number && !isNumberText(row.value))
            return r;
    }
    return std::nullopt;
}

Attempt<> saveSetupFile(Station& st, const SetupForm& form)
{
    // Both the form's state from activation and the current lock are checked.
    if (!form.saveEnabled || st.settings.lockOutSettingsChanges)
        return Failed{"Settings changes are locked out.  Nothing was saved."};
    if (const auto r = rowNotANumber(form)) {
        const SetupRow& row = form.rows[static_cast<size_t>(*r)];
        const bool empty = cleanValue(row.value).empty();
        return Failed{"The value of " + row.label + (empty ? " is empty." : " is not a number.") +
                      "  Nothing was saved."};
    }
    const auto target = setupTargetFile(st);
    // A target that cannot be read counts as empty, so only the rows' lines are written.
    const auto existing = readLines(target).value_or(std::vector<std::string>{});
    const auto written = writeLinesAtomically(target, setupFileLines(form, existing), newFileModeFor(st, target));
    if (!written)
        return Failed{"The settings could not be saved to " + target.string() + ": " + written.why() + "." +
                      "\r\nYour changes are still in the dialog."};
    return {};
}

// Examples: "C:\NC\PART" becomes "C:\NC\PART.CFG", "PART.cfg" stays as it is, and "PART.NC"
// becomes "PART.CFG". A dot before the last slash, as in "C:\V1.2\PART", is a folder's, so ".CFG"
// is appended.
std::string retrievePath(const std::string& chosen)
{
    const auto slash = chosen.find_last_of("/\\");
    const auto dot = chosen.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return chosen + ".CFG";
    if (toLower(chosen.substr(dot)) == ".cfg")
        return chosen;
    return chosen.substr(0, dot) + ".CFG";
}

std::filesystem::path retrieveFolder(const Station& st)
{
    // The Toolpath Dir value is cleaned first; a blank or missing value gives the program folder.
    const auto dir = readSetting(defaultsFilePath(st), "Toolpath Dir");
    if (dir && !cleanValue(*dir).empty())
        return cleanValue(*dir);
    return st.programFolder;
}

bool retrieveSetupFile(Station& st, SetupForm& form, const std::string& chosen)
{
    const std::string path = retrievePath(chosen);
    const auto lines = readLines(path);
    if (!lines) {
        st.ui.message("The settings file " + path + " cannot be read.\r\nNothing was retrieved.",
                      Buttons::Ok, Icon::Warning);
        return false;
    }
    // Values are gathered apart from the form, so one missing label leaves every row as it was.
    std::array<std::string, kSetupRowCount> values;
    for (int r = 0; r < kSetupRowCount; ++r) {
        const auto& label = form.rows[static_cast<size_t>(r)].label;
        auto v = findSetting(*lines, label);
        if (!v) {
            st.ui.message("The settings file " + path + " has no " + label +
                              " line.\r\nNothing was retrieved.",
                          Buttons::Ok, Icon::Warning);
            return false;
        }
        values[static_cast<size_t>(r)] = withoutControl(*v);
    }
    for (int r = 0; r < kSetupRowCount; ++r)
        form.rows[static_cast<size_t>(r)].value = values[static_cast<size_t>(r)];
    st.ui.message(path, Buttons::Ok, Icon::None, "Configuration file retrieved.");
    return true;
}

std::optional<std::string> lastJogPositionText(const Station& st, int row)
{
    if (row < 0 || row >= kSetupRowCount || setupRowSpec(row).jogField < 0)
        return std::nullopt;
    const auto lines = readLines(settingsFolderOf(st) / kJogPositionFile);
    if (!lines)
        return std::nullopt;
    // Fields from all lines are split at commas and trimmed, and empty ones are skipped, so the
    // index counts only non-empty fields. With lines "1.5, ,2" and "3", field 2 is "3".
    std::vector<std::string> fields;
    for (const auto& line : *lines) {
        size_t start = 0;
        for (;;) {
            const auto comma = line.find(',', start);
            const auto field = trimBlanks(std::string_view(line).substr(
                start, comma == std::string::npos ? std::string::npos : comma - start));
            if (!field.empty())
                fields.emplace_back(field);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    const auto index = static_cast<size_t>(setupRowSpec(row).jogField);
    if (fields.size() <= index)
        return std::nullopt;
    const double v = numberValue(fields[index]);
    // A zero shows as "0.000"; a field that is not a number reads as 0 as well.
    return v == 0 ? std::string("0.000") : toolOffsetText(v);
}

} // namespace quorlan
