// The settings files as the station keeps them: their names, the factory files, the completion
// of short files, and the loads that fill the records from them (the keys in setting_table.h).
#include "config/settings.h"

#include "config/axis.h"
#include "config/first_run.h"
#include "core/file_write.h"
#include "core/station.h"
#include "core/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorlan {

// --- files ---------------------------------------------------------------------------------------

std::filesystem::path machineFilePath(const Station& st) { return st.programFolder / kMachineFile; }
std::filesystem::path defaultsFilePath(const Station& st)
{
    return settingsFolderOf(st) / kDefaultsFile;
}
std::filesystem::path programSettingsPath(const Station& st)
{
    return st.settings.programBasePath + ".CFG";
}

std::string basePathOf(const std::string& programPath)
{
    const auto slash = programPath.find_last_of("/\\");
    const auto dot = programPath.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return programPath;
    return programPath.substr(0, dot);
}

std::optional<mode_t> newFileModeFor(const Station& st, const std::filesystem::path& file)
{
    const auto folder = [](const std::filesystem::path& p) { return (p / "").lexically_normal(); };
    if (folder(file.parent_path()) == folder(settingsFolderOf(st)))
        return kSettingsFileMode;
    return std::nullopt;
}

namespace {

void tellWriteFailure(Station& st, const std::filesystem::path& file, const std::string& reason)
{
    st.ui.message("Could not write the settings file " + file.string() + ": " + reason + "." +
                      "\r\nThe station goes on with the settings it has.",
                  Buttons::Ok, Icon::Warning);
}

} // namespace

bool writeLinesSafely(Station& st, const std::filesystem::path& file,
                      const std::vector<std::string>& lines)
{
    const auto written = writeLinesAtomically(file, lines, newFileModeFor(st, file));
    if (written)
        return true;
    tellWriteFailure(st, file, written.why());
    return false;
}

namespace {

template <size_t N> std::vector<std::string> factoryLines(const std::array<FactoryLine, N>& table)
{
    std::vector<std::string> out;
    for (const auto& f : table)
        out.push_back(std::string(f.key) + "=" + std::string(f.value));
    return out;
}

const FactoryLine* factoryBegin(SettingsFileKind file)
{
    return file == SettingsFileKind::Machine ? kMachineFactory.data() : kDefaultsFactory.data();
}
size_t factorySize(SettingsFileKind file)
{
    return file == SettingsFileKind::Machine ? kMachineFactory.size() : kDefaultsFactory.size();
}

} // namespace

bool writeDefaultMachineFile(Station& st)
{
    return writeLinesSafely(st, machineFilePath(st), factoryLines(kMachineFactory));
}

bool writeDefaultDefaultsFile(Station& st, const std::string& address)
{
    auto lines = factoryLines(kDefaultsFactory);
    lines[kControllerAddressLine] = "Controller Address=" + address;
    return writeLinesSafely(st, defaultsFilePath(st), lines);
}

std::vector<std::string> completeLines(const std::vector<std::string>& lines, SettingsFileKind file,
                                       const std::vector<std::string>* fallback)
{
    const FactoryLine* factory = factoryBegin(file);
    const size_t count = factorySize(file);
    std::vector<bool> used(lines.size(), false);
    std::vector<std::string> out;
    for (size_t k = 0; k < count; ++k) {
        const auto& f = factory[k];
        bool found = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!used[i] && keyMatches(lines[i], f.key)) {
                out.push_back(lines[i]);
                used[i] = true;
                found = true;
                break;
            }
        }
        if (!found) {
            std::optional<std::string> v;
            if (fallback)
                v = findSetting(*fallback, f.key);
            out.push_back(std::string(f.key) + "=" + (v ? *v : std::string(f.value)));
        }
    }
    for (size_t i = 0; i < lines.size(); ++i)
        if (!used[i] && !lines[i].empty())
            out.push_back(lines[i]);
    return out;
}

