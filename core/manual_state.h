#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace quorlan {

// Bar numbers as the speed bars and showSpeedSetting count them.
enum SpeedBar : int { BarJogSpeed = 0, BarCutSpeed = 1, BarPlungeSpeed = 2, BarJogStep = 3 };

// One scroll bar as the operator sees it: its range and position. For the vertical cut and
// plunge bars the minimum is the table's last index, so the fastest entry is at the top.
struct BarState {
    int minimum = 0;
    int maximum = 0;
    int value = 0;
    std::string label; // the value label beside the bar
};

// Travel limits that jogging respects (machine units), learned at the home switches.
struct JogLimit {
    float upper = 10000.0f;
    float lower = -10000.0f;
};

// State of manual control and of the main window's position display and speed bars.
struct ManualState {
    bool loading = false;      // main window being created: bars show values but write no setting
    bool jogContinuous = true; // jog mode: Continuous, else Step
    bool jogModeBeforeSetup = true; // the mode to select again after SCROLLERSETUP

    std::array<float, 13> JogStepTable{};
    std::vector<float> SpeedTable; // index from 1: SpeedTable[0] is unused
    std::array<BarState, 4> bars{};
    BarState rpmBar;               // spindle bar: minimum MAX SPINDLE RPM (top), maximum MIN
    std::array<JogLimit, 4> JogLimits{};

    // Position display: the readouts as last written, and the tool marker as last drawn.
    std::array<std::string, 3> readouts{}; // by axis index; 1 unused on screen
    float markerX = 0.0f;
    float markerZ = 0.0f;
    bool markerDrawn = false;

    // Set by path motion and run control while the marker follows the tool; by preview mode
    // while it draws or steps.
    bool showToolMarker = false;
    bool previewing = false;
    bool previewStepMode = false;

    std::string programPath; // the loaded program's full path, as the chooser gave it
    std::filesystem::path chooserSearchRoot; // empty: the program folder's mount point
    double selectedRpm = 0.0;                  // spindle speed last chosen by program or operator
    std::array<std::string, 3> programLines{}; // the three-line program display, top first
};

} // namespace quorlan
