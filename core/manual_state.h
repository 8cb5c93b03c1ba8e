#pragma once

#include <array>
#include <set>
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
    // The jog speed (units per minute) and jog step (units) in force, to the decimals their
    // labels show; the labels are drawn from them. The cut and plunge speeds are RunState::feed.
    double jogSpeed = 0;
    double jogStep = 0;
    BarState rpmBar;               // spindle bar: minimum MAX SPINDLE RPM (top), maximum MIN
    std::array<JogLimit, 4> JogLimits{};

    // Position display: the readouts as last written, and the tool marker as last drawn.
    std::array<std::string, 3> readouts{}; // by axis index; 1 unused on screen
    float markerX = 0.0f;
    float markerZ = 0.0f;
    bool markerDrawn = false;

    // Set by path motion and run control while the marker follows the tool; by preview mode
    // while it steps.
    bool showToolMarker = false;
    bool previewStepMode = false;

    double selectedRpm = 0.0; // spindle speed last chosen by program or operator

    // Manual control. The jog panel's enabled state doubles as the flag that manual control is
    // allowed: jogs, home/zero/goto actions, preview mode and runs clear it.
    bool jogPanelEnabled = true;
    bool holdTestRunning = false;   // Home or Zero is held down: all axes after 0.8 s
    bool testStopRequested = false; // a jog arrow was pressed: a running service test ends
    // Keys (by key code) and the left mouse button held now, as press and release events left
    // them: auto-repeats are ignored and losing the focus releases everything. A press of Esc or
    // of the centre stop button is also latched until the next jog starts, so that a tap between
    // two polls of a jog still stops it.
    std::set<int> heldKeys;
    bool leftButtonDown = false;
    bool pointerOnStopButton = false; // the cursor strictly inside the centre stop button
    bool stopLatched = false;
    // The home/zero chooser and the goto dialog as their trigger timers read them.
    std::string chooserCaption;             // "HOME" or "ZERO"
    std::string chooserTag;                 // "X", "Z", "ALL", "Cancel"; empty when created
    std::array<std::string, 3> gotoTexts{}; // by axis index: 0 X, 2 Z
    bool triggerArmed = false;              // a trigger timer waits to act
    bool jogPanelBeforeTrigger = true;      // the jog panel's state when it was armed
};

} // namespace quorlan
