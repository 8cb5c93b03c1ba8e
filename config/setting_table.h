/*
 * Describes every settings key as one constexpr SettingSpec row, whose apply pointer writes the
 * value a load has read into the Station. The factory line lists, the setup dialog's row count and
 * the fixed line numbers of two defaults-file keys are all worked out from that same array at
 * compile time. Rows are built through machineKey and runKey, which fill in the columns their file
 * fixes, and each setter is a captureless lambda or a template in settings_fields so that it
 * converts to the plain ApplySetting pointer. loadBit turns a load's mode into the bit that a
 * row's loads field holds for that load. Row n of the setup dialog is the nth required non-machine
 * row, so inserting, removing or moving such a row renumbers every later row and defaults-file
 * line, kToolpathDirLine and kControllerAddressLine included.
 */
#pragma once

// Every key of the settings files, once: its factory value, how its text is read, where it is
// kept, which loads read it, its row in the setup dialog and its help line. The factory files,
// the completion of short files, the loads and the setup dialog's rows all come from here, so a
// new key is one row below plus the code that uses its field.

#include "config/axis.h"
#include "config/setting_values.h"
#include "core/machine_constants.h"
#include "core/station.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorlan {

// How a key's text becomes the number or flag carried in SettingValue; the setter still receives
// the text as well, so a row can read it another way, as IGNORE LIMIT SWITCHES does.
enum class SettingKind {
    Number,    // numberValue
    Flag,      // Y or y anywhere
    UpperFlag, // upper-case Y anywhere: keys that lock or stop something
    Text,
    Gains,     // "kp,ki,kd,il", kept as text for the chip
};

// Required keys are in the factory files and added to a short file; an optional key is never
// written by the station, and a file without it leaves its field unknown.
enum class Presence { Required, Optional };

// Which file a key is read from. Defaults and Program rows share one line layout, which is why
// inFile treats both as the defaults file.
enum class SettingFile {
    Machine,  // CONTROL.DAT
    Defaults, // default.cfg only, even while a program is loaded (a program's file holds a copy)
    Program,  // the loaded program's settings file, else default.cfg
};

// The reads that take a key (bits): the start-up read, and the three run-settings loads.
enum LoadBits : unsigned {
    // A row with kNeverRead is taken by no read, so its apply pointer may be null, as Controller
    // Address's is.
    kNeverRead = 0,
    // Each read is its own power of two, so a row's loads can hold any mix of them, tested with &.
    kAtStartup = 1,
    kOnFull = 2,
    kOnAfterRun = 4,
    kOnPaused = 8,
    // The three run loads together; a key with only this is re-read by every run load but not at
    // start-up unless kAtStartup is added to it.
    kOnEveryLoad = kOnFull | kOnAfterRun | kOnPaused,
};
// Full gives kOnFull, AfterRun gives kOnAfterRun, and any other mode gives kOnPaused. For example
// Cut Speed's loads are kFullOrPaused, 2 | 8 = 10; an after-run load has bit 4, and 10 & 4 is 0,
// so that load is not among Cut Speed's.
constexpr unsigned loadBit(LoadMode mode)
{
    return mode == LoadMode::Full ? kOnFull : mode == LoadMode::AfterRun ? kOnAfterRun : kOnPaused;
}

// The setup dialog's tabs that hold rows (tab 3 is the diagnostics).
enum class SetupTab : int { None = -1, Speeds = 0, HomeAndOffset = 1, SpindleAndTools = 2, Advanced = 4 };

// A row's place beside its tab's rows (bits).
enum SetupBits : unsigned {
    // kShown is the zero value, so a row with no bits set is an ordinary visible row; the other
    // bits combine with |.
    kShown = 0,
    kHidden = 1,        // a lathe has no Y axis; the controller address is not the operator's
    kBesideAbove = 2,   // a tool's Z box, on the line of its X box
    kFolder = 4,        // a wide box whose letters stay as typed
};

