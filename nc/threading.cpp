#include "nc/threading.h"

#include "core/station.h"
#include "core/text.h"
#include "nc/block_reader.h"
#include "nc/interpreter.h"
#include "nc/machine.h"
#include "nc/path_motion.h"
#include "nc/word.h"
#include "preview/preview_drawing.h"
#include "servo/registers.h"
#include "servo/spindle.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace quorlan {

namespace {

constexpr SpeedRange kNarrowRange{500, 1500, 0.01, 150};
constexpr SpeedRange kWideRange{70, 2000, 0.01, 350};

} // namespace

const SpeedRange& threadSpeedRange(bool wide) { return wide ? kWideRange : kNarrowRange; }

ThreadSpeeds chooseThreadSpeeds(double lead, Word taper, double length, const SpeedRange& range,
                                Word rpmWord, Word feedWord)
{
    double rpm = rpmWord.value_or((range.lowRpm + range.highRpm) / 2);
    Word feed = feedWord;
    const auto outside = [&] {
        return !feed || *feed < range.lowFeed || *feed > range.highFeed || rpm < range.lowRpm ||
               rpm > range.highRpm;
    };
    int tries = 0;
    while (tries < 11 && outside()) {
        ++tries;
        feed = std::clamp(lead * rpm, range.lowFeed, range.highFeed);
        rpm = *feed / lead;
        rpm = std::clamp(*feed / lead, range.lowRpm, range.highRpm);
        feed = lead * rpm;
        // Along a taper the tool travels further than along Z; keep the Z feed at lead x rpm.
        // A pass with no Z length has nothing to correct.
        if (taper && *taper != 0 && length != 0)
            feed = *feed * std::sqrt(length * length + *taper * *taper) / length;
    }
    return {rpm, feed.value_or(kAbsentWordText), tries < 11};
}

PreflightFinding threadFinding(int line, const ThreadProblem& p)
{
    PreflightFinding f;
    f.kind = PreflightFinding::Kind::Thread;
    f.line = line;
    f.rpm = p.tried.rpm;
    f.feed = p.tried.feed;
    f.lead = p.lead;
    f.wideRange = p.wideRange;
    if (!p.wideRange && p.lead != 0) {
        const ThreadSpeeds w = chooseThreadSpeeds(p.lead, p.taper, p.length, kWideRange, p.rpm, p.feed);
        f.wideRpm = w.rpm;
        f.wideFeed = w.feed;
        f.wideRangeCuts = w.cuts;
    }
    return f;
}

void stopAtThread(Station& st, const ThreadProblem& p)
{
    if (p.lead == 0) {
        reportBlockFault(st, kNoLeadText);
        return;
    }
    st.ui.message("Can't thread:  rpm=" + generalNumber(p.tried.rpm) + "  feed=" +
                      generalNumber(p.tried.feed) + "  LEAD=" + generalNumber(p.lead) + "\r\n" +
                      "Try using Q",
                  Buttons::Ok);
    operationStop(st).request();
    double off = 0;
    setSpindleRpm(st, off, false);
}

