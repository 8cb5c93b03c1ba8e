#pragma once

#include "core/axis_settings.h"
#include "core/card_library.h"
#include "core/clock.h"
#include "core/cycle_state.h"
#include "core/loaded_program.h"
#include "core/manual_state.h"
#include "core/operations.h"
#include "core/operator.h"
#include "core/phase.h"
#include "core/preview_state.h"
#include "core/run_state.h"
#include "core/servo_state.h"
#include "core/settings_data.h"

#include <array>
#include <filesystem>

namespace quorlan {

// The station: every process-wide record, created once at start-up and passed by reference.
// Nothing mutable lives outside it, so a test builds a fresh station in one line.
struct Station {
    Station(Clock& clock, Operator& ui, CardLibrary& card, std::filesystem::path programFolder)
        : clock(clock), ui(ui), card(card), programFolder(std::move(programFolder))
    {
    }

    Clock& clock;
    Operator& ui;
    CardLibrary& card;
    std::filesystem::path programFolder; // folder of the quorlan executable
    // Where the station writes (default.cfg, default.bak, the service records) and reads what
    // the operators may change (jog.pos): the program folder in a source build, a folder of its
    // own in an installed one, whose code folder is root's. Empty: the program folder.
    std::filesystem::path settingsFolder;

    Settings settings;
    std::array<AxisSettings, kAxisCount> axes{};
    ServoState servo;
    ModalState modal;
    Positions pos;
    RunState run;
    ManualState manual;
    LoadedProgram program;
    PhaseState phase;
    OperationState ops; // the operations on the stack and their stop tokens

    bool stopSearch = false;             // Ctrl+F12 in the first-run window
    std::filesystem::path firstRunSearchRoot; // empty: the program folder's mount point
    bool toolpathDirWarned = false;      // the Toolpath Dir warning is shown once per process
    PreviewState preview;
    CycleState cycle;
};

inline std::filesystem::path settingsFolderOf(const Station& st)
{
    return st.settingsFolder.empty() ? st.programFolder : st.settingsFolder;
}

} // namespace quorlan
