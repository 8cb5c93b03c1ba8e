#pragma once

#include "core/run_state.h"
#include "nc/path_motion.h"
#include "nc/word.h"

#include <array>
#include <string>
#include <vector>

namespace quorlan {

struct Station;
struct ThreadPlan;
struct ThreadProblem;

// What executing a block asks of the machine. The interpreter works out the targets (in
// targetPosition, program coordinates) and the modal state; the machine makes, draws or records
// the motion. What differs between the run, the preview and the read-through before Start is
// which machine executeBlock is handed, and nothing else.
class Machine {
public:
    virtual ~Machine() = default;

    // A backslash or an apostrophe ends the line (the preview reads on past them).
    virtual bool backslashEndsLine() const { return true; }

    // G00 to the block's X and Z (either may be absent), in up to two legs at the rapid speed.
    virtual void traverse(Station& st, Word x, Word z) = 0;
    // A straight cut to targetPosition at the feed speeds.
    virtual void feed(Station& st) = 0;
    // The arc of a G02/G03 block to targetPosition about the centre the arc offsets give;
    // `possible` is false when no centre exists (the block then ends with its straight move).
    virtual void arc(Station& st, ArcTurn turn, bool possible) = 0;
    // The moves of a drilling cycle from the block's X and Y (targetPosition) down to its depth
    // and back to the Z it began at.
    virtual void drillingCycle(Station& st, int g, double retract) = 0;
    // The passes of a threading (G33: each started at the spindle's index pulse) or roughing
    // (G74) cycle; they end where the cycle began.
    virtual void threadCycle(Station& st, const ThreadPlan& plan) = 0;
    // A G33 that cannot be cut: no lead, or speeds the threading rule cannot bring into range.
    virtual void threadCannotBeCut(Station& st, const ThreadProblem& problem) = 0;
    // The end of a pass of a threading or roughing cycle, the tool clear of the work at the
    // start Z: where the run may pause inside the cycle.
    virtual void betweenPasses(Station&) {}
    // G04's wait of dwellTime.
    virtual void dwell(Station& st) = 0;

    // An S word of its own on the line.
    virtual void spindleWord(Station& st, Word rpm) = 0;
    // The S word of a G01 (which also selects the speed), and of an arc.
    virtual void feedSpindleWord(Station& st, Word rpm) = 0;
    virtual void arcSpindleWord(Station& st, Word rpm) = 0;
    // M03, M04, M13, M14 with their S word; M05.
    virtual void spindleStart(Station& st, Word rpm) = 0;
    virtual void spindleStop(Station& st) = 0;
    // M07/M08 on, M09 off.
    virtual void coolant(Station& st, bool on) = 0;
    // M06 with its T word.
    virtual void toolChange(Station& st, Word tool) = 0;
    // M00 and M01 (`code` as read).
    virtual void optionalStop(Station& st, const std::string& code) = 0;

    // A block the run cannot do as written: the run tells the operator once a line.
    virtual void blockFault(Station& st, const std::string& what) = 0;

    // Where the axis stands, in machine units, for G92 to set the program origin from.
    virtual double standsAt(Station& st, int axis);
};

// The machine on the card (or in demo mode): the run.
class ServoMachine : public Machine {
public:
    void traverse(Station& st, Word x, Word z) override;
    void feed(Station& st) override;
    void arc(Station& st, ArcTurn turn, bool possible) override;
    void drillingCycle(Station& st, int g, double retract) override;
    void threadCycle(Station& st, const ThreadPlan& plan) override;
    void threadCannotBeCut(Station& st, const ThreadProblem& problem) override;
    void betweenPasses(Station& st) override;
    void dwell(Station& st) override;
    void spindleWord(Station& st, Word rpm) override;
    void feedSpindleWord(Station& st, Word rpm) override;
    void arcSpindleWord(Station& st, Word rpm) override;
    void spindleStart(Station& st, Word rpm) override;
    void spindleStop(Station& st) override;
    void coolant(Station& st, bool on) override;
    void toolChange(Station& st, Word tool) override;
    void optionalStop(Station& st, const std::string& code) override;
    void blockFault(Station& st, const std::string& what) override;
};

// The preview: moves drawn in the preview area with demo mode on; M codes and S words of their
// own do nothing; G00 is drawn only while stepping; drilling cycles run unseen in demo mode.
// Drawing at once, nothing waits: a drilling cycle only ends where it began along Z, and a
// dwell passes at once.
class PreviewMachine : public ServoMachine {
public:
    bool backslashEndsLine() const override { return false; }
    void traverse(Station& st, Word x, Word z) override;
    void feed(Station& st) override;
    void arc(Station& st, ArcTurn turn, bool possible) override;
    void threadCycle(Station& st, const ThreadPlan& plan) override;
    void drillingCycle(Station& st, int g, double retract) override;
    void dwell(Station& st) override;
    void betweenPasses(Station&) override {}
    void spindleWord(Station&, Word) override {}
    void feedSpindleWord(Station& st, Word rpm) override;
    void spindleStart(Station&, Word) override {}
    void spindleStop(Station&) override {}
    void coolant(Station&, bool) override {}
    void toolChange(Station&, Word) override {}
    void optionalStop(Station&, const std::string&) override {}
};

// Moves nothing, waits for nothing, draws nothing: it follows where the tool would be
// (targetPosition) and records what would be done, and what the run could not do. Cycles end
// where they began. The machine stands where the last block sent it (targetPosition +
// originOffset), and M06 puts the tool's offsets into originOffset as the run does.
class TraceMachine : public Machine {
public:
    // The motions that would be commanded: straight moves and arcs to their end points.
    std::vector<MotionRecord> motions;
    // What the run could not do: threads that cannot be cut, blocks it would tell of.
    std::vector<PreflightFinding> findings;
    // The lowest and highest machine position (program + originOffset) of X, Y and Z that the
    // motions swept since it was last cleared: straight moves, arcs, cycles. Empty: low > high.
    struct Span {
        double low = 1e300, high = -1e300;
        bool empty() const { return low > high; }
    };
    std::array<Span, 3> swept;

    void traverse(Station& st, Word x, Word z) override;
    void feed(Station& st) override;
    void arc(Station& st, ArcTurn turn, bool possible) override;
    void drillingCycle(Station& st, int g, double retract) override;
    void threadCycle(Station& st, const ThreadPlan& plan) override;
    void threadCannotBeCut(Station& st, const ThreadProblem& problem) override;
    void dwell(Station&) override {}
    void spindleWord(Station&, Word) override {}
    void feedSpindleWord(Station&, Word) override {}
    void arcSpindleWord(Station&, Word) override {}
    void spindleStart(Station&, Word) override {}
    void spindleStop(Station&) override {}
    void coolant(Station&, bool) override {}
    void toolChange(Station& st, Word tool) override;
    void optionalStop(Station&, const std::string&) override {}
    void blockFault(Station& st, const std::string& what) override;
    double standsAt(Station& st, int axis) override;

private:
    void record(const Station& st, MotionKind kind);
    // One axis of a point in program coordinates swept, at its machine position.
    void sweep(const Station& st, int axis, double at);
};

} // namespace quorlan