namespace {

// The words of a G33 or G74 block.
struct ThreadWords {
    Word xf, zf, feed, taper, rpm, u;
    double i = 0, lead = 0; // read as 0 when absent
    bool finishOnly = false; // O: a single pass at the final X
    bool wideRange = false;  // Q: the wide speed range
};

ThreadWords threadWords(Station& st, const BlockItem& b)
{
    // Absent I and K read 0 under these codes.
    ThreadWords w;
    w.xf = b.word('X');
    w.i = b.word('I').value_or(0);
    st.modal.arcOffsetI = std::fabs(w.i);
    w.zf = b.word('Z');
    w.feed = b.word('F');
    st.modal.arcOffsetK = std::fabs(b.word('K').value_or(0));
    w.lead = st.modal.arcOffsetK;
    w.taper = b.word('A');
    w.rpm = b.word('S');
    w.u = b.word('U');
    w.finishOnly = b.finishOnly;
    w.wideRange = b.wideRange;
    return w;
}

// One cycle's passes as they are made (`moves`) or drawn.
struct ThreadCycle : ThreadPlan {
    Station& st;
    Machine& machine;
    bool moves; // the run moves the machine; the preview only draws
};

// The run's record of the pass under way: the pause, the status line and Halt read it.
void markPass(const ThreadCycle& c, int pass)
{
    Station& st = c.st;
    if (!c.moves || !st.run.cyclePass)
        return;
    st.run.cyclePass->pass = pass;
    showStatus(st, std::string(c.threading ? "Threading" : "Roughing") + " pass " +
                       std::to_string(pass) + " of " + std::to_string(st.run.cyclePass->of) + ".");
}

void markInGroove(const ThreadCycle& c, bool in)
{
    if (c.moves && c.st.run.cyclePass)
        c.st.run.cyclePass->inGroove = in;
}

ThreadPlan planCycle(Station& st, const ThreadWords& w, bool threading)
{
    const auto& target = st.pos.targetPosition;
    ThreadPlan c;
    c.threading = threading;
    c.xs = target[AxisX];
    c.zs = target[AxisZ];
    c.xf = *w.xf;
    c.zf = *w.zf;
    c.depth = std::fabs(w.i);
    c.taper = w.taper;
    c.finishOnly = w.finishOnly;
    c.lead = w.lead;
    c.rpm = w.rpm;
    c.feed = w.feed;
    double allowance = threading && w.u ? std::fabs(*w.u) : 0;
    c.outwards = c.xf > c.xs;
    if (c.outwards) {
        c.depth = -c.depth;
        allowance = -allowance;
    }
    if (!w.finishOnly)
        c.xf += allowance;
    return c;
}

// G33's spindle speed and feed into the plan. False when the thread cannot be cut: the machine
// is told (a run, or a preview pass, ends there with the spindle off, and the station stays, so
// that the operator can home, zero and run again; a trace notes it).
bool chooseSpeeds(Station& st, ThreadPlan& c, bool wideRange, Machine& machine)
{
    const double length = std::fabs(c.zf - c.zs);
    const ThreadSpeeds speeds =
        chooseThreadSpeeds(c.lead, c.taper, length, threadSpeedRange(wideRange), c.rpm, c.feed);
    if (speeds.cuts) {
        c.rpm = speeds.rpm;
        c.feed = speeds.feed;
        return true;
    }
    machine.threadCannotBeCut(st, {c.lead, c.taper, length, wideRange, c.rpm, c.feed, speeds});
    return false;
}

// Lets events run; false when they brought a stop.
bool yieldAndGoOn(Station& st)
{
    letEventsIn(st);
    return !lineCut(st);
}

// A move of the cycle: made by the run; drawn by the preview, whose next move then starts where
// the drawing ended. A retract leaves no trace in the drawing.
void cycleMove(const ThreadCycle& c, void (*move)(Station&), bool trace)
{
    Station& st = c.st;
    if (c.moves) {
        move(st);
        return;
    }
    const bool marker = st.manual.showToolMarker;
    if (!trace)
        st.manual.showToolMarker = false;
    previewStraight(st);
    markStart(st);
    if (!trace)
        st.manual.showToolMarker = marker;
}

// The X of the pass after the one at `x`. Repeated subtraction misses Xf by rounding errors;
// such a miss is Xf, not a pass short of it followed by a second pass at the same depth.
double nextPassX(const ThreadPlan& c, double x)
{
    x -= c.depth;
    if ((c.outwards ? x > c.xf : x < c.xf) || std::fabs(x - c.xf) < 1e-9)
        x = c.xf;
    return x;
}

// The cut along Z at the feed of the cycle. False when a stop ended it.
bool cutAlongZ(const ThreadCycle& c)
{
    Station& st = c.st;
    Settings& s = st.settings;
    if (c.feed && (c.threading || !s.overrideSpd))
        st.run.feed.cycle = *c.feed;
    if (c.threading && c.moves) {
        // Every pass starts at the same spindle angle, and nothing but the pass runs between
        // the index pulse and its start: no tick of the position display.
        st.ui.setPositionTimer(false);
        syncSpindle(st);
        if (!lineCut(st)) {
            markInGroove(c, true);
            threadPassMove(st);
        }
        st.ui.setPositionTimer(true);
        if (lineCut(st))
            return false;
    } else if (c.threading) {
        cycleMove(c, threadPassMove, true); // drawn without waiting for the spindle
    } else {
        st.manual.showToolMarker = true;
        cycleMove(c, feedMove, true);
    }
    st.manual.showToolMarker = true;
    return yieldAndGoOn(st);
}

// Clear of the work, back to the start Z, and in again: to the pass's X for the next pass, or to
// the start point after the last. False when a stop ended it.
bool returnToStart(const ThreadCycle& c, double x, bool lastPass)
{
    Station& st = c.st;
    auto& target = st.pos.targetPosition;
    markStart(st);
    target[AxisX] = c.threading ? c.xs + 3 * c.depth : c.xs;
    if (!yieldAndGoOn(st))
        return false;
    cycleMove(c, rapidMove, false);
    markInGroove(c, false);
    markStart(st);
    target[AxisZ] = c.zs;
    if (!yieldAndGoOn(st))
        return false;
    cycleMove(c, rapidMove, false);
    // The pass ends clear of the work: where a pause waits.
    if (!lineCut(st))
        c.machine.betweenPasses(st);
    target[AxisX] = lastPass ? c.xs : x;
    if (!yieldAndGoOn(st))
        return false;
    st.manual.showToolMarker = true;
    cycleMove(c, feedMove, true);
    return true;
}

// Pass number `pass` at `x`: in to its depth at the start Z, the cut, and back. False when a stop
// ended it.
bool makePass(const ThreadCycle& c, int pass, double x, bool lastPass)
{
    Station& st = c.st;
    auto& target = st.pos.targetPosition;
    markPass(c, pass);
    target[AxisX] = x;
    if (!yieldAndGoOn(st))
        return false;
    st.manual.showToolMarker = true;
    cycleMove(c, feedMove, true);
    st.manual.showToolMarker = false;
    target[AxisZ] = c.zf;
    if (c.taper)
        target[AxisX] = x + *c.taper;
    return yieldAndGoOn(st) && cutAlongZ(c) && returnToStart(c, x, lastPass);
}

// Where the passes' X starts from: one depth out from the first pass's.
double firstPassStart(const ThreadPlan& c)
{
    return (c.depth == 0 || c.finishOnly) ? c.xf : c.xs + c.depth;
}

// The passes, each one depth further in, until the one at Xf or a stop. The first is at Xs
// itself; with O, or without a depth, the only one is at Xf.
void makePasses(const ThreadCycle& c)
{
    double x = firstPassStart(c);
    for (int pass = 1; !lineCut(c.st); ++pass) {
        x = nextPassX(c, x);
        const bool lastPass = x == c.xf;
        if (!makePass(c, pass, x, lastPass) || lastPass)
            break;
    }
}

// A cycle of the run: its passes known to the pause and the status line while it lasts.
class CyclePassScope {
public:
    CyclePassScope(Station& st, const ThreadCycle& c) : st_(st), noted_(st.ui.statusText())
    {
        const double rpm = c.rpm.value_or(0);
        st_.run.cyclePass = CyclePass{0, threadPassCount(c), c.threading, rpm, false};
    }
    ~CyclePassScope()
    {
        st_.run.cyclePass.reset();
        // A stopped run's end says what it has to.
        if (!lineCut(st_))
            showStatus(st_, noted_);
    }
    CyclePassScope(const CyclePassScope&) = delete;
    CyclePassScope& operator=(const CyclePassScope&) = delete;

private:
    Station& st_;
    std::string noted_;
};

} // namespace