namespace {

// A settings file read once for a load. A file that is missing or lacks keys is completed on
// disk (or, when it cannot be written, in memory only) so that every required key has a value.
struct SettingsSource {
    std::vector<std::string> lines;
};

bool hasAllKeys(const std::vector<std::string>& lines, SettingsFileKind file)
{
    const FactoryLine* factory = factoryBegin(file);
    return std::all_of(factory, factory + factorySize(file),
                       [&](const FactoryLine& f) { return findSetting(lines, f.key).has_value(); });
}

std::string unreadableMessage(const std::string& file, const std::string& why)
{
    return "The settings file " + file + " cannot be read: " + why + ".\r\n" +
           "It is left as it is. Start, jogging, home, zero, goto and the spindle are refused "
           "until it can be read.";
}

// Reads a settings file. One that is there but cannot be read is noted in `unreadable` and the
// operator told the first time; only a missing file may be made anew.
LinesRead readNoting(Station& st, const std::filesystem::path& file)
{
    auto read = readSettingsLines(file);
    auto& bad = st.settings.unreadable;
    if (read.lines || read.error == ENOENT) {
        bad.erase(file.string());
        return read;
    }
    const std::string why = std::strerror(read.error);
    const bool known = bad.count(file.string()) != 0;
    bad[file.string()] = why;
    if (!known)
        st.ui.message(unreadableMessage(file.string(), why), Buttons::Ok, Icon::Warning);
    return read;
}

bool notAllowed(const std::string& reason)
{
    return reason == std::strerror(EACCES) || reason == std::strerror(EPERM) ||
           reason == std::strerror(EROFS);
}

// The machine file or the defaults file, repaired when missing or incomplete. A file that cannot
// be read is left as it is; the station then runs on the factory values in memory.
SettingsSource openRepaired(Station& st, const std::filesystem::path& file, SettingsFileKind kind)
{
    const auto read = readNoting(st, file);
    if (read.lines && hasAllKeys(*read.lines, kind))
        return {*read.lines};
    auto fixed = completeLines(read.lines.value_or(std::vector<std::string>{}), kind);
    if (!read.lines && read.error != ENOENT)
        return {fixed};
    const auto written = writeLinesAtomically(file, fixed, newFileModeFor(st, file));
    // The machine file is the machine builder's: where the operators may not write it, the
    // completed values in memory are all the station needs and nobody is told. Any other failed
    // write is told; the station runs on the completed values all the same.
    if (!written && !(file == machineFilePath(st) && notAllowed(written.why())))
        tellWriteFailure(st, file, written.why());
    return {fixed};
}

// One key's value handed to its field, read as its kind. A required key a file lacks reads as
// its empty text (the files are completed before they are read); an optional one as unknown.
void applySetting(Station& st, const SettingSpec& s, const std::optional<std::string>& text)
{
    if (!s.apply)
        return;
    SettingValue v;
    if (text || isRequired(s))
        v.text = text ? std::string_view(*text) : std::string_view();
    const std::string_view t = v.text.value_or("");
    if (s.kind == SettingKind::Number)
        v.number = numberValue(t);
    else if (s.kind == SettingKind::Flag)
        v.flag = flagValue(t);
    else if (s.kind == SettingKind::UpperFlag)
        v.flag = strictFlagValue(t);
    s.apply(st, v);
}

// Every key of the table from `first` to `last` that `load` reads (of the one file `only` when
// given), from the file it lives in.
struct LoadSources {
    const SettingsSource* machine = nullptr; // nullptr: each key read from CONTROL.DAT itself
    const SettingsSource& defaults;
    const SettingsSource& program;
};
void applyRows(Station& st, const LoadSources& from, unsigned load, size_t first, size_t last,
               std::optional<SettingsFileKind> only = std::nullopt)
{
    for (size_t i = first; i < last; ++i) {
        const SettingSpec& s = kSettingTable[i];
        if (!(s.loads & load) || (only && !inFile(s, *only)))
            continue;
        std::optional<std::string> text;
        if (s.file == SettingFile::Machine) {
            if (from.machine) {
                text = findSetting(from.machine->lines, s.key);
            } else {
                // A run load takes the one machine key it reads from the file as it stands.
                text = readSetting(machineFilePath(st), s.key);
                if (!text && isRequired(s))
                    text = std::string(s.factory);
            }
        } else {
            text = findSetting((s.file == SettingFile::Defaults ? from.defaults : from.program).lines, s.key);
        }
        applySetting(st, s, text);
    }
}

// The keys up to X-Y Config set the scales and the axis letters, which a Full load's display
// needs before any speed is read.
constexpr size_t kSpeedsFirst = tableIndexOf("X-Y Config") + 1;

} // namespace