// A value as the load hands it to its field: the text and what the key's kind reads from it.
struct SettingValue {
    // Tells a missing optional key (nullopt) from one present with an empty value; the setters
    // here read value_or(""), so both end up as empty text once stored.
    std::optional<std::string_view> text; // nullopt: an optional key the file lacks
    // number and flag are filled only as the key's kind asks; for the other kinds they keep 0 and
    // false.
    double number = 0;                    // Number
    bool flag = false;                    // Flag, UpperFlag
};
using ApplySetting = void (*)(Station&, const SettingValue&);

// One key's row: its text and factory value, how its text is read, which file and loads take it,
// its place in the setup dialog and the setter that stores it. The table builds each row through
// machineKey or runKey.
struct SettingSpec {
    std::string_view key;
    // The value of the key's factory line; an optional key is not a factory line, so its factory
    // text is never written.
    std::string_view factory;
    SettingKind kind;
    SettingFile file;
    unsigned loads;     // LoadBits
    SetupTab tab;       // None: not a setup row (the machine file)
    unsigned setup;     // SetupBits
    // X Offset, Y Offset and Z Offset offer fields 0, 1 and 2; every other row has -1.
    int jogField;       // the jog position file's value the row's menu offers, or -1
    bool hasEffect;     // false: read and kept, used by nothing (the help line says so)
    std::string_view help;
    // Within one file the setters run in table order, so a setter that reads another field relies
    // on that field's row coming earlier.
    ApplySetting apply; // the field the value goes to; null for a key that is never read
    // runKey passes no presence, so every defaults-file row takes this default; only machine rows
    // are made Optional.
    Presence presence = Presence::Required;
};

namespace settings_fields {

// Stores the program-file folder with a separator added when the text lacks one: "C:\NC" becomes
// "C:\NC/", "D:/jobs/" stays as it is, and empty stays empty. The field gets this text whether the
// folder exists or not; a missing folder only brings the warning.
inline void toolpathDir(Station& st, const SettingValue& v)
{
    // nullopt and empty text both give an empty folder, which skips the folder check and the
    // warning.
    std::string dir(v.text.value_or(""));
    if (!dir.empty()) {
        if (dir.back() != '/' && dir.back() != '\\')
            dir += '/';
        // The error_code overload of is_directory reports a failure through ec instead of
        // throwing, so a path that cannot be checked counts as no folder and gets the warning.
        std::error_code ec;
        // toolpathDirWarned stays set once the message has been shown, so later loads with the
        // same missing folder stay silent.
        if (!std::filesystem::is_directory(dir, ec) && !st.toolpathDirWarned) {
            st.toolpathDirWarned = true;
            st.ui.message("The NC file directory specified in [Configure Defaults] does not exist.  "
                          "The program directory will be used instead.",
                          Buttons::Ok, Icon::None, "Quorlan Interface - Warning.");
        }
    }
    st.settings.toolpathDir = dir;
}

// Axis is a template argument rather than a lambda capture, so each instantiation is a plain
// function that converts to ApplySetting; the scale is handed to setAxisScale instead of being
// stored directly.
template <int Axis> void scale(Station& st, const SettingValue& v) { setAxisScale(st, Axis, v.number); }
template <int Axis> void gains(Station& st, const SettingValue& v)
{
    // Gains stay as the typed text, "kp,ki,kd,il", and are not parsed here; a missing value gives
    // empty text.
    st.axes[Axis].gains = std::string(v.text.value_or(""));
}
template <int Axis> void homeBackoff(Station& st, const SettingValue& v) { st.axes[Axis].homeBackoff = v.number; }
template <int Axis> void workOffset(Station& st, const SettingValue& v) { st.settings.workOffset[Axis] = v.number; }
// Keeps both what travelValue reads from the text and the text itself; empty text is still handed
// to travelValue.
template <int Axis> void travel(Station& st, const SettingValue& v)
{
    const std::string_view text = v.text.value_or("");
    st.settings.travel[Axis] = travelValue(text);
    st.settings.travelText[Axis] = std::string(text);
}
// Tool is the tool number as the table uses it, 1 to 8, indexing the offset arrays directly.
template <int Tool> void toolX(Station& st, const SettingValue& v) { st.settings.toolOffsetX[Tool] = v.number; }
template <int Tool> void toolZ(Station& st, const SettingValue& v) { st.settings.toolOffsetZ[Tool] = v.number; }

} // namespace settings_fields

