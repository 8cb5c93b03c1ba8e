#include "config/settings.h"

#include "config/axis.h"
#include "config/first_run.h"
#include "core/file_write.h"
#include "core/machine_constants.h"
#include "core/station.h"
#include "core/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace quorlan {

const std::array<FactoryLine, 31> kMachineFactory = {{
    {"NO SERVO CARD", "N"},
    {"PNP", "Y"},
    {"ALWAYS FULL SCREEN", "Y"},
    {"LATHE SPINDLE SCALE", "4000"},
    {"WOOD LATHE", "N"},
    {"HOME X FIRST", "Y"},
    {"SWAP AXIS 0 KEYS", "N"},
    {"SWAP AXIS 1 KEYS", "Y"},
    {"SWAP AXIS 2 KEYS", "N"},
    {"SWAP AXES Y-Z KEYS", "Y"},
    {"IGNORE SAFETY SHIELD", "N"},
    {"USE ABSOLUTE IJK", "N"},
    {"JOG DEFAULT STEP SIZE", "0.1"},
    {"JOG CONTINUOUS DEFAULT", "Y"},
    {"MAX SPEED", "150"},
    {"MIN SPEED", "0.1"},
    {"LOCK OUT DEFAULT CONFIG", "N"},
    {"LOCK OUT CONFIG ON EXECUTE", "N"},
    {"LOCK OUT EXECUTE", "N"},
    {"LOCK OUT JOG", "N"},
    {"LOCK OUT SETTINGS CHANGES", "N"},
    {"PASSWORD", ""},
    {"M0 GAINS", kFactoryAxisGains},
    {"M1 GAINS", kFactoryAxisGains},
    {"M2 GAINS", kFactoryAxisGains},
    {"M3 GAINS", kFactorySpindleGains},
    {"MIN SPINDLE RPM", "600"},
    {"MAX SPINDLE RPM", "2000"},
    {"PERFORM OFFSET MOTION", "N"},
    {"IGNORE LIMIT SWITCHES", "N"},
    {"TOOLPATH FILE EXTENSION", ".NC"},
}};

const std::array<FactoryLine, 42> kDefaultsFactory = {{
    {"M1 Scale", "40640"},
    {"M2 Scale", "0"},
    {"M3 Scale", "40640"},
    {"X-Y Config", "1"},
    {"Rapid Speed", "100"},
    {"Cut Speed", "20"},
    {"Plunge Speed", "10"},
    {"Override Spd", "Y"},
    {"Rapid Accel", "20"},
    {"Cut Accel", "10"},
    {"Jog Speed", "100"},
    {"Jog Accel", "20"},
    {"Home Before Run", "Y"},
    {"X Offset", "0.000"},
    {"Y Offset", "0.000"},
    {"Z Offset", "0.000"},
    {"Spindle Mode", "2"},
    {"Pause Mode", "N"},
    {"Home After Run", "Y"},
    {"Toolpath Dir", ""},
    {"Controller Address", "0"},
    {"Home Speed", "80"},
    {"Home Accel", "70"},
    {"M1 Home Backoff", "-0.1"},
    {"M2 Home Backoff", "0"},
    {"M3 Home Backoff", "-0.1"},
    {"Tool 1 Offset", "0.000"},
    {"Tool 1 Z Offset", "0.000"},
    {"Tool 2 Offset", "0.000"},
    {"Tool 2 Z Offset", "0.000"},
    {"Tool 3 Offset", "0.000"},
    {"Tool 3 Z Offset", "0.000"},
    {"Tool 4 Offset", "0.000"},
    {"Tool 4 Z Offset", "0.000"},
    {"Tool 5 Offset", "0.000"},
    {"Tool 5 Z Offset", "0.000"},
    {"Tool 6 Offset", "0.000"},
    {"Tool 6 Z Offset", "0.000"},
    {"Tool 7 Offset", "0.000"},
    {"Tool 7 Z Offset", "0.000"},
    {"Tool 8 Offset", "0.000"},
    {"Tool 8 Z Offset", "0.000"},
}};

