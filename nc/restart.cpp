/*
 * Plans and carries out a restart of the program at a chosen line. planRestart reads the lines
 * before it through on a PassStation with a StateTrace, so the modal state, origin, feeds, spindle
 * and coolant are as the run would have left them. It then finds the first line at or after the
 * asked one that holds a block, and plans an approach from where the tool stands. restartText
 * turns the plan into lines for the operator. approachLine applies the plan to the real station,
 * drives the approach legs, and sets the read offset and line number so that the run goes on from
 * that line.
 */
#include "nc/restart.h"

#include "core/station.h"
#include "core/text.h"
#include "manual/speed_bars.h"
#include "nc/block.h"
#include "nc/block_reader.h"
#include "nc/interpreter.h"
#include "nc/machine.h"
#include "nc/path_motion.h"
#include "nc/preflight.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/spindle.h"

#include <algorithm>
#include <cmath>

namespace quorlan {

namespace {

// The trace machine that also follows the spindle and the coolant as the run would set them.
class StateTrace : public TraceMachine {
public:
    bool spindleOn = false;
    std::string spindleCode; // set by the reading loop before each block
    // The spindle-starting M code of the line being executed; it becomes spindleCode only when the
    // line actually starts the spindle.
    std::string lineSpindleCode;
    double spindleRpm = 0;
    bool coolantOn = false;

