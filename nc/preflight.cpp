#include "nc/preflight.h"

#include "core/scripted_operator.h"
#include "core/station.h"
#include "core/text.h"
#include "nc/block_check.h"
#include "nc/block_reader.h"
#include "nc/machine.h"
#include "nc/threading.h"
#include "servo/motion.h"

#include <algorithm>

namespace quorlan {

namespace {

constexpr size_t kListedFindings = 20;

std::string rangeText(bool wide)
{
    const SpeedRange& r = threadSpeedRange(wide);
    return generalNumber(r.lowRpm) + " to " + generalNumber(r.highRpm) + " rpm with a feed of " +
           generalNumber(r.lowFeed) + " to " + generalNumber(r.highFeed);
}

} // namespace

std::vector<PreflightFinding> preflightProgram(Station& st, const std::string& programText)
{
    // The pass's own station: the records it reads copied, demo mode on, no card, an operator
    // that shows nothing. What it does to its copies stays there.
    SimClock clock;
    ScriptedOperator quiet;
    NoCard card;
    Station pass(clock, quiet, card, st.programFolder);
    pass.settingsFolder = st.settingsFolder;
    pass.settings = st.settings;
    pass.run.feed = st.run.feed;
    pass.axes = st.axes;
    pass.servo.demoMode = true;
    pass.modal = st.modal;
    // As a run begins: no motion code, no tool, no retract plane yet.
    pass.modal.motionCode.clear();
    pass.modal.currentTool = 0;
    pass.modal.cycleRetract.reset();
    pass.pos.originOffset = st.pos.originOffset;
    for (int axis : {AxisX, AxisY, AxisZ}) {
        const auto a = static_cast<size_t>(axis);
        pass.pos.targetPosition[a] = commandedPosition(st, axis) - st.pos.originOffset[a];
        pass.pos.startPosition[a] = pass.pos.targetPosition[a];
    }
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
            f.line = pass.run.lineNumber + 1;
            findings.push_back(std::move(f));
        }
        ++pass.run.lineNumber;
        pass.run.currentLine = line;
        executeBlock(pass, block, trace);
        for (PreflightFinding& f : trace.findings)
            findings.push_back(std::move(f));
        trace.findings.clear();
        trace.motions.clear();
    }
    return findings;
}

bool threadCannotBeCut(const PreflightFinding& f)
{
    return f.kind == PreflightFinding::Kind::Thread;
}

bool anyThreadCannotBeCut(const std::vector<PreflightFinding>& findings)
{
    return std::any_of(findings.begin(), findings.end(), threadCannotBeCut);
}

const char* findingKindName(PreflightFinding::Kind k)
{
    switch (k) {
    case PreflightFinding::Kind::Thread: return "thread";
    case PreflightFinding::Kind::Block: return "block";
    case PreflightFinding::Kind::Guess: return "guess";
    case PreflightFinding::Kind::Code: return "code";
    case PreflightFinding::Kind::Word: return "word";
    case PreflightFinding::Kind::Range: return "range";
    }
    return "guess";
}

std::string findingText(const PreflightFinding& f)
{
    std::string text = "Line " + std::to_string(f.line) + ": ";
    switch (f.kind) {
    case PreflightFinding::Kind::Thread:
        if (f.lead == 0)
            return text + kNoLeadText;
        text += "Can't thread:  rpm=" + generalNumber(f.rpm) + "  feed=" + generalNumber(f.feed) +
                "  LEAD=" + generalNumber(f.lead) + " (a thread is cut at " +
                rangeText(f.wideRange) + ").";
        if (f.wideRangeCuts)
            text += " Try using Q: rpm=" + generalNumber(f.wideRpm) +
                    "  feed=" + generalNumber(f.wideFeed) + ".";
        else if (!f.wideRange)
            text += " Q does not help (" + rangeText(true) + ").";
        return text;
    case PreflightFinding::Kind::Block: return text + f.text;
    case PreflightFinding::Kind::Guess: return text + "the reader guesses: " + f.text + ".";
    case PreflightFinding::Kind::Code:
    case PreflightFinding::Kind::Word:
    case PreflightFinding::Kind::Range: return text + f.text;
    }
    return text + f.text;
}

std::vector<PreflightFinding> startFindings(const std::vector<PreflightFinding>& all)
{
    std::vector<PreflightFinding> asked;
    for (const PreflightFinding& f : all)
        if (!readThroughOnly(f))
            asked.push_back(f);
    return asked;
}

std::string preflightMessage(const std::vector<PreflightFinding>& all)
{
    const std::vector<PreflightFinding> findings = startFindings(all);
    // Whatever stops or shortens the run is listed before the guesses when not all fit.
    std::vector<const PreflightFinding*> listed;
    for (const bool guesses : {false, true})
        for (const PreflightFinding& f : findings)
            if ((f.kind == PreflightFinding::Kind::Guess) == guesses &&
                listed.size() < kListedFindings)
                listed.push_back(&f);
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto* a, const auto* b) { return a->line < b->line; });

    std::string text = "Read through before the start, the program has:\r\n";
    for (const PreflightFinding* f : listed)
        text += findingText(*f) + "\r\n";
    if (findings.size() > listed.size())
        text += "... and " + std::to_string(findings.size() - listed.size()) + " more.\r\n";
    if (std::any_of(findings.begin(), findings.end(), [](const PreflightFinding& f) {
            return threadCannotBeCut(f) && f.lead != 0;
        }))
        text += "The run stops at the first thread that cannot be cut.\r\n";
    return text + "OK runs the program; Cancel ends the run before anything moves.";
}

bool confirmPreflight(Station& st)
{
    const std::vector<PreflightFinding> findings = preflightProgram(st, st.run.program.text);
    if (startFindings(findings).empty())
        return true;
    return st.ui.message(preflightMessage(findings), Buttons::OkCancel, Icon::Warning) ==
           AnswerOk;
}

} // namespace quorlan