// --- line format ---------------------------------------------------------------------------------

namespace {

// The key of a line (text before its first "="), or nullopt for a line without "=".
std::optional<std::string_view> keyOf(std::string_view line)
{
    auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return line.substr(0, eq);
}

} // namespace

bool keyMatches(std::string_view line, std::string_view key)
{
    auto k = keyOf(line);
    return k && toLower(*k) == toLower(key);
}

std::optional<std::string> findSetting(const std::vector<std::string>& lines, std::string_view key)
{
    for (const auto& line : lines)
        if (keyMatches(line, key))
            return line.substr(line.find('=') + 1);
    return std::nullopt;
}

LinesRead readSettingsLines(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {std::nullopt, errno};
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return {std::nullopt, err};
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return {std::move(lines), 0};
}

std::optional<std::vector<std::string>> readLines(const std::filesystem::path& file)
{
    return readSettingsLines(file).lines;
}

std::optional<std::string> readSetting(const std::filesystem::path& file, std::string_view key)
{
    auto lines = readLines(file);
    if (!lines)
        return std::nullopt;
    return findSetting(*lines, key);
}

// --- value kinds ---------------------------------------------------------------------------------

double numberValue(std::string_view v)
{
    size_t i = 0;
    auto blank = [&](size_t k) { return k < v.size() && (v[k] == ' ' || v[k] == '\t'); };
    while (blank(i))
        ++i;
    if (i + 1 < v.size() && v[i] == '&') {
        const char p = static_cast<char>(std::toupper(static_cast<unsigned char>(v[i + 1])));
        const int base = p == 'H' ? 16 : p == 'O' ? 8 : 0;
        if (base) {
            double n = 0;
            for (i += 2; i < v.size(); ++i) {
                if (blank(i))
                    continue;
                const int c = std::tolower(static_cast<unsigned char>(v[i]));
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
        digits = takeDigits(num) || digits;
    }
    if (!digits)
        return 0.0;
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

bool flagValue(std::string_view v)
{
    return std::any_of(v.begin(), v.end(), [](char c) { return c == 'Y' || c == 'y'; });
}

bool strictFlagValue(std::string_view v) { return v.find('Y') != std::string_view::npos; }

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

std::string writeLinesAtomically(const std::filesystem::path& file,
                                 const std::vector<std::string>& lines,
                                 std::optional<mode_t> newFileMode)
{
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    return replaceFile(file, text, newFileMode);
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
    const std::string reason = writeLinesAtomically(file, lines, newFileModeFor(st, file));
    if (reason.empty())
        return true;
    tellWriteFailure(st, file, reason);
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

std::vector<std::string> completeLines(const std::vector<std::string>& lines,
                                       const FactoryLine* factory, size_t count,
                                       const std::vector<std::string>* fallback)
{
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
// disk (or, when it cannot be written, in memory only) so that every key has a value.
struct SettingsSource {
    std::vector<std::string> lines;
    std::optional<std::string> get(std::string_view key) const { return findSetting(lines, key); }
    std::string text(std::string_view key) const { return get(key).value_or(std::string()); }
    double number(std::string_view key) const { return numberValue(text(key)); }
    bool flag(std::string_view key) const { return flagValue(text(key)); }
    bool strict(std::string_view key) const { return strictFlagValue(text(key)); }
};

template <size_t N> bool hasAllKeys(const std::vector<std::string>& lines,
                                    const std::array<FactoryLine, N>& table)
{
    return std::all_of(table.begin(), table.end(),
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
template <size_t N>
SettingsSource openRepaired(Station& st, const std::filesystem::path& file,
                            const std::array<FactoryLine, N>& table)
{
    const auto read = readNoting(st, file);
    if (read.lines && hasAllKeys(*read.lines, table))
        return {*read.lines};
    auto fixed = completeLines(read.lines.value_or(std::vector<std::string>{}), table.data(), N);
    if (!read.lines && read.error != ENOENT)
        return {fixed};
    const std::string reason = writeLinesAtomically(file, fixed, newFileModeFor(st, file));
    // The machine file is the machine builder's: where the operators may not write it, the
    // completed values in memory are all the station needs and nobody is told. Any other failed
    // write is told; the station runs on the completed values all the same.
    if (!reason.empty() && !(file == machineFilePath(st) && notAllowed(reason)))
        tellWriteFailure(st, file, reason);
    return {fixed};
}

void readDefaultsBlock(Station& st)
{
    const auto src = openRepaired(st, defaultsFilePath(st), kDefaultsFactory);
    setAxisScale(st, AxisX, src.number("M1 Scale"));
    setAxisScale(st, AxisY, src.number("M2 Scale"));
    setAxisScale(st, AxisZ, src.number("M3 Scale"));
    std::string dir = src.text("Toolpath Dir");
    if (!dir.empty()) {
        if (dir.back() != '/' && dir.back() != '\\')
            dir += '/';
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec) && !st.toolpathDirWarned) {
            st.toolpathDirWarned = true;
            st.ui.message("The NC file directory specified in [Configure Defaults] does not exist.  "
                          "The program directory will be used instead.",
                          Buttons::Ok, Icon::None, "Quorlan Interface - Warning.");
        }
    }
    st.settings.toolpathDir = dir;
}

void readMachineBlock(Station& st)
{
    const auto src = openRepaired(st, machineFilePath(st), kMachineFactory);
    Settings& s = st.settings;
    s.noServoCard = src.strict("NO SERVO CARD");
    st.servo.demoMode = s.noServoCard || st.servo.cardOpenFailed;
    s.pnp = src.flag("PNP");
    s.alwaysFullScreen = src.flag("ALWAYS FULL SCREEN");
    setAxisScale(st, AxisSpindle, src.number("LATHE SPINDLE SCALE"));
    s.woodLathe = src.flag("WOOD LATHE");
    s.homeXFirst = src.flag("HOME X FIRST");
    s.swapAxis0Keys = src.flag("SWAP AXIS 0 KEYS");
    s.swapAxis1Keys = src.flag("SWAP AXIS 1 KEYS");
    s.swapAxis2Keys = src.flag("SWAP AXIS 2 KEYS");
    s.swapAxesYZKeys = src.flag("SWAP AXES Y-Z KEYS");
    s.ignoreSafetyShield = src.flag("IGNORE SAFETY SHIELD");
    s.useAbsoluteIjk = src.flag("USE ABSOLUTE IJK");
    s.jogDefaultStepSize = static_cast<float>(src.number("JOG DEFAULT STEP SIZE"));
    if (s.jogDefaultStepSize <= 0)
        s.jogDefaultStepSize = 0.1f;
    s.jogContinuousDefault = src.flag("JOG CONTINUOUS DEFAULT");
    s.maxSpeed = src.number("MAX SPEED");
    s.minSpeed = src.number("MIN SPEED");
    s.lockOutDefaultConfig = src.flag("LOCK OUT DEFAULT CONFIG");
    s.lockOutConfigOnExecute = src.flag("LOCK OUT CONFIG ON EXECUTE");
    s.lockOutExecute = src.strict("LOCK OUT EXECUTE");
    s.lockOutJog = src.strict("LOCK OUT JOG");
    s.lockOutSettingsChanges = src.strict("LOCK OUT SETTINGS CHANGES");
    s.password = src.text("PASSWORD");
    st.axes[0].gains = src.text("M0 GAINS");
    st.axes[1].gains = src.text("M1 GAINS");
    st.axes[2].gains = src.text("M2 GAINS");
    st.axes[3].gains = src.text("M3 GAINS");
    s.minSpindleRpm = src.number("MIN SPINDLE RPM");
    s.maxSpindleRpm = src.number("MAX SPINDLE RPM");
    s.performOffsetMotion = src.flag("PERFORM OFFSET MOTION");
    const std::string ils = src.text("IGNORE LIMIT SWITCHES");
    s.ignoreLimitSwitches = flagValue(ils) ? 255 : numberValue(ils);
    s.toolpathFileExtension = src.text("TOOLPATH FILE EXTENSION");
    s.isLathe = true;
    st.modal.plane = Plane::ZX;
}

} // namespace

double clampSpeed(const Settings& s, double value)
{
    // MAX first, then MIN: with MIN above MAX every value comes out as MIN.
    if (value > s.maxSpeed)
        value = s.maxSpeed;
    if (value < s.minSpeed)
        value = s.minSpeed;
    return value;
}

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
    readDefaultsBlock(st);
    readMachineBlock(st);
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
    const SettingsSource defaults = openRepaired(st, defaultsFilePath(st), kDefaultsFactory);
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
        if (lines && !hasAllKeys(*lines, kDefaultsFactory)) {
            // Keep the program's own values; take what is missing from the defaults file.
            auto fixed = completeLines(*lines, kDefaultsFactory.data(), kDefaultsFactory.size(),
                                       &defaults.lines);
            // A failed write is told there; the run takes the completed values all the same.
            static_cast<void>(writeLinesSafely(st, file, fixed));
            lines = fixed;
        }
        if (lines)
            src = {*lines};
    }

    const bool full = mode == LoadMode::Full;
    const bool afterRun = mode == LoadMode::AfterRun;
    const bool paused = mode == LoadMode::Paused;

    if (!paused) {
        setAxisScale(st, AxisX, src.number("M1 Scale"));
        setAxisScale(st, AxisY, src.number("M2 Scale"));
        setAxisScale(st, AxisZ, src.number("M3 Scale"));
        auto spindle = readSetting(machineFilePath(st), "LATHE SPINDLE SCALE");
        setAxisScale(st, AxisSpindle, numberValue(spindle.value_or("4000")));
        s.xyConfig = src.number("X-Y Config");
    }
    if (full && scalesRead)
        scalesRead();
    if (!paused)
        setAxisLetters(st, s.xyConfig);
    s.rapidSpeed = clampSpeed(s, src.number("Rapid Speed"));
    if (!afterRun) {
        s.cutSpeed = clampSpeed(s, src.number("Cut Speed"));
        s.plungeSpeed = clampSpeed(s, src.number("Plunge Speed"));
        st.run.feed.cut = s.cutSpeed;
        st.run.feed.plunge = s.plungeSpeed;
    }
    s.cutAccel = src.number("Cut Accel");
    s.rapidAccel = src.number("Rapid Accel");
    if (!afterRun) {
        s.spindleMode = src.number("Spindle Mode");
        st.servo.spindleRpm = s.spindleMode;
    }
    if (!paused) {
        s.workOffset[0] = src.number("X Offset");
        s.workOffset[1] = src.number("Y Offset");
        s.workOffset[2] = src.number("Z Offset");
    }

    s.overrideSpd = src.flag("Override Spd");
    for (int n = 1; n <= 8; ++n) {
        const std::string tool = "Tool " + std::to_string(n);
        s.toolOffsetX[n] = src.number(tool + " Offset");
        s.toolOffsetZ[n] = src.number(tool + " Z Offset");
        s.toolOffsets[n] = {s.workOffset[0] + s.toolOffsetX[n], s.workOffset[2] + s.toolOffsetZ[n]};
    }
    s.jogSpeed = clampSpeed(s, src.number("Jog Speed"));
    s.jogAccel = clampSpeed(s, src.number("Jog Accel"));
    s.pauseMode = src.flag("Pause Mode");
    s.homeAfterRun = src.flag("Home After Run");
    s.homeBeforeRun = src.flag("Home Before Run");

    s.homeSpeed = defaults.number("Home Speed");
    s.homeAccel = defaults.number("Home Accel");
    st.axes[AxisX].homeBackoff = defaults.number("M1 Home Backoff");
    st.axes[AxisY].homeBackoff = defaults.number("M2 Home Backoff");
    st.axes[AxisZ].homeBackoff = defaults.number("M3 Home Backoff");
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
