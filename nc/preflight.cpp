/*
 * Reads a whole program through on a private copy of the station before a run, so that Start can
 * list what the run would meet and refuse a program whose path passes the machine's travel.
 * preflightProgram builds a PassStation, puts its axes where the run would begin and in the
 * travel's machine frame, then reads each line with readBlock, checks it with checkBlock and
 * executes it on a TraceMachine, judging each block's swept range against the travel alone.
 * readThroughAtStart appends the travel notes from travelNotes to those findings. startFindings
 * drops what only the dry run lists, preflightMessage builds the text from what is left, and
 * confirmPreflight joins them at Start, offering OK only when refusesRun holds.
 */
#include "nc/preflight.h"

#include "core/scripted_operator.h"
#include "core/station.h"
#include "core/text.h"
#include "manual/position_display.h"
#include "nc/block_check.h"
#include "nc/block_reader.h"
#include "nc/machine.h"
#include "nc/threading.h"
#include "servo/motion.h"
#include "servo/travel.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quorlan {

namespace {

// The cap on the line findings preflightMessage lists; the rest are counted in one "... and N
// more" line. Travel notes are never counted against it.
constexpr size_t kListedFindings = 20;

// The narrow or wide (Q) thread range from threadSpeedRange as text, for the thread findings.
std::string rangeText(bool wide)
{
    const SpeedRange& r = threadSpeedRange(wide);
    return generalNumber(r.lowRpm) + " to " + generalNumber(r.highRpm) + " rpm with a feed of " +
           generalNumber(r.lowFeed) + " to " + generalNumber(r.highFeed);
}

// The run homes the axis before its first line: it then starts at the axis's program 0, the
// backoff away from where the home switch opens.
bool homesFirst(const Station& st, int axis)
{
    // All three must hold: Home Before Run set, not demo mode, and the axis has a motor (scale not
    // 0). An axis without a motor is never taken as homed.
    return st.settings.homeBeforeRun && !st.servo.demoMode &&
           st.axes[static_cast<size_t>(axis)].scale != 0;
}

// Why the run would not check the axis against its travel; empty when it would.
std::string notCheckedBecause(const Station& st, int axis)
{
    const auto a = static_cast<size_t>(axis);
    const std::string letter = travelAxisLetter(axis);
    // The order of the tests decides which reason is given: the travel setting first, then demo
    // mode, then homing. An empty travelText means CONTROL.DAT has no such line; a non-empty one
    // that left travel unset did not read as low,high.
    if (!st.settings.travel[a]) {
        const std::string& text = st.settings.travelText[a];
        return text.empty() ? "CONTROL.DAT gives no " + letter + " TRAVEL"
                            : letter + " TRAVEL=" + text + " in CONTROL.DAT is not low,high";
    }
    if (st.servo.demoMode)
        return "the station runs in demo mode";
    // Without homing at the start, only a switch position recorded since start-up (switchAt) gives
    // the axis a frame.
    if (!homesFirst(st, axis) && !st.pos.switchAt[a])
        return letter + " has not been homed since start-up and Home Before Run is off";
    return "";
}

// Dereferences the axis's travel, so it must only be called for an axis whose travel is set, as
// preflightProgram does for the checked axes. The excess is worked out from the block's swept low
// and high.
PreflightFinding travelFinding(const Station& st, int line, const std::string& text, int axis,
                               const TraceMachine::Span& swept)
{
    const AxisTravel& travel = *st.settings.travel[static_cast<size_t>(axis)];
    PreflightFinding f;
    f.kind = PreflightFinding::Kind::Travel;
    f.line = line;
    f.text = std::string(travelAxisLetter(axis)) + " would pass its travel by " +
             readoutText(st, travelExcess(st, axis, travel, swept.low, swept.high)) + " (" +
             travelRangeText(travel) + "): " + text;
    return f;
}

} // namespace

// Axes without a motor are skipped, and so are axes with no reason not to be checked, so each note
// names one axis and its reason. The notes keep the default line.
std::vector<PreflightFinding> travelNotes(Station& st)
{
    std::vector<PreflightFinding> notes;
    for (int axis : kTravelAxes) {
        if (st.axes[static_cast<size_t>(axis)].scale == 0)
            continue; // no motor, nothing to drive into a stop
        const std::string why = notCheckedBecause(st, axis);
        if (why.empty())
            continue;
        PreflightFinding f;
        f.kind = PreflightFinding::Kind::TravelNotChecked;
        f.text = std::string(travelAxisLetter(axis)) + " is not checked against its travel: " +
                 why + ".";
        notes.push_back(std::move(f));
    }
    return notes;
}

std::vector<PreflightFinding> readThroughAtStart(Station& st, const std::string& programText)
{
    // The program's findings come first and the notes are appended, so the notes always end the
    // list.
    std::vector<PreflightFinding> all = preflightProgram(st, programText);
    for (PreflightFinding& f : travelNotes(st))
        all.push_back(std::move(f));
    return all;
}

// Only Travel refuses a run; a TravelNotChecked note never does.
bool refusesRun(const std::vector<PreflightFinding>& findings)
{
    return std::any_of(findings.begin(), findings.end(), [](const PreflightFinding& f) {
        return f.kind == PreflightFinding::Kind::Travel;
    });
}