namespace detail {

using SK = SettingKind;
using SF = SettingFile;
using ST = SetupTab;
namespace F = settings_fields;

// Builds a CONTROL.DAT row that is never a setup row (tab None, kShown, jogField -1). It is read
// only at start-up unless loads says otherwise, with effect and presence defaulting to true and
// Required.
constexpr SettingSpec machineKey(std::string_view key, std::string_view factory, SettingKind kind,
                                 std::string_view help, ApplySetting apply, bool hasEffect = true,
                                 unsigned loads = kAtStartup, Presence presence = Presence::Required)
{
    return {key, factory, kind, SF::Machine, loads, ST::None, kShown, -1, hasEffect, help, apply, presence};
}
// Builds a defaults-file row. With no presence passed, the member's default makes every such row
// Required, and so both a factory line and a setup row.
constexpr SettingSpec runKey(std::string_view key, std::string_view factory, SettingKind kind,
                             SettingFile file, unsigned loads, SetupTab tab, std::string_view help,
                             ApplySetting apply, unsigned setup = kShown, bool hasEffect = true,
                             int jogField = -1)
{
    return {key, factory, kind, file, loads, tab, setup, jogField, hasEffect, help, apply};
}

// Scale keys are read at start-up and by Full and AfterRun loads, but not by a Paused load.
constexpr unsigned kScaleLoads = kAtStartup | kOnFull | kOnAfterRun;
constexpr unsigned kFullOrPaused = kOnFull | kOnPaused;
constexpr unsigned kFullOrAfterRun = kOnFull | kOnAfterRun;

} // namespace detail

