#pragma once

#include "core/run_state.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quorlan {

struct Station;

// One leg of the way to the start of a line, in the program coordinates line N runs in.
struct ApproachLeg {
    MotionKind kind = MotionKind::Rapid; // Rapid or Feed
    std::array<double, 3> from{};
    std::array<double, 3> to{};
};

// The machine's state as lines 1 to N-1 leave it, read on the trace machine (nothing moves), and
// the way from where the tool stands to where line N begins.
struct RestartPlan {
    int askedLine = 0; // as the operator gave it
    // The line the run starts at: the first line from askedLine on that holds a block (a comment
    // or an empty line starts at the next one); 0 when there is none.
    int line = 0;
    std::size_t offset = 0; // where that line begins in the program text
    std::string why;        // why the program cannot start there (empty when it can)

    ModalState modal;                   // G90/G91, plane, motion code, cycle words, tool and offsets
    std::array<double, 4> originOffset{}; // machine = program + originOffset at line N
    std::array<double, 3> g92Shift{};   // how far G92 moved the origin (tool offsets not counted)
    FeedInForce feed;
    double rapidSpeed = 0;
    double selectedRpm = 0;
    bool spindleOn = false;
    std::string spindleCode; // the M code that last started it ("M03", "M04", ...)
    double spindleRpm = 0;   // the speed the program last gave the spindle
    bool coolantOn = false;

    bool homesFirst = false;                 // Home Before Run: homing comes first
    std::array<double, 3> standsAt{};        // where the approach begins
    std::array<double, 3> start{};           // where line N begins
    std::optional<double> clearanceX;        // the highest X the program used before line N
    std::optional<double> highestZ;
    std::vector<ApproachLeg> approach;

    bool ok() const { return why.empty(); }
};

// Reads `programText` to line `line` on a station of its own, starting as a run starts from the
// station as it stands now. With `predictHoming` the approach begins where Home Before Run would
// leave the tool (the confirmation before the run); without, where the tool stands (in the run,
// after its homing).
RestartPlan planRestart(Station& st, const std::string& programText, int line, bool predictHoming);

// The state and the approach as the operator reads them, one item a line.
std::vector<std::string> restartText(const Station& st, const RestartPlan& plan);

// In the run, after its homing: the state of line `line` put in force, the spindle and the
// coolant as the program had them, the approach made, and the open program read on to that line.
// False when the program cannot start there (the operator is told).
bool approachLine(Station& st, int line);

// The run's current line executed to its end: lineDone, and whoever listens.
void noteLineDone(Station& st);

} // namespace quorlan
