#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

namespace quorlan {

enum class LoadMode { Full, AfterRun, Paused };

// The lowest and highest machine position an axis may reach, in machine units, in the frame its
// home switch sets: 0 where the switch opens.
struct AxisTravel {
    double low = 0;
    double high = 0;
};

// Every key of the machine file and the defaults file, as the station uses them.
struct Settings {
    // Settings files that are there but cannot be read (path -> why): the machine's motions
    // are refused until each can be read again (`settingsReadable`).
    std::map<std::string, std::string> unreadable;

    // Machine file (CONTROL.DAT)
    bool noServoCard = false;
    bool pnp = true;
    bool alwaysFullScreen = true;
    bool woodLathe = false;
    bool homeXFirst = true;
    bool swapAxis0Keys = false;
    bool swapAxis1Keys = true;
    bool swapAxis2Keys = false;
    bool swapAxesYZKeys = true;
    bool ignoreSafetyShield = false;
    bool useAbsoluteIjk = false;
    float jogDefaultStepSize = 0.1f;
    bool jogContinuousDefault = true;
    double maxSpeed = 150;
    double minSpeed = 0.1;
    bool lockOutDefaultConfig = false;
    bool lockOutConfigOnExecute = false;
    bool lockOutExecute = false;
    bool lockOutJog = false;
    bool lockOutSettingsChanges = false;
    std::string password;
    double minSpindleRpm = 600;
    double maxSpindleRpm = 2000;
    bool performOffsetMotion = false;
    double ignoreLimitSwitches = 0;
    std::string toolpathFileExtension = ".NC";
    // X TRAVEL and Z TRAVEL ("low,high"), by axis: unknown where the file gives none, or a value
    // that is not two numbers, low below high (`travelText` then holds it, for the operator).
    std::array<std::optional<AxisTravel>, 3> travel{};
    std::array<std::string, 3> travelText{};
    // The shop-monitoring feed: the port it listens on (0: off) and the address (empty: loopback).
    int mtconnectPort = 0;
    std::string mtconnectAddress;
    bool isLathe = true;
    bool saveChangesEnabled = true; // the setup dialog's Save Changes button

    // Run settings (defaults file or program settings file)
    double xyConfig = 1;
    double rapidSpeed = 100;
    double cutSpeed = 20;
    double plungeSpeed = 10;
    bool overrideSpd = true;
    double rapidAccel = 20;
    double cutAccel = 10;
    double jogSpeed = 100;
    double jogAccel = 20;
    bool homeBeforeRun = true;
    std::array<double, 3> workOffset{};
    double spindleMode = 2; // as the file holds it: spindleModeOf tells what it means
    bool pauseMode = false;
    bool homeAfterRun = true;
    std::string toolpathDir;
    double homeSpeed = 80;
    double homeAccel = 70;
    std::array<double, 9> toolOffsetX{}; // tools 1 to 8 (index 0 unused)
    std::array<double, 9> toolOffsetZ{};

    struct ToolOffset {
        double x = 0;
        double z = 0;
    };
    std::array<ToolOffset, 9> toolOffsets{}; // work offset + tool offset, tools 1 to 8

    std::string programBasePath; // loaded program's path without extension; empty = none
    std::string programName;     // the loaded program's file name, as the main window shows it
};

// Who runs the spindle during a program, from the Spindle Mode setting.
enum class SpindleMode {
    Operator, // 0: the spindle buttons; a run restarts only a spindle its pause stopped
    Run,      // any other number: a run starts it at the selected speed, and Resume again
    Program,  // 2: the program's S words and spindle M codes
};
inline SpindleMode spindleModeOf(const Settings& s)
{
    return s.spindleMode == 2 ? SpindleMode::Program
           : s.spindleMode == 0 ? SpindleMode::Operator
                                : SpindleMode::Run;
}

} // namespace quorlan