// In file order: the machine file's keys, then the defaults file's (whose order is the setup
// dialog's row order). The loads apply each file's keys in this order.
inline constexpr auto kSettingTable = [] {
    using namespace detail;
    // std::array deduces SettingSpec and the element count from the list, so adding a row needs no
    // size edit; the lambda, called at once, keeps the using-directive for detail out of the
    // enclosing namespace.
    return std::array{
        // --- CONTROL.DAT ---
        machineKey("NO SERVO CARD", "N", SK::UpperFlag, "Y: no card; the station runs in demo mode.",
                   [](Station& st, const SettingValue& v) {
                       st.settings.noServoCard = v.flag;
                       // Demo mode follows both the flag and a card that failed to open, so N here
                       // still leaves demo mode on when the card could not be opened.
                       st.servo.demoMode = v.flag || st.servo.cardOpenFailed;
                   }),
        machineKey("PNP", "Y", SK::Flag, "Y: the card's registers are reached on the PCI bus, N: as ISA ports.",
                   [](Station& st, const SettingValue& v) { st.settings.pnp = v.flag; }),
        machineKey("ALWAYS FULL SCREEN", "Y", SK::Flag, "Read and kept; it has no effect.",
                   [](Station& st, const SettingValue& v) { st.settings.alwaysFullScreen = v.flag; }, false),
        machineKey("LATHE SPINDLE SCALE", "4000", SK::Number, "Encoder counts per spindle revolution.",
                   F::scale<AxisSpindle>, true, kAtStartup | kOnFull | kOnAfterRun),
        machineKey("WOOD LATHE", "N", SK::Flag, "Y: the main window shows the wood lathe's controls.",
                   [](Station& st, const SettingValue& v) { st.settings.woodLathe = v.flag; }),
        machineKey("HOME X FIRST", "Y", SK::Flag, "Y: homing moves X home before Z.",
                   [](Station& st, const SettingValue& v) { st.settings.homeXFirst = v.flag; }),
        machineKey("SWAP AXIS 0 KEYS", "N", SK::Flag, "Y: the X jog keys move the other way.",
                   [](Station& st, const SettingValue& v) { st.settings.swapAxis0Keys = v.flag; }),
        machineKey("SWAP AXIS 1 KEYS", "Y", SK::Flag, "Read and kept; it has no effect.",
                   [](Station& st, const SettingValue& v) { st.settings.swapAxis1Keys = v.flag; }, false),
        machineKey("SWAP AXIS 2 KEYS", "N", SK::Flag, "Read and kept; it has no effect.",
                   [](Station& st, const SettingValue& v) { st.settings.swapAxis2Keys = v.flag; }, false),
        machineKey("SWAP AXES Y-Z KEYS", "Y", SK::Flag, "Read and kept; it has no effect.",
                   [](Station& st, const SettingValue& v) { st.settings.swapAxesYZKeys = v.flag; }, false),
        machineKey("IGNORE SAFETY SHIELD", "N", SK::Flag, "Y: the spindle runs with the safety shield open.",
                   [](Station& st, const SettingValue& v) { st.settings.ignoreSafetyShield = v.flag; }),
        machineKey("USE ABSOLUTE IJK", "N", SK::Flag, "Y: arc centres (I, K) are absolute, N: relative to the start.",
                   [](Station& st, const SettingValue& v) { st.settings.useAbsoluteIjk = v.flag; }),
        machineKey("JOG DEFAULT STEP SIZE", "0.1", SK::Number, "The jog step first chosen; 0 or less is 0.1.",
                   [](Station& st, const SettingValue& v) {
                       // Converted to float first; any value of 0 or less becomes 0.1, so "-2" and
                       // "0" give 0.1 while "0.25" stays 0.25.
                       const auto step = static_cast<float>(v.number);
                       st.settings.jogDefaultStepSize = step <= 0 ? 0.1f : step;
                   }),
        machineKey("JOG CONTINUOUS DEFAULT", "Y", SK::Flag, "Y: jogging starts continuous, N: in steps.",
                   [](Station& st, const SettingValue& v) { st.settings.jogContinuousDefault = v.flag; }),
        machineKey("MAX SPEED", "150", SK::Number, "The highest speed and acceleration a setting may load with.",
                   [](Station& st, const SettingValue& v) { st.settings.maxSpeed = v.number; }),
        machineKey("MIN SPEED", "0.1", SK::Number, "The lowest speed and acceleration a setting may load with.",
                   [](Station& st, const SettingValue& v) { st.settings.minSpeed = v.number; }),
        machineKey("LOCK OUT DEFAULT CONFIG", "N", SK::Flag, "Read and kept; it has no effect.",
                   [](Station& st, const SettingValue& v) { st.settings.lockOutDefaultConfig = v.flag; }, false),
        machineKey("LOCK OUT CONFIG ON EXECUTE", "N", SK::Flag, "Y: the setup dialog stays closed while a program is loaded.",
                   [](Station& st, const SettingValue& v) { st.settings.lockOutConfigOnExecute = v.flag; }),
        machineKey("LOCK OUT EXECUTE", "N", SK::UpperFlag, "Read and kept; it has no effect.",
                   [](Station& st, const SettingValue& v) { st.settings.lockOutExecute = v.flag; }, false),
        machineKey("LOCK OUT JOG", "N", SK::UpperFlag, "Read and kept; it has no effect.",
                   [](Station& st, const SettingValue& v) { st.settings.lockOutJog = v.flag; }, false),
        machineKey("LOCK OUT SETTINGS CHANGES", "N", SK::UpperFlag, "Y: the setup dialog saves nothing.",
                   [](Station& st, const SettingValue& v) { st.settings.lockOutSettingsChanges = v.flag; }),
        machineKey("PASSWORD", "", SK::Text, "The password asked before setup and a run; empty for none.",
                   [](Station& st, const SettingValue& v) { st.settings.password = std::string(v.text.value_or("")); }),
        machineKey("M0 GAINS", kFactoryAxisGains, SK::Gains, "Filter gains of the X chip: kp,ki,kd,il.", F::gains<AxisX>),
        machineKey("M1 GAINS", kFactoryAxisGains, SK::Gains, "Filter gains of the Y chip: kp,ki,kd,il.", F::gains<AxisY>),
        machineKey("M2 GAINS", kFactoryAxisGains, SK::Gains, "Filter gains of the Z chip: kp,ki,kd,il.", F::gains<AxisZ>),
        machineKey("M3 GAINS", kFactorySpindleGains, SK::Gains, "Filter gains of the spindle chip: kp,ki,kd,il.",
                   F::gains<AxisSpindle>),
        machineKey("MIN SPINDLE RPM", "600", SK::Number, "The lowest spindle speed, revolutions per minute.",
                   [](Station& st, const SettingValue& v) { st.settings.minSpindleRpm = v.number; }),
        machineKey("MAX SPINDLE RPM", "2000", SK::Number, "The highest spindle speed, revolutions per minute.",
                   [](Station& st, const SettingValue& v) { st.settings.maxSpindleRpm = v.number; }),
        machineKey("PERFORM OFFSET MOTION", "N", SK::Flag, "Read and kept; it has no effect.",
                   [](Station& st, const SettingValue& v) { st.settings.performOffsetMotion = v.flag; }, false),
        machineKey("IGNORE LIMIT SWITCHES", "N", SK::Number, "Read and kept (Y reads as 255); it has no effect.",
                   [](Station& st, const SettingValue& v) {
                       // The flag test comes before the number, so a text that flagValue accepts
                       // stores 255 even though the row's kind is Number; any other text stores
                       // the number read from it.
                       st.settings.ignoreLimitSwitches = flagValue(v.text.value_or("")) ? 255 : v.number;
                   },
                   false),
        machineKey("TOOLPATH FILE EXTENSION", ".NC", SK::Text, "Read and kept; it has no effect.",
                   [](Station& st, const SettingValue& v) {
                       st.settings.toolpathFileExtension = std::string(v.text.value_or(""));
                   },
                   false),
        machineKey("X TRAVEL", "", SK::Text,
                   "Lowest and highest machine position of X (low,high), 0 where the home switch "
                   "opens; a run that would pass them is refused. Empty: not checked.",
                   F::travel<AxisX>, true, kAtStartup, Presence::Optional),
        machineKey("Z TRAVEL", "", SK::Text,
                   "Lowest and highest machine position of Z (low,high), 0 where the home switch "
                   "opens; a run that would pass them is refused. Empty: not checked.",
                   F::travel<AxisZ>, true, kAtStartup, Presence::Optional),
        machineKey("MTCONNECT PORT", "", SK::Number,
                   "TCP port of the shop-monitoring feed (conventionally 7878); absent, empty or 0: off.",
                   [](Station& st, const SettingValue& v) {
                       // Only 1 to 65535 is kept: 7878 stays 7878, while 0, 70000, or a missing
                       // key (number 0) all give 0, which the help calls off.
                       const bool valid = v.number >= 1 && v.number <= 65535;
                       st.settings.mtconnectPort = valid ? static_cast<int>(v.number) : 0;
                   },
                   true, kAtStartup, Presence::Optional),
        machineKey("MTCONNECT ADDRESS", "", SK::Text,
                   "Address the shop-monitoring feed listens on; absent or empty: this computer only.",
                   [](Station& st, const SettingValue& v) {
                       st.settings.mtconnectAddress = std::string(v.text.value_or(""));
                   },
                   true, kAtStartup, Presence::Optional),

        // --- default.cfg and every program's settings file: row n of the setup dialog is line n ---
        runKey("M1 Scale", "40640", SK::Number, SF::Program, kScaleLoads, ST::Advanced,
               "Encoder counts per inch or millimetre of the X axis (M1). 0 means the axis is absent.",
               F::scale<AxisX>),
        runKey("M2 Scale", "0", SK::Number, SF::Program, kScaleLoads, ST::Advanced,
               "Encoder counts per unit of the Y axis (M2). 0 on a lathe.", F::scale<AxisY>, kHidden),
        runKey("M3 Scale", "40640", SK::Number, SF::Program, kScaleLoads, ST::Advanced,
               "Encoder counts per inch or millimetre of the Z axis (M3). 0 means the axis is absent.",
               F::scale<AxisZ>),
        runKey("X-Y Config", "1", SK::Number, SF::Program, kFullOrAfterRun, ST::Advanced,
               "Axis letters of the program: above 0 for X and Y as named, 0 or less swaps them.",
               [](Station& st, const SettingValue& v) { st.settings.xyConfig = v.number; }, kHidden),
        runKey("Rapid Speed", "100", SK::Number, SF::Program, kOnEveryLoad, ST::Speeds,
               "Speed of rapid moves (G00), units per minute.",
               [](Station& st, const SettingValue& v) { st.settings.rapidSpeed = clampSpeed(st.settings, v.number); }),
        runKey("Cut Speed", "20", SK::Number, SF::Program, kFullOrPaused, ST::Speeds,
               "Feed of cutting moves, units per minute, unless the program's F word sets it.",
               [](Station& st, const SettingValue& v) { st.settings.cutSpeed = clampSpeed(st.settings, v.number); }),
        runKey("Plunge Speed", "10", SK::Number, SF::Program, kFullOrPaused, ST::Speeds,
               "Feed of plunging moves, units per minute, unless the program's F word sets it.",
               [](Station& st, const SettingValue& v) { st.settings.plungeSpeed = clampSpeed(st.settings, v.number); }),
        runKey("Override Spd", "Y", SK::Flag, SF::Program, kOnEveryLoad, ST::Speeds,
               "Y: these speeds rule and the program's F words are ignored.  N: F words set the speeds.",
               [](Station& st, const SettingValue& v) { st.settings.overrideSpd = v.flag; }),
        runKey("Rapid Accel", "20", SK::Number, SF::Program, kOnEveryLoad, ST::Speeds,
               "Acceleration of rapid moves and jogs to a position, units per second squared.",
               [](Station& st, const SettingValue& v) { st.settings.rapidAccel = v.number; }),
        runKey("Cut Accel", "10", SK::Number, SF::Program, kOnEveryLoad, ST::Speeds,
               "Acceleration of cutting moves, units per second squared.",
               [](Station& st, const SettingValue& v) { st.settings.cutAccel = v.number; }),
        runKey("Jog Speed", "100", SK::Number, SF::Program, kOnEveryLoad, ST::Speeds, "Speed of jogging, units per minute.",
               [](Station& st, const SettingValue& v) { st.settings.jogSpeed = clampSpeed(st.settings, v.number); }),
        runKey("Jog Accel", "20", SK::Number, SF::Program, kOnEveryLoad, ST::Speeds,
               "Acceleration of jogging, units per second squared.",
               [](Station& st, const SettingValue& v) { st.settings.jogAccel = clampSpeed(st.settings, v.number); }),
        runKey("Home Before Run", "Y", SK::Flag, SF::Program, kOnEveryLoad, ST::HomeAndOffset,
               "Y: home the axes before each run starts.",
               [](Station& st, const SettingValue& v) { st.settings.homeBeforeRun = v.flag; }),
        runKey("X Offset", "0.000", SK::Number, SF::Program, kFullOrAfterRun, ST::HomeAndOffset,
               "X of the program origin (work offset), added to every tool offset.  Right-click for the last jog position.",
               F::workOffset<0>, kShown, true, 0),
        runKey("Y Offset", "0.000", SK::Number, SF::Program, kFullOrAfterRun, ST::HomeAndOffset,
               "Y of the program origin (work offset).  Read and kept; a lathe has no Y axis, so it has no effect.",
               F::workOffset<1>, kHidden, false, 1),
        runKey("Z Offset", "0.000", SK::Number, SF::Program, kFullOrAfterRun, ST::HomeAndOffset,
               "Z of the program origin (work offset), added to every tool offset.  Right-click for the last jog position.",
               F::workOffset<2>, kShown, true, 2),
        runKey("Spindle Mode", "2", SK::Number, SF::Program, kFullOrPaused, ST::SpindleAndTools,
               "2: the program's S words set the spindle speed.  1: a run starts the spindle at the speed chosen.  "
               "0: a run leaves the spindle alone.",
               [](Station& st, const SettingValue& v) {
                   // The kept mode and the servo's spindleRpm both take the same number, 2 for the
                   // factory value.
                   st.settings.spindleMode = v.number;
                   st.servo.spindleRpm = v.number;
               }),
        runKey("Pause Mode", "N", SK::Flag, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "Y: the run pauses at M00, M01 and at each tool change (M06).",
               [](Station& st, const SettingValue& v) { st.settings.pauseMode = v.flag; }),
        runKey("Home After Run", "Y", SK::Flag, SF::Program, kOnEveryLoad, ST::HomeAndOffset,
               "Y: home the axes when a run has ended.",
               [](Station& st, const SettingValue& v) { st.settings.homeAfterRun = v.flag; }),
        runKey("Toolpath Dir", "", SK::Text, SF::Defaults, kAtStartup, ST::Advanced,
               "Folder the program files are chosen from; empty for the program folder.  Set in the defaults only.",
               F::toolpathDir, kFolder),
        runKey("Controller Address", "0", SK::Text, SF::Defaults, kNeverRead, ST::Advanced,
               "Address of the servo card.  Kept in the file and never read, so it has no effect.", nullptr, kHidden,
               false),
        runKey("Home Speed", "80", SK::Number, SF::Defaults, kOnEveryLoad, ST::Advanced,
               "Speed of homing, units per minute.  Set in the defaults only.",
               [](Station& st, const SettingValue& v) { st.settings.homeSpeed = v.number; }),
        runKey("Home Accel", "70", SK::Number, SF::Defaults, kOnEveryLoad, ST::Advanced,
               "Acceleration of homing, units per second squared.  Set in the defaults only.",
               [](Station& st, const SettingValue& v) { st.settings.homeAccel = v.number; }),
        runKey("M1 Home Backoff", "-0.1", SK::Number, SF::Defaults, kOnEveryLoad, ST::Advanced,
               "Distance X moves off its home switch after homing, signed.  Set in the defaults only.",
               F::homeBackoff<AxisX>),
        runKey("M2 Home Backoff", "0", SK::Number, SF::Defaults, kOnEveryLoad, ST::Advanced,
               "Distance Y moves off its home switch after homing, signed.  Set in the defaults only.",
               F::homeBackoff<AxisY>, kHidden),
        runKey("M3 Home Backoff", "-0.1", SK::Number, SF::Defaults, kOnEveryLoad, ST::Advanced,
               "Distance Z moves off its home switch after homing, signed.  Set in the defaults only.",
               F::homeBackoff<AxisZ>),
        runKey("Tool 1 Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "X offset of tool 1 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolX<1>),
        runKey("Tool 1 Z Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "Z offset of tool 1 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolZ<1>, kBesideAbove),
        runKey("Tool 2 Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "X offset of tool 2 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolX<2>),
        runKey("Tool 2 Z Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "Z offset of tool 2 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolZ<2>, kBesideAbove),
        runKey("Tool 3 Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "X offset of tool 3 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolX<3>),
        runKey("Tool 3 Z Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "Z offset of tool 3 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolZ<3>, kBesideAbove),
        runKey("Tool 4 Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "X offset of tool 4 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolX<4>),
        runKey("Tool 4 Z Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "Z offset of tool 4 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolZ<4>, kBesideAbove),
        runKey("Tool 5 Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "X offset of tool 5 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolX<5>),
        runKey("Tool 5 Z Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "Z offset of tool 5 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolZ<5>, kBesideAbove),
        runKey("Tool 6 Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "X offset of tool 6 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolX<6>),
        runKey("Tool 6 Z Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "Z offset of tool 6 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolZ<6>, kBesideAbove),
        runKey("Tool 7 Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "X offset of tool 7 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolX<7>),
        runKey("Tool 7 Z Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "Z offset of tool 7 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolZ<7>, kBesideAbove),
        runKey("Tool 8 Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "X offset of tool 8 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolX<8>),
        runKey("Tool 8 Z Offset", "0.000", SK::Number, SF::Program, kOnEveryLoad, ST::SpindleAndTools,
               "Z offset of tool 8 from the work offset.  Tool Setup on the jog panel stores it from the present position.",
               F::toolZ<8>, kBesideAbove),
    };
}();