ThreadSpan threadCycleSpan(const ThreadPlan& plan)
{
    // As makePasses: the first pass at Xs (at Xf with O or without a depth), the last at Xf,
    // each cut ending the taper away from its X; a thread retracts 3 depths out from Xs between
    // passes, a roughing cycle to Xs.
    const double firstX = (plan.depth == 0 || plan.finishOnly) ? plan.xf : plan.xs;
    const double taper = plan.taper.value_or(0);
    const double retractX = plan.threading ? plan.xs + 3 * plan.depth : plan.xs;
    ThreadSpan span{plan.xs, plan.xs, std::min(plan.zs, plan.zf), std::max(plan.zs, plan.zf)};
    for (double x : {plan.xf, firstX + taper, plan.xf + taper, retractX}) {
        span.lowX = std::min(span.lowX, x);
        span.highX = std::max(span.highX, x);
    }
    return span;
}

int threadPassCount(const ThreadPlan& plan)
{
    // As makePasses counts them. A depth too small to move X past a pass would never end: the
    // count stops where the run would long since have been stopped.
    constexpr int kMostCounted = 1'000'000;
    double x = firstPassStart(plan);
    int passes = 1;
    while (passes < kMostCounted && (x = nextPassX(plan, x)) != plan.xf)
        ++passes;
    return passes;
}

void makeThreadPasses(Station& st, const ThreadPlan& plan, Machine& machine, bool moves)
{
    ThreadCycle cycle{plan, st, machine, moves};
    // Without an S word a G74 leaves the spindle as it is. Drawn at once, the preview does not
    // wait for the spindle demo mode pretends to run up; its speed draws nothing.
    if (cycle.rpm && !st.preview.atOnce)
        setSpindleRpm(st, *cycle.rpm, false);
    // The speed may have come back clamped; a thread's feed follows it.
    if (cycle.threading)
        cycle.feed = cycle.lead * *cycle.rpm;
    std::optional<CyclePassScope> passes;
    if (moves)
        passes.emplace(st, cycle);
    makePasses(cycle);
}

void threadCycle(Station& st, const BlockItem& block, Machine& machine)
{
    const int g = block.number();
    const bool threading = g == 33;
    const ThreadWords w = threadWords(st, block);

    if (!w.xf || !w.zf)
        return;
    if (threading && w.lead == 0) {
        // Without a lead there is no feed to tie to the spindle. The report writes the block's
        // own words.
        machine.threadCannotBeCut(
            st, {0, w.taper, 0, w.wideRange, w.rpm, w.feed,
                 {w.rpm.value_or(kAbsentWordText), w.feed.value_or(kAbsentWordText), false}});
        return;
    }
    ThreadPlan plan = planCycle(st, w, threading);
    markStart(st);
    if (threading && !chooseSpeeds(st, plan, w.wideRange, machine))
        return;
    machine.threadCycle(st, plan);
    // The speeds in force were never touched: a change on the bars during the cycle stands.
    st.run.feed.cycle.reset();
}

} // namespace quorlan