// st is built from the clock, quiet and card members, which the struct declares before it and so
// are constructed first.
PassStation::PassStation(const Station& from) : st(clock, quiet, card, from.programFolder)
{
    st.settingsFolder = from.settingsFolder;
    st.settings = from.settings;
    st.run.feed = from.run.feed;
    st.axes = from.axes;
    // Demo mode is forced on, so the pass drives nothing whatever the real station's mode is.
    st.servo.demoMode = true;
    st.modal = from.modal;
    // No motion code, no tool and no retract plane are carried over, so the pass starts as a fresh
    // run would.
    st.modal.motionCode.clear();
    st.modal.currentTool = 0;
    st.modal.cycleRetract.reset();
    st.pos.originOffset = from.pos.originOffset;
}

std::vector<PreflightFinding> preflightProgram(Station& st, const std::string& programText)
{
    PassStation own(st);
    Station& pass = own.st;
    for (int axis : {AxisX, AxisY, AxisZ}) {
        const auto a = static_cast<size_t>(axis);
        // Commanded position minus the origin offset gives the program coordinate the axis stands
        // at now; start is set equal to target so the first move begins there.
        pass.pos.targetPosition[a] = commandedPosition(st, axis) - st.pos.originOffset[a];
        pass.pos.startPosition[a] = pass.pos.targetPosition[a];
    }
    // The pass's machine positions are the travel's, where the run has a frame for them: its
    // origin where homing leaves the axis, or where the operator's origin lies from the switch.
    std::array<std::optional<AxisTravel>, 3> checked{};
    for (int axis : kTravelAxes) {
        const auto a = static_cast<size_t>(axis);
        if (homesFirst(st, axis)) {
            // A homing axis begins at program 0, and its origin offset becomes the home backoff,
            // which is where homing leaves it from the switch.
            pass.pos.targetPosition[a] = pass.pos.startPosition[a] = 0;
            pass.pos.originOffset[a] = st.axes[a].homeBackoff;
        } else if (st.pos.switchAt[a]) {
            // The operator's origin is re-based onto the switch: for example an origin offset of
            // 2.0 with the switch at 0.5 gives 1.5.
            pass.pos.originOffset[a] = st.pos.originOffset[a] - *st.pos.switchAt[a];
        }
        // checked holds a copy of the travel limits only for axes with a motor and no reason not
        // to be checked; the others stay empty and are never judged.
        if (st.axes[a].scale != 0 && notCheckedBecause(st, axis).empty())
            checked[a] = st.settings.travel[a];
    }
    // Collects each block's findings, motions and swept ranges; it is emptied after every line.
    TraceMachine trace;

    std::vector<PreflightFinding> findings;
    ProgramFile file;
    file.text = programText;
    file.open = true;
    std::string line;
    while (readProgramLine(file, line)) {
        // What the block holds comes before what executing it finds.
        const Block block = readBlock(line, pass.modal.motionCode);
        for (PreflightFinding& f : checkBlock(block, pass.modal, pass.settings)) {
            // lineNumber is raised only after checkBlock, so lineNumber + 1 is this line's 1-based
            // number: the first line gets 1.
            f.line = pass.run.lineNumber + 1;
            findings.push_back(std::move(f));
        }
        // Raised before executeBlock, so the interpreter runs with this line's number and text in
        // pass.run.
        ++pass.run.lineNumber;
        pass.run.currentLine = line;
        executeBlock(pass, block, trace);
        for (PreflightFinding& f : trace.findings)
            findings.push_back(std::move(f));
        for (int axis : kTravelAxes) {
            const auto& swept = trace.swept[static_cast<size_t>(axis)];
            const auto& travel = checked[static_cast<size_t>(axis)];
            // One Travel finding per axis per block whose swept range passes the travel by more
            // than 0; axes that did not move have an empty sweep and are passed over.
            if (travel && !swept.empty() &&
                travelExcess(st, axis, *travel, swept.low, swept.high) > 0)
                findings.push_back(travelFinding(st, pass.run.lineNumber, line, axis, swept));
        }
        // Without this reset, a later block would be flagged for an earlier block's excess and its
        // findings would be listed twice.
        trace.findings.clear();
        trace.motions.clear();
        trace.swept = {};
    }
    return findings;
}

// Any Thread finding, including one with no lead, which the run skips rather than stops at.
bool threadCannotBeCut(const PreflightFinding& f)
{
    return f.kind == PreflightFinding::Kind::Thread;
}

bool anyThreadCannotBeCut(const std::vector<PreflightFinding>& findings)
{
    return std::any_of(findings.begin(), findings.end(), threadCannotBeCut);
}

// Travel and TravelNotChecked share the name "travel". The final return only serves a value
// outside the enum.
const char* findingKindName(PreflightFinding::Kind k)
{
    switch (k) {
    case PreflightFinding::Kind::Thread: return "thread";
    case PreflightFinding::Kind::Block: return "block";
    case PreflightFinding::Kind::Guess: return "guess";
    case PreflightFinding::Kind::Code: return "code";
    case PreflightFinding::Kind::Word: return "word";
    case PreflightFinding::Kind::Range: return "range";
    case PreflightFinding::Kind::Travel:
    case PreflightFinding::Kind::TravelNotChecked: return "travel";
    }
    return "guess";
}