// --- what the table says, worked out once ---------------------------------------------------

// The file a key's lines live in: the machine file, or the defaults file (and every program's
// settings file, which holds the same keys).
constexpr bool inMachineFile(const SettingSpec& s) { return s.file == SettingFile::Machine; }
// Only two line layouts exist: Defaults stands for default.cfg and for every program's settings
// file alike.
enum class SettingsFileKind { Machine, Defaults };
constexpr bool inFile(const SettingSpec& s, SettingsFileKind f)
{
    // True when the row's side matches f. A Program row with f Defaults gives false == false, so
    // true; a Machine row with f Defaults gives true == false, so false.
    return inMachineFile(s) == (f == SettingsFileKind::Machine);
}
constexpr bool isRequired(const SettingSpec& s) { return s.presence == Presence::Required; }

// A key's place in the table; a key of no row does not compile where a constant is asked for.
constexpr size_t tableIndexOf(std::string_view key)
{
    // A linear scan of the table; callers that need a constant run it at compile time.
    for (size_t i = 0; i < kSettingTable.size(); ++i)
        if (kSettingTable[i].key == key)
            return i;
    // A throw reached during constant evaluation is not a constant expression, so a misspelt key
    // fails the build there; called at run time it throws a const char*.
    throw "no such key";
}