void readStartupConfiguration(Station& st)
{
    // An installed station's machine file comes with the package: the first-run search is a
    // source build's only.
    if (readSettingsLines(machineFilePath(st)).error == ENOENT && st.settingsFolder.empty()) {
        runFirstRunSetup(st);
        // An existing defaults file keeps the operator's defaults, Toolpath Dir and tool
        // offsets: the defaults block below completes it (or writes the factory file when
        // there is none) instead of overwriting it.
    }
    const SettingsSource defaults = openRepaired(st, defaultsFilePath(st), SettingsFileKind::Defaults);
    applyRows(st, {nullptr, defaults, defaults}, kAtStartup, 0, kSettingTable.size(),
              SettingsFileKind::Defaults);
    const SettingsSource machine = openRepaired(st, machineFilePath(st), SettingsFileKind::Machine);
    applyRows(st, {&machine, defaults, defaults}, kAtStartup, 0, kSettingTable.size(),
              SettingsFileKind::Machine);
    st.settings.isLathe = true;
    st.modal.plane = Plane::ZX;
    st.settings.saveChangesEnabled = !st.settings.lockOutSettingsChanges;
}

bool createProgramSettingsFile(Station& st)
{
    auto defaults = readLines(defaultsFilePath(st)).value_or(std::vector<std::string>{});
    if (!writeLinesSafely(st, programSettingsPath(st), defaults))
        return false;
    std::string name = st.settings.programName;
    if (auto dot = name.find_last_of('.'); dot != std::string::npos)
        name = name.substr(0, dot);
    st.ui.message("A new  " + toUpper(name) + ".CFG  file was created using default settings.\r" +
                  "Be sure to check the SETUP before running the file.");
    return true;
}

void loadProgramSettings(Station& st, LoadMode mode, const std::function<void()>& scalesRead)
{
    Settings& s = st.settings;
    // The defaults file is always read (home settings); complete it first so that a key missing
    // there never sends the load round in circles.
    const SettingsSource defaults = openRepaired(st, defaultsFilePath(st), SettingsFileKind::Defaults);
    SettingsSource src = defaults;
    // A program settings file that could not be read counts only while its program is loaded.
    std::erase_if(s.unreadable, [&](const auto& entry) {
        return entry.first != machineFilePath(st).string() &&
               entry.first != defaultsFilePath(st).string();
    });
    if (!s.programBasePath.empty()) {
        const auto file = programSettingsPath(st);
        const auto read = readNoting(st, file);
        auto lines = read.lines;
        if (!lines && read.error == ENOENT) {
            // A program chosen for the first time gets a copy of the defaults.
            if (createProgramSettingsFile(st))
                lines = readLines(file);
        }
        if (lines && !hasAllKeys(*lines, SettingsFileKind::Defaults)) {
            // Keep the program's own values; take what is missing from the defaults file.
            auto fixed = completeLines(*lines, SettingsFileKind::Defaults, &defaults.lines);
            // A failed write is told there; the run takes the completed values all the same.
            static_cast<void>(writeLinesSafely(st, file, fixed));
            lines = fixed;
        }
        if (lines)
            src = {*lines};
    }

    const unsigned load = loadBit(mode);
    const LoadSources from{nullptr, defaults, src};
    applyRows(st, from, load, 0, kSpeedsFirst);
    if (mode == LoadMode::Full && scalesRead)
        scalesRead();
    if (mode != LoadMode::Paused)
        setAxisLetters(st, s.xyConfig);
    applyRows(st, from, load, kSpeedsFirst, kSettingTable.size());
    // The file's feeds are the run's from a full or paused load on; after a run the program's
    // F words stay in force.
    if (mode != LoadMode::AfterRun) {
        st.run.feed.cut = s.cutSpeed;
        st.run.feed.plunge = s.plungeSpeed;
    }
    for (int n = 1; n <= 8; ++n)
        s.toolOffsets[n] = {s.workOffset[0] + s.toolOffsetX[n], s.workOffset[2] + s.toolOffsetZ[n]};
}

bool settingsReadable(Station& st)
{
    if (st.settings.unreadable.empty())
        return true;
    // Read again: a file that could not be read may be readable now, and its values replace
    // the factory ones the station ran on meanwhile.
    readStartupConfiguration(st);
    loadProgramSettings(st, LoadMode::Full);
    if (st.settings.unreadable.empty())
        return true;
    const auto& [file, why] = *st.settings.unreadable.begin();
    st.ui.message(unreadableMessage(file, why), Buttons::Ok, Icon::Warning);
    return false;
}

} // namespace quorlan