std::string findingText(const PreflightFinding& f)
{
    std::string text = "Line " + std::to_string(f.line) + ": ";
    switch (f.kind) {
    case PreflightFinding::Kind::Thread:
        // With no lead only the fixed text is given, without the speeds.
        if (f.lead == 0)
            return text + kNoLeadText;
        text += "Can't thread:  rpm=" + generalNumber(f.rpm) + "  feed=" + generalNumber(f.feed) +
                "  LEAD=" + generalNumber(f.lead) + " (a thread is cut at " +
                rangeText(f.wideRange) + ").";
        // When the wide range would cut the thread, its speeds are offered. When the range is
        // already wide nothing more is said. Otherwise the text says Q does not help.
        if (f.wideRangeCuts)
            text += " Try using Q: rpm=" + generalNumber(f.wideRpm) +
                    "  feed=" + generalNumber(f.wideFeed) + ".";
        else if (!f.wideRange)
            text += " Q does not help (" + rangeText(true) + ").";
        return text;
    case PreflightFinding::Kind::Block:
    case PreflightFinding::Kind::Travel: return text + f.text;
    // A travel note has no line, so the "Line N: " prefix is dropped.
    case PreflightFinding::Kind::TravelNotChecked: return f.text;
    case PreflightFinding::Kind::Guess: return text + "the reader guesses: " + f.text + ".";
    case PreflightFinding::Kind::Code:
    case PreflightFinding::Kind::Word:
    case PreflightFinding::Kind::Range: return text + f.text;
    }
    return text + f.text;
}

// Keeps what Start asks about: everything that readThroughOnly does not mark.
std::vector<PreflightFinding> startFindings(const std::vector<PreflightFinding>& all)
{
    std::vector<PreflightFinding> asked;
    for (const PreflightFinding& f : all)
        if (!readThroughOnly(f))
            asked.push_back(f);
    // all_of is also true on an empty list, so both nothing found and only travel notes give an
    // empty result, and Start then asks nothing.
    if (std::all_of(asked.begin(), asked.end(), [](const PreflightFinding& f) {
            return f.kind == PreflightFinding::Kind::TravelNotChecked;
        }))
        asked.clear();
    return asked;
}

std::string preflightMessage(const std::vector<PreflightFinding>& all)
{
    std::vector<PreflightFinding> findings = startFindings(all);
    // The travel notes close the list, whatever its length.
    const auto notes = std::stable_partition(findings.begin(), findings.end(), [](const auto& f) {
        return f.kind != PreflightFinding::Kind::TravelNotChecked;
    });
    const size_t lineFindings = static_cast<size_t>(notes - findings.begin());
    // Whatever stops or shortens the run is listed before the guesses when not all fit.
    std::vector<const PreflightFinding*> listed;
    // Two passes: the first takes the non-guesses and the second the guesses, until 20 are taken.
    // The stable sort by line then restores line order. For example, 25 blocks and 5 guesses list
    // 20 blocks and add "... and 10 more."
    for (const bool guesses : {false, true})
        for (auto f = findings.begin(); f != notes; ++f)
            if ((f->kind == PreflightFinding::Kind::Guess) == guesses &&
                listed.size() < kListedFindings)
                listed.push_back(&*f);
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto* a, const auto* b) { return a->line < b->line; });

    std::string text = "Read through before the start, the program has:\r\n";
    for (const PreflightFinding* f : listed)
        text += findingText(*f) + "\r\n";
    if (lineFindings > listed.size())
        text += "... and " + std::to_string(lineFindings - listed.size()) + " more.\r\n";
    for (auto f = notes; f != findings.end(); ++f)
        text += findingText(*f) + "\r\n";
    // The refusal text has no OK/Cancel line because confirmPreflight shows it with OK only.
    if (refusesRun(findings))
        return text + "The run is refused: its path passes the machine's travel. Nothing moves.";
    // Threads without a lead are left out of this warning since the run skips them.
    if (std::any_of(findings.begin(), findings.end(), [](const PreflightFinding& f) {
            return threadCannotBeCut(f) && f.lead != 0;
        }))
        text += "The run stops at the first thread that cannot be cut.\r\n";
    return text + "OK runs the program; Cancel ends the run before anything moves.";
}

bool confirmPreflight(Station& st)
{
    const std::vector<PreflightFinding> findings = readThroughAtStart(st, st.run.program.text);
    // Nothing to ask, including only travel notes: the run goes on without a message.
    if (startFindings(findings).empty())
        return true;
    if (refusesRun(findings)) {
        // Whatever the answer, nothing of this program moves.
        static_cast<void>(st.ui.message(preflightMessage(findings), Buttons::Ok, Icon::Warning));
        return false;
    }
    return st.ui.message(preflightMessage(findings), Buttons::OkCancel, Icon::Warning) ==
           AnswerOk;
}

} // namespace quorlan