// The number of keys the station writes in a file (its factory lines).
constexpr size_t requiredKeyCount(SettingsFileKind f)
{
    // Each matching row adds its bool, which counts as 0 or 1.
    size_t n = 0;
    for (const auto& s : kSettingTable)
        n += inFile(s, f) && isRequired(s);
    return n;
}

// A factory line: key and value as the factory writer writes them.
struct FactoryLine {
    std::string_view key;
    std::string_view value;
};
template <SettingsFileKind F> constexpr auto factoryLinesOf()
{
    // requiredKeyCount is constexpr, so it can give the array's size. The {} value-initialises
    // every entry before the loop fills them in table order.
    std::array<FactoryLine, requiredKeyCount(F)> out{};
    size_t n = 0;
    for (const auto& s : kSettingTable)
        if (inFile(s, F) && isRequired(s))
            out[n++] = {s.key, s.factory};
    return out;
}
// One array per file, holding only the required rows in table order; the optional machine keys are
// left out, so they are not among the factory lines.
inline constexpr auto kMachineFactory = factoryLinesOf<SettingsFileKind::Machine>();
inline constexpr auto kDefaultsFactory = factoryLinesOf<SettingsFileKind::Defaults>();

// The setup dialog's rows are the defaults file's lines: row n is its line n.
inline constexpr int kSetupRowCount = static_cast<int>(kDefaultsFactory.size());
// Walks the table counting the required defaults-file rows and returns the one at position row:
// row 0 is M1 Scale and row 19 is Toolpath Dir. r++ == row compares before counting up, so rows
// are numbered from 0.
constexpr const SettingSpec& setupRowSpec(int row)
{
    int r = 0;
    for (const auto& s : kSettingTable)
        if (inFile(s, SettingsFileKind::Defaults) && isRequired(s) && r++ == row)
            return s;
    return kSettingTable[0]; // unreachable for a row below kSetupRowCount
}
// The row or line of a defaults-file key, or -1.
constexpr int setupRowOf(std::string_view key)
{
    // Each step rescans the table through setupRowSpec. A machine key or a key of no row gives -1.
    for (int r = 0; r < kSetupRowCount; ++r)
        if (setupRowSpec(r).key == key)
            return r;
    return -1;
}

// Lines of the defaults file that are written by their place in it.
inline constexpr size_t kToolpathDirLine = static_cast<size_t>(setupRowOf("Toolpath Dir"));
inline constexpr size_t kControllerAddressLine = static_cast<size_t>(setupRowOf("Controller Address"));
// A -1 cast to size_t would become the largest size_t; this assert stops the build instead if
// either key stops being a defaults-file row.
static_assert(setupRowOf("Toolpath Dir") >= 0 && setupRowOf("Controller Address") >= 0);

} // namespace quorlan