    // An S word acts only in program spindle mode, where it sets both the selected and the running
    // speed.
    void spindleWord(Station& st, Word rpm) override
    {
        if (!rpm || !programSpindle(st))
            return;
        st.manual.selectedRpm = *rpm;
        speedTo(*rpm);
    }
    // Here the selected speed follows the word in any spindle mode, and the running speed only in
    // program mode.
    void feedSpindleWord(Station& st, Word rpm) override
    {
        if (!rpm)
            return;
        st.manual.selectedRpm = *rpm;
        if (programSpindle(st))
            speedTo(*rpm);
    }
    // Changes the running speed only, never the selected one.
    void arcSpindleWord(Station& st, Word rpm) override
    {
        if (rpm && programSpindle(st))
            speedTo(*rpm);
    }
    // A start without an S word runs at the last selected speed.
    void spindleStart(Station& st, Word rpm) override
    {
        if (!programSpindle(st))
            return;
        if (rpm)
            st.manual.selectedRpm = *rpm;
        spindleCode = lineSpindleCode;
        speedTo(st.manual.selectedRpm);
    }
    // Stopping keeps spindleRpm and only clears spindleOn.
    void spindleStop(Station& st) override
    {
        if (programSpindle(st))
            spindleOn = false;
    }
    // The coolant is followed in every spindle mode.
    void coolant(Station&, bool on) override { coolantOn = on; }

private:
    static bool programSpindle(const Station& st)
    {
        return spindleModeOf(st.settings) == SpindleMode::Program;
    }
    // A positive speed runs the spindle; 0 stops it; a negative one brings it to a stand with
    // the outputs kept, which a restart treats as stopped.
    void speedTo(double rpm)
    {
        spindleRpm = rpm;
        // For example -1 keeps spindleOn false, just as 0 does.
        spindleOn = rpm > 0;
    }
};

// A line with something the run executes: a code or a word before any backslash.
bool holdsBlock(const Block& block)
{
    // Only the first runItems items count, so words after a backslash make no block; Drop items do
    // not count either.
    for (size_t i = 0; i < block.runItems; ++i)
        if (block.items[i].kind != BlockItem::Kind::Drop)
            return true;
    return false;
}

// The M code of the line that starts the spindle (M03, M04, M13, M14), empty when none.
std::string spindleCodeOf(const Block& block)
{
    std::string code;
    for (size_t i = 0; i < block.runItems; ++i) {
        const BlockItem& item = block.items[i];
        const int n = item.number();
        // When a line has several of these codes, the last one wins.
        if (item.kind == BlockItem::Kind::M && (n == 3 || n == 4 || n == 13 || n == 14))
            code = item.code;
    }
    return code;
}

// Drops the fourth coordinate.
std::array<double, 3> point3(const std::array<double, 4>& p) { return {p[0], p[1], p[2]}; }

// X out to the clearance (never in), Z to the line's start, then X in to it.
void planApproach(RestartPlan& plan)
{
    // For example, standing at X1.0 Z5.0 with clearance 1.2 and start X0.5 Z2.0, the legs are:
    // rapid to X1.2 Z5.0, rapid to X1.2 Z2.0, then feed to X0.5 Z2.0. The rapid down to X1.2
    // equals where the tool already is, so it is skipped.
    std::array<double, 3> at = plan.standsAt;
    auto leg = [&](MotionKind kind, std::array<double, 3> to) {
        // A leg to the point already reached is not recorded.
        if (to == at)
            return;
        plan.approach.push_back({kind, at, to});
        at = to;
    };
    std::array<double, 3> out = at;
    // With no clearance, value_or uses the current X, so X never moves in on this leg. The start X
    // also counts, so the tool is never left below the start.
    out[AxisX] = std::max({at[AxisX], plan.clearanceX.value_or(at[AxisX]), plan.start[AxisX]});
    leg(MotionKind::Rapid, out);
    std::array<double, 3> over = out;
    over[AxisY] = plan.start[AxisY];
    over[AxisZ] = plan.start[AxisZ];
    leg(MotionKind::Rapid, over);
    // Down to the clearance at the rapid speed, the last of the way at the feed.
    std::array<double, 3> near = over;
    // With no clearance this point is the start itself, so the approach ends with a rapid and the
    // feed leg is skipped.
    near[AxisX] = std::max(plan.clearanceX.value_or(plan.start[AxisX]), plan.start[AxisX]);
    leg(MotionKind::Rapid, near);
    leg(MotionKind::Feed, plan.start);
}

} // namespace

RestartPlan planRestart(Station& st, const std::string& programText, int line, bool predictHoming)
{
    RestartPlan plan;
    plan.askedLine = line;
    PassStation own(st);
    Station& pass = own.st;
    // The S words follow the speed the operator selected, as in the run.
    pass.manual.selectedRpm = st.manual.selectedRpm;
    plan.homesFirst = st.settings.homeBeforeRun;
    for (int axis : {AxisX, AxisY, AxisZ}) {
        const auto a = static_cast<size_t>(axis);
        // The homing is predicted only when asked for, and under the same conditions as in the
        // run: Home Before Run set, not demo mode, and the axis has a motor.
        const bool homed = predictHoming && plan.homesFirst && !st.servo.demoMode &&
                           st.axes[a].scale != 0;
        // Homing leaves the axis at program 0 of the frame the run begins in.
        pass.pos.targetPosition[a] = homed ? 0 : commandedPosition(st, axis) - st.pos.originOffset[a];
        pass.pos.startPosition[a] = pass.pos.targetPosition[a];
    }
    const std::array<double, 3> standsFirst = point3(pass.pos.targetPosition);
    const std::array<double, 4> originFirst = pass.pos.originOffset;

    StateTrace trace;
    ProgramFile file;
    file.text = programText;
    file.open = true;
    std::string text;
    // The line found is not executed, so the state is as it stands just before it. begins is taken
    // before reading, so that the run reads that line again.
    while (line >= 1) {
        const size_t begins = file.readOffset;
        if (!readProgramLine(file, text))
            break;
        const Block block = readBlock(text, pass.modal.motionCode);
        const int number = pass.run.lineNumber + 1;
        if (number >= line && holdsBlock(block)) {
            plan.line = number;
            plan.offset = begins;
            break;
        }
        ++pass.run.lineNumber;
        pass.run.currentLine = text;
        trace.lineSpindleCode = spindleCodeOf(block);
        executeBlock(pass, block, trace);
    }
    // There are three ways to fail: a line below 1 never enters the loop; the file ran out before
    // the asked line; or lines from there on exist but none of them holds a block.
    if (line < 1)
        plan.why = "Line numbers start at 1.";
    else if (plan.line == 0)
        plan.why = pass.run.lineNumber < line
                       ? "The program has " + std::to_string(pass.run.lineNumber) + " lines."
                       : "The program has no block from line " + std::to_string(line) + " on.";

    plan.modal = pass.modal;
    plan.originOffset = pass.pos.originOffset;
    // The origin's move since the start, less the active tool offsets in X and Z. For example, an
    // X move of 0.3 with toolOffsetX 0.1 gives 0.2.
    plan.g92Shift = {plan.originOffset[AxisX] - originFirst[AxisX] - pass.modal.toolOffsetX,
                     plan.originOffset[AxisY] - originFirst[AxisY],
                     plan.originOffset[AxisZ] - originFirst[AxisZ] - pass.modal.toolOffsetZ};
    plan.feed = pass.run.feed;
    plan.rapidSpeed = pass.settings.rapidSpeed;
    plan.selectedRpm = pass.manual.selectedRpm;
    plan.spindleOn = trace.spindleOn;
    plan.spindleCode = trace.spindleCode;
    plan.spindleRpm = trace.spindleRpm;
    plan.coolantOn = trace.coolantOn;
    plan.start = point3(pass.pos.targetPosition);
    // Where the tool stands, in the frame line N runs in.
    for (size_t a = 0; a < 3; ++a)
        plan.standsAt[a] = standsFirst[a] - (plan.originOffset[a] - originFirst[a]);
    // The clearance is where the slide has been: the swept machine X in line N's frame.
    if (const auto& x = trace.swept[AxisX]; !x.empty())
        plan.clearanceX = x.high - plan.originOffset[AxisX];
    if (const auto& z = trace.swept[AxisZ]; !z.empty())
        plan.highestZ = z.high - plan.originOffset[AxisZ];
    // Legs are planned only for a plan that is ok; otherwise approach stays empty.
    if (plan.ok())
        planApproach(plan);
    return plan;
}

std::vector<std::string> restartText(const Station& st, const RestartPlan& plan)
{
    const ModalState& m = plan.modal;
    // Values under 5e-5 in magnitude print as 0, so -0.00001 shows 0.0000 rather than a negative
    // zero.
    auto n = [](double v) { return fixedText(std::fabs(v) < 5e-5 ? 0.0 : v, 4); };
    auto xz = [&](const std::array<double, 3>& p) { return "X" + n(p[AxisX]) + " Z" + n(p[AxisZ]); };
    std::vector<std::string> out;
    out.push_back("Start at line " + std::to_string(plan.line) +
                  (plan.line != plan.askedLine
                       ? " (line " + std::to_string(plan.askedLine) + " holds no block)"
                       : std::string()));
    // Any plane other than XY or YZ is given as G18.
    const char* plane = m.plane == Plane::XY ? "G17" : m.plane == Plane::YZ ? "G19" : "G18";
    out.push_back(std::string(m.absoluteMode ? "G90" : "G91") + " " + plane +
                  (m.motionCode.empty() ? "" : " " + m.motionCode));
    const auto& g = plan.g92Shift;
    out.push_back(g[AxisX] == 0 && g[AxisZ] == 0
                      ? std::string("G92 origin: none")
                      : "G92 origin: moved X" + n(g[AxisX]) + " Z" + n(g[AxisZ]));
    out.push_back(m.currentTool == 0 ? std::string("Tool: none")
                                     : "Tool: T" + std::to_string(m.currentTool) + ", offsets X" +
                                           n(m.toolOffsetX) + " Z" + n(m.toolOffsetZ));
    switch (spindleModeOf(st.settings)) {
    case SpindleMode::Program:
        out.push_back(plan.spindleOn ? "Spindle: " + plan.spindleCode + (plan.spindleCode.empty() ? "" : " ") +
                                           "S" + generalNumber(plan.spindleRpm) + " rpm"
                                     : std::string("Spindle: off"));
        break;
    case SpindleMode::Run:
        out.push_back("Spindle: S" + generalNumber(st.manual.selectedRpm) + " rpm from the start");
        break;
    case SpindleMode::Operator: out.push_back("Spindle: the operator's"); break;
    }
    out.push_back(std::string("Coolant: ") + (plan.coolantOn ? "on" : "off"));
    out.push_back("Feed: cut " + generalNumber(plan.feed.cut) + ", plunge " +
                  generalNumber(plan.feed.plunge) + ", rapid " + generalNumber(plan.rapidSpeed));
    // The cycle line is shown only for a G code that is a drilling cycle.
    if (const int c = codeNumber(m.motionCode); isDrillingCycle(c) && m.motionCode[0] == 'G')
        out.push_back("Cycle " + m.motionCode + ": Z" + n(m.cycleDepth) + " R" +
                      n(m.cycleRetract.value_or(0)) + " I" + n(m.cycleFirstPeck) + " J" +
                      n(m.cyclePeck) + " D" + generalNumber(m.dwellTime) + " B" + n(m.cycleBackoff));
    std::string way = "Approach:";
    if (plan.homesFirst)
        way += " home;";
    if (spindleModeOf(st.settings) == SpindleMode::Program && plan.spindleOn)
        way += " spindle on;";
    if (plan.coolantOn)
        way += " coolant on;";
    for (const ApproachLeg& leg : plan.approach)
        way += std::string(leg.kind == MotionKind::Rapid ? " rapid " : " feed ") + xz(leg.to) + ";";
    if (plan.approach.empty())
        way += " the tool stands at the start;";
    // The text always ends in ';', from a leg or from the stands-at text, and that ';' becomes the
    // full stop.
    way.back() = '.';
    out.push_back(way);
    return out;
}

void noteLineDone(Station& st)
{
    // Records the line as done and tells the callback when one is set.
    st.run.lineDone = st.run.lineNumber;
    if (st.run.onLineDone)
        st.run.onLineDone(st.run.lineDone);
}

bool approachLine(Station& st, int line)
{
    // No homing is predicted, since the approach starts from where the axes stand now.
    const RestartPlan plan = planRestart(st, st.run.program.text, line, false);
    if (!plan.ok()) {
        st.ui.message(plan.why, Buttons::Ok, Icon::Warning);
        return false;
    }
    showStatus(st, "Moving to the start of line " + std::to_string(plan.line) + ".");
    st.modal = plan.modal;
    st.pos.originOffset = plan.originOffset;
    st.run.feed = plan.feed;
    st.settings.rapidSpeed = plan.rapidSpeed;
    st.manual.selectedRpm = plan.selectedRpm;
    showSpeedSetting(st, BarCutSpeed, st.run.feed.cut);
    showSpeedSetting(st, BarPlungeSpeed, st.run.feed.plunge);
    auto& target = st.pos.targetPosition;
    // The target is re-taken in the new origin's frame, so the first leg starts where the axes
    // actually stand.
    for (int axis : {AxisX, AxisY, AxisZ})
        target[static_cast<size_t>(axis)] =
            commandedPosition(st, axis) - st.pos.originOffset[static_cast<size_t>(axis)];
    if (spindleModeOf(st.settings) == SpindleMode::Program && plan.spindleOn) {
        double rpm = plan.spindleRpm;
        setSpindleRpm(st, rpm, false);
    }
    if (plan.coolantOn)
        orderCoolant(st, true);
    // The approach's motions belong to no line of the program.
    st.run.lineNumber = 0;
    for (const ApproachLeg& leg : plan.approach) {
        markStart(st);
        for (size_t a = 0; a < 3; ++a)
            target[a] = leg.to[a];
        if (leg.kind == MotionKind::Rapid)
            rapidFeedMove(st);
        else
            feedMove(st);
    }
    // The next block starts from the approach's end.
    for (size_t a = 0; a < 3; ++a)
        st.pos.startPosition[a] = target[a];
    // The restart keeps the clearance and the highest Z of the skipped lines.
    st.pos.highestX = plan.clearanceX;
    st.pos.highestZ = plan.highestZ;
    // Reading resumes at the start of line N's text. The line number is set one below N, so
    // reading that line makes it N, and noteLineDone reports N - 1 as done.
    st.run.program.readOffset = plan.offset;
    st.run.lineNumber = plan.line - 1;
    noteLineDone(st);
    showStatus(st, "Program is executing.");
    return true;
}

} // namespace quorlan
