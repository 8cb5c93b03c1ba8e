#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlan {

// The plane arcs are made in.
enum class Plane {
    XY, // G17
    ZX, // G18: the lathe's
    YZ, // G19
};

// Program-wide modal state of the NC interpreter.
struct ModalState {
    // Last motion code as read (G00 G01 G02 G03 G81 ... G88); empty at the start of a run and
    // after G80, both of which make later axis-word groups rapid moves.
    std::string motionCode;
    bool absoluteMode = true; // G90 / G91
    Plane plane = Plane::ZX;
    // Arc centre words of the last arc block (or the offsets worked out from R); I and K also
    // carry the depth per pass and the lead of the threading cycle.
    double arcOffsetI = 0;
    double arcOffsetJ = 0;
    double arcOffsetK = 0;
    double dwellTime = 0;      // tenths of a second
    double cycleDepth = 0;     // drilling cycles: final Z
    double cycleFirstPeck = 0; // depth of the first peck below the retract plane
    double cyclePeck = 0;      // depth of each later peck
    std::optional<double> cycleRetract; // retract plane Z; none until the run's first R word
    double cycleBackoff = 0;   // back-off distance of the chip-breaking cycles
    int currentTool = 0;       // tool whose offsets are contained in originOffset; 0 = none
    // The offsets M06 put into originOffset for currentTool, so that the same values come out
    // again at the next change or at the end of the run, whatever the settings hold by then.
    double toolOffsetX = 0;
    double toolOffsetZ = 0;
};

// Position arrays, indexed by axis, in machine units (program coordinates unless said otherwise).
struct Positions {
    std::array<double, 4> targetPosition{};
    std::array<double, 4> startPosition{};
    std::array<double, 4> originOffset{}; // machine = program + originOffset
    // Largest X and Z targets of the run's straight moves: the clearance point of a pause. None
    // before the run's first move.
    std::optional<double> highestX;
    std::optional<double> highestZ;
    // By axis, the chip's position (machine units) at which the home switch opens: the 0 of the
    // frame the machine's travel is given in. A homing that succeeds sets it; a reset of the
    // axis's chip, whose count then starts again at 0, loses it.
    std::array<std::optional<double>, 3> switchAt{};
};

// What one commanded motion was, for whoever watches the run (the dry-run tool).
enum class MotionKind { Rapid, Feed, Arc, Thread };

struct MotionRecord {
    int line = 0;           // program line, counted from 1
    MotionKind kind = MotionKind::Feed;
    std::array<double, 3> end{};    // X, Y, Z in program coordinates
    double speed = 0;               // units per minute
    // Arcs only: the centre in program coordinates, and G02 (clockwise) or G03.
    std::array<double, 3> centre{};
    bool clockwise = false;
    // Arcs only: the plane's two axes and the arc as the interpolator is asked to make it, so
    // that the swept extent can be worked out.
    int axis1 = 0, axis2 = 0;
    double start1 = 0, start2 = 0, centre1 = 0, centre2 = 0, end1 = 0, end2 = 0;
    int direction = 0; // +1 the angle grows from axis1 towards axis2, -1 it shrinks
};

// What a pre-flight pass found on one line of the program, before anything moves.
struct PreflightFinding {
    enum class Kind {
        Thread, // a G33 whose speeds cannot be brought into range: the run would stop there
        Block,  // a block the run cannot do as written: it tells the operator and goes on
        Guess,  // words the reader can only guess at
        // Found by the dry run's read-through only; Start does not ask about them:
        Code,  // a G or M code the run does not know: it does nothing
        Word,  // a word no code of its line takes: it is dropped
        Range, // a value outside what the run takes: the run mends it as it tells
        // A block whose path passes the machine's travel: Start refuses the run.
        Travel,
        // An axis whose travel is not checked (unknown, or no frame): no line, said once.
        TravelNotChecked,
    };
    Kind kind = Kind::Guess;
    int line = 0;     // counted from 1
    std::string text; // what the operator reads (Block, Guess, Travel...)
    // Thread: where the threading rule gave up, the lead, whether the block asked for the wide
    // range (Q), and the speeds the wide range would give when it can cut the thread.
    double rpm = 0, feed = 0, lead = 0;
    bool wideRange = false;
    bool wideRangeCuts = false;
    double wideRpm = 0, wideFeed = 0;
};

// An open program, read whole when it is opened; readOffset is the read position in bytes.
struct ProgramFile {
    bool open = false;
    std::string text;
    std::size_t readOffset = 0;
};

// The cut and plunge speeds the run uses, in units per minute. A load sets them from the
// settings; F words and the speed bars change them, the settings record never. While a
// threading cycle runs its passes, its own feed stands in for both.
struct FeedInForce {
    double cut = 20;
    double plunge = 10;
    std::optional<double> cycle;

    double cutNow() const { return cycle.value_or(cut); }
    double plungeNow() const { return cycle.value_or(plunge); }
};

// How the last run ended, as it stands until the next Start or program load.
enum class RunEnding {
    None,      // no run since the load, or a start refused before anything ran
    Completed, // every line was executed
    Stopped,   // Halt, Reset, Quit, a fault or an abort ended it
};

// The pass a threading (G33) or roughing (G74) cycle of the run is making.
struct CyclePass {
    int pass = 0; // counted from 1
    int of = 0;   // the cycle's passes
    bool threading = false;
    double rpm = 0;       // the spindle speed the cycle set; 0: it left the spindle alone
    bool inGroove = false; // G33: from the start of the cut along Z to the end of its retract
};

// Run-wide state: the request flags that buttons set and the loops read, the program being read
// and the line being executed.
struct RunState {
    bool pauseRequested = false;  // pause before the next line
    // What asked for the pause when the program did (M00, M01, a tool change); empty for Pause.
    std::string pauseReason;
    bool stepRequested = false;   // leave the pause for exactly one line
    bool returnRequested = false; // go to the clearance position while paused
    bool quitRequested = false;   // end the run without a message and close its files
    bool passwordRefused = false; // suppresses the "aborted" message
    bool startCancelled = false;  // Cancel at the pre-flight findings: no "aborted" message either
    RunEnding lastEnding = RunEnding::None;

    FeedInForce feed;

    ProgramFile program; // the run's handle on the program
    int lineNumber = 0;  // of currentLine, counted from 1
    // The last line the run executed to its end (0: none yet), and who hears of each.
    int lineDone = 0;
    std::function<void(int line)> onLineDone;

    std::string currentLine;  // the raw text of the line last read
    // Line on which the operator was last told of a block the run cannot do: told once a line.
    int lineReported = 0;

    // Called with every motion as it is commanded; empty in the station.
    std::function<void(const MotionRecord&)> onMotion;
    // While a cycle makes its passes, the pass under way; pauses wait for its end.
    std::optional<CyclePass> cyclePass;
    // Called at the end of every pass of a cycle (clear of the work, at the start Z); empty in
    // the station.
    std::function<void(const CyclePass&)> onPass;
    // What the end of an aborted run adds to its message: a Halt that left the tool in a thread.
    std::string abortNote;

    // runProgram is on the stack (also while paused and at the clearance position): no second
    // run, preview or program load may start inside it.
    bool running = false;
    // Paused at the clearance position: jogging, zeroing and setup are the operator's.
    bool atClearance = false;
    // Runs that reached the end of their program since the station started.
    int runsCompleted = 0;
};

} // namespace quorlan
