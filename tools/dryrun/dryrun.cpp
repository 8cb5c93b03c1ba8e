/*
 * Runs an NC program through the real station code on a simulated lathe and clock, and records
 * what the run did. dryRun builds the card, the library and the station over a scratch folder and
 * loads the factory or copied settings into it. It can place the lathe where a machine stands,
 * then installs hooks that fill a DryRunResult with motions, pass ends, line start times, stops
 * and the read-through's findings, and that enforce the time limit or a cancel. dryRunText and
 * dryRunJson render that result as text lines or JSON lines. cycleEstimateOf and dryRunExitStatus
 * reduce it to an estimate and an exit status, and machineStandOf captures a station's position
 * for a later dry run to start from.
 */
#include "tools/dryrun/dryrun.h"

#include "config/settings.h"
#include "core/json_text.h"
#include "core/numbers.h"
#include "nc/block.h"
#include "nc/block_reader.h"
#include "nc/program_display.h"
#include "core/scripted_operator.h"
#include "station/startup.h"
#include "core/station.h"
#include "core/temp_folder.h"
#include "core/text.h"
#include "servo/arc.h"
#include "servo/motion.h"
#include "servo/travel.h"
#include "sim/sim_card.h"
#include "sim/sim_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace quorlan {

namespace {

// Widens the result's X and Z bounds in place. The first point sets all four bounds and raises
// anyMotion, so the bounds come from real points rather than from their initial values.
class Extents {
public:
    explicit Extents(DryRunResult& r) : r_(r) {}
    void add(double x, double z)
    {
        if (!r_.anyMotion) {
            r_.xMin = r_.xMax = x;
            r_.zMin = r_.zMax = z;
            r_.anyMotion = true;
            return;
        }
        r_.xMin = std::min(r_.xMin, x);
        r_.xMax = std::max(r_.xMax, x);
        r_.zMin = std::min(r_.zMin, z);
        r_.zMax = std::max(r_.zMax, z);
    }

private:
    DryRunResult& r_;
};

// The points of an arc that bound it: its ends and every quarter-circle point it sweeps over,
// swept the way the interpolator sweeps it (start and end on one point: a full circle).
void addArc(Extents& ext, const MotionRecord& m)
{
    // The radius is taken from the start point, and the end is taken to lie on the same circle.
    const double radius = std::hypot(m.start1 - m.centre1, m.start2 - m.centre2);
    // Angles are multiplied by the direction, so one quarter-circle step serves both directions: a
    // multiple of pi/2 times -1 is still one.
    const double d = m.direction;
    const auto [t, u] =
        arcSweep(m.start1, m.start2, m.centre1, m.centre2, m.end1, m.end2, m.direction);
    auto point = [&](double f) {
        // The coordinate off the arc's plane keeps the end's value.
        std::array<double, 3> p = m.end;
        p[static_cast<size_t>(m.axis1)] = m.centre1 + radius * std::cos(d * f);
        p[static_cast<size_t>(m.axis2)] = m.centre2 + radius * std::sin(d * f);
        ext.add(p[0], p[2]);
    };
    point(t);
    point(u);
    // Adds every multiple of pi/2 strictly inside the sweep, where one plane coordinate reaches
    // its extreme. For example, t=0.3 and u=2.0 start q at ceil(0.19)·pi/2 = 1.571, add that one
    // point, and stop at 3.142.
    for (double q = std::ceil(t / (kPi / 2)) * (kPi / 2); q < u; q += kPi / 2)
        point(q);
}

// Any value outside the four kinds is named "feed".
const char* kindName(MotionKind k)
{
    switch (k) {
    case MotionKind::Rapid: return "rapid";
    case MotionKind::Feed: return "feed";
    case MotionKind::Arc: return "arc";
    case MotionKind::Thread: return "thread";
    }
    return "feed";
}

// A value that rounds to zero prints as zero. With 4 decimals the threshold is 0.00005, so
// -0.00004 gives "0.0000".
std::string fixed(double v, int decimals)
{
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0; // no "-0.0000"
    return fixedText(v, decimals);
}

// Throws when the file cannot be opened. dryRun calls it again for a restart plan, so the file is
// read twice in that case.
std::string programText(const std::filesystem::path& program)
{
    ProgramFile file;
    if (!openProgramFile(file, program))
        throw std::runtime_error(program.string() + ": cannot be read");
    return file.text;
}

// The time limit wins over the outcome, since a run stopped at the limit ends Aborted. A cancelled
// run is named by its outcome alone.
const char* outcomeName(const DryRunResult& r)
{
    if (r.timedOut)
        return "stopped at the time limit";
    const RunOutcome o = r.outcome;
    switch (o) {
    case RunOutcome::NotStarted: return "not started";
    case RunOutcome::Completed: return "completed";
    case RunOutcome::Aborted: return "aborted";
    }
    return "aborted";
}

// Point turns a three-coordinate array into a JSON object. A plan that is not ok yields only the
// asked line, the line and the error.
template <class Point>
nlohmann::ordered_json restartJson(const RestartPlan& p, Point point)
{
    using Json = nlohmann::ordered_json;
    Json j = {{"asked_line", p.askedLine}, {"line", p.line}};
    if (!p.ok()) {
        j["error"] = p.why;
        return j;
    }
    const ModalState& m = p.modal;
    j["absolute"] = m.absoluteMode;
    // Any plane other than XY or YZ is written as G18.
    j["plane"] = m.plane == Plane::XY ? "G17" : m.plane == Plane::YZ ? "G19" : "G18";
    j["motion"] = m.motionCode;
    j["g92"] = {{"x", p.g92Shift[0]}, {"z", p.g92Shift[2]}};
    j["tool"] = m.currentTool;
    j["tool_offset"] = {{"x", m.toolOffsetX}, {"z", m.toolOffsetZ}};
    j["spindle"] = {{"on", p.spindleOn}, {"code", p.spindleCode}, {"rpm", p.spindleRpm}};
    j["coolant"] = p.coolantOn;
    j["feed"] = {{"cut", p.feed.cut}, {"plunge", p.feed.plunge}, {"rapid", p.rapidSpeed}};
    // The cycle's parameters are written only while the modal motion is a G-coded drilling cycle.
    // A missing retract is written as 0.
    if (isDrillingCycle(codeNumber(m.motionCode)) && !m.motionCode.empty() && m.motionCode[0] == 'G')
        j["cycle"] = {{"z", m.cycleDepth},       {"r", m.cycleRetract.value_or(0)},
                      {"i", m.cycleFirstPeck},   {"j", m.cyclePeck},
                      {"d", m.dwellTime},        {"b", m.cycleBackoff}};
    j["home_first"] = p.homesFirst;
    if (p.clearanceX)
        j["clearance_x"] = *p.clearanceX;
    j["start"] = point(p.start);
    Json legs = Json::array();
    for (const ApproachLeg& leg : p.approach) {
        Json l = {{"kind", kindName(leg.kind)}};
        l.update(point(leg.to));
        legs.push_back(std::move(l));
    }
    j["approach"] = std::move(legs);
    return j;
}

// The simulated lathe put where the machine stands, and the station's frame with it: its chips
// count from 0 here, so every position the station keeps moves by the chip's position.
void standWhereTheMachineStands(Station& st, sim::SimCard& card, const MachineStand& stand)
{
    // Axes with a zero scale are skipped. On a homed axis the counts are the switch's count plus
    // the distance from the switch, so with scale 10000, switch at 0 and position -1.5 the axis
    // stands 15000 counts below the switch. The counts are clamped to the lathe's range.
    for (int axis : kTravelAxes) {
        const auto a = static_cast<size_t>(axis);
        const double scale = st.axes[a].scale;
        if (scale == 0)
            continue;
        const sim::AxisConfig& lathe = card.config().axes[a];
        const double counts =
            stand.switchAt[a] ? lathe.homeSwitchAt + (stand.position[a] - *stand.switchAt[a]) * scale
                              : lathe.start + stand.position[a] * scale;
        card.setAxisCounts(axis, std::clamp(counts, lathe.minCounts, lathe.maxCounts));
        // With originOffset 2 and position -1.5, the station's offset becomes 3.5.
        st.pos.originOffset[a] = stand.originOffset[a] - stand.position[a];
        if (stand.switchAt[a])
            st.pos.switchAt[a] = *stand.switchAt[a] - stand.position[a];
    }
}

} // namespace

// The program's base path with ".CFG", as PART.NC gives PART.CFG.
std::filesystem::path programSettingsFileOf(const std::filesystem::path& program)
{
    return basePathOf(program.string()) + ".CFG";
}

DryRunResult dryRun(const DryRunOptions& options)
{
    namespace fs = std::filesystem;
    SimClock clock;
    ScriptedOperator ui;
    sim::SimCard card(clock);
    sim::SimCardLibrary library(card, &clock, options.registerAccessTime);
    // The card, the library and the station share one simulated clock, so every register access
    // the library charges advances the time the run reports.
    library.skipRepeatedPolls(true);
    // A private folder for the station's settings files: the station completes, creates and
    // rewrites settings files as it reads them, and a dry run must change none of the files it
    // reads.
    const TempFolder scratch(std::filesystem::temp_directory_path(), "quorlan-dryrun");
    Station st(clock, ui, library, scratch.path());

    DryRunResult result;
    // An empty settings folder selects the factory settings, written fresh into the scratch
    // folder. A failure to write them throws.
    result.factorySettings = options.settingsFolder.empty();
    if (result.factorySettings) {
        if (!writeDefaultMachineFile(st) || !writeDefaultDefaultsFile(st, "0"))
            throw std::runtime_error("the factory settings cannot be written to " +
                                     scratch.path().string());
    } else {
        // The defaults file comes from the defaults folder when one is given, else from the
        // settings folder.
        const fs::path defaults =
            options.defaultsFolder.empty() ? options.settingsFolder : options.defaultsFolder;
        // A file that is missing is not copied; the station then completes or creates it inside
        // the scratch folder only.
        for (const fs::path& file : {options.settingsFolder / kMachineFile, defaults / kDefaultsFile})
            if (fs::is_regular_file(file))
                fs::copy_file(file, scratch.path() / file.filename());
    }
    const fs::path program = fs::absolute(options.program);
    const fs::path ownSettings = programSettingsFileOf(program);
    // runSettingsFile keeps the original path, while the station reads the copy.
    if (fs::is_regular_file(ownSettings)) {
        result.runSettingsFile = ownSettings;
        fs::copy_file(ownSettings, scratch.path() / ownSettings.filename());
    }

    Extents extents(result);

    // As the station comes up, and as the file chooser loads the program.
    startStation(st);
    // Without a settings file of its own the program runs on the defaults, as the station runs
    // with no program loaded; none is made for it.
    if (!result.runSettingsFile.empty()) {
        // The base path points into the scratch folder, so whatever the station writes back to the
        // program's settings goes to the copy.
        const std::string name = basePathOf(program.filename().string());
        st.settings.programBasePath = (scratch.path() / name).string();
    }
    st.settings.programName = program.filename().string();
    applyProgramSettings(st, LoadMode::Full);
    // The simulated lathe's end stops where the settings give no travel.
    for (int axis : kTravelAxes) {
        const auto a = static_cast<size_t>(axis);
        // The travel is filled in only when the settings give none at all, neither a value nor
        // text, and the axis has a scale.
        if (!st.settings.travel[a] && st.settings.travelText[a].empty() && st.axes[a].scale != 0)
            st.settings.travel[a] = sim::travelOf(card.config().axes[a], st.axes[a].scale);
    }

    // The stand is set before the clock is read and before the read-through, so both start from
    // where the machine stands.
    if (options.machine)
        standWhereTheMachineStands(st, card, *options.machine);

    // Times are measured from here, so the station's start-up does not count towards the run time
    // or the line times.
    const double start = clock.peek();
    // Records when each line is first reached. Consecutive notes of the same line are dropped, and
    // a line reached again after another gets a new entry. Line numbers of 0 or below are ignored.
    auto noteLine = [&] {
        const int line = st.run.lineNumber;
        if (line > 0 && (result.lines.empty() || result.lines.back().line != line))
            result.lines.push_back({line, clock.peek() - start});
    };
    // The line is noted before the motion is stored, so its time is taken when its first motion is
    // reported.
    st.run.onMotion = [&](const MotionRecord& m) {
        noteLine();
        result.motions.push_back(m);
        if (m.kind == MotionKind::Arc)
            addArc(extents, m);
        else
            extents.add(m.end[0], m.end[2]);
    };
    // afterMotions is the count of motions stored so far, which lets dryRunJson place the pass end
    // after that motion.
    st.run.onPass = [&](const CyclePass& p) {
        result.passEnds.push_back({result.motions.size(), p.pass, p.of, st.run.lineNumber});
    };
    // At the time limit (or when cancelled) the run is stopped as Halt stops it: the axes at
    // once, then the run ends before its next line. A stop the program asks for is resumed as
    // soon as the run stands paused, as the operator's Resume would.
    ui.onEvents = [&] {
        // Clearing pauseRequested makes each stop count once, and only once the status shows the
        // run paused.
        noteLine();
        if (st.run.pauseRequested && !st.run.pauseReason.empty() &&
            ui.statusText().rfind("Program is paused.", 0) == 0) {
            st.run.pauseRequested = false;
            ++result.stops;
        }
        // Once timedOut or cancelled is set, the check returns early, so the stop is requested
        // once. The limit is inclusive, and a cancel is recorded in preference to a timeout.
        const bool cancelled = options.cancel && options.cancel->load(std::memory_order_relaxed);
        if (result.timedOut || result.cancelled ||
            (!cancelled && clock.peek() - start <= options.timeLimitSeconds))
            return;
        (cancelled ? result.cancelled : result.timedOut) = true;
        operationStop(st).request();
        stopTravelAxes(st);
    };
    // Read through as Start reads it, from where the machine stands before the run.
    result.preflight = readThroughAtStart(st, programText(program));
    // Findings that would hold Start get one OK answer queued, so the run goes on as the
    // operator's OK would let it.
    if (!startFindings(result.preflight).empty())
        ui.answers.push_back(AnswerOk);
    // A start line above 1 plans the restart from a second read of the program and keeps its text
    // for the output.
    if (options.fromLine > 1) {
        result.restart = planRestart(st, programText(program), options.fromLine, true);
        result.restartText = restartText(st, *result.restart);
    }
    result.outcome = runProgram(st, program, options.fromLine);
    result.runTimeSeconds = clock.peek() - start;
    for (int axis : {AxisX, AxisY, AxisZ})
        result.machineEnd[static_cast<size_t>(axis)] = commandedPosition(st, axis);
    result.messages = ui.messageTexts();
    return result;
}

// The output runs in order: the restart, the findings, one line per motion, then the summary and
// the messages.
std::string dryRunText(const DryRunResult& r)
{
    std::string out;
    if (r.restart) {
        if (!r.restart->ok())
            out += "restart  " + r.restart->why + "\n";
        else
            for (const std::string& line : r.restartText)
                out += "restart  " + line + "\n";
    }
    for (const PreflightFinding& f : r.preflight)
        out += "preflight  " + findingText(f) + "\n";
    for (const MotionRecord& m : r.motions) {
        char head[32];
        // The line number is right-aligned in 5 columns and the kind is left-aligned in 6.
        std::snprintf(head, sizeof head, "%5d  %-6s", m.line, kindName(m.kind));
        out += head;
        out += "  X " + fixed(m.end[0], 4) + "  Y " + fixed(m.end[1], 4) + "  Z " +
               fixed(m.end[2], 4);
        if (m.kind == MotionKind::Arc)
            out += "  centre X " + fixed(m.centre[0], 4) + " Y " + fixed(m.centre[1], 4) + " Z " +
                   fixed(m.centre[2], 4) + (m.clockwise ? "  cw " : "  ccw");
        out += "  F " + fixed(m.speed, 4) + "\n";
    }
    out += "run: " + std::string(outcomeName(r)) + "\n";
    out += "simulated run time: " + fixed(r.runTimeSeconds, 3) + " s\n";
    out += "stops: " + std::to_string(r.stops) + "\n";
    out += "X extent: " + fixed(r.xMin, 4) + " to " + fixed(r.xMax, 4) + "\n";
    out += "Z extent: " + fixed(r.zMin, 4) + " to " + fixed(r.zMax, 4) + "\n";
    out += "messages:\n";
    for (const std::string& text : r.messages) {
        std::string oneLine = text;
        // Each message is flattened to one output line.
        for (char& c : oneLine)
            if (c == '\r' || c == '\n')
                c = ' ';
        out += "  " + oneLine + "\n";
    }
    return out;
}

std::string dryRunJson(const DryRunResult& r)
{
    using Json = nlohmann::ordered_json;
    // Positions and speeds to 0.1 thou, the run's time to the millisecond, a thread's speeds
    // and lead as the read-through worked them out.
    const JsonNumberText number = [](const std::string& key, double v) {
        if (key == "run_time_s")
            return fixed(v, 3);
        if (key == "rpm" || key == "feed" || key == "lead")
            return generalNumber(v);
        return fixed(v, 4);
    };
    Json preflight = Json::array();
    for (const PreflightFinding& f : r.preflight) {
        Json finding = {{"line", f.line}, {"kind", findingKindName(f.kind)}};
        // A thread's figures are written only when a lead was worked out.
        if (f.kind == PreflightFinding::Kind::Thread && f.lead != 0) {
            finding["rpm"] = f.rpm;
            finding["feed"] = f.feed;
            finding["lead"] = f.lead;
            finding["q"] = f.wideRange;
            if (f.wideRangeCuts)
                finding["with_q"] = {{"rpm", f.wideRpm}, {"feed", f.wideFeed}};
        }
        finding["text"] = findingText(f);
        preflight.push_back(std::move(finding));
    }
    auto point = [](const std::array<double, 3>& p) {
        return Json{{"x", p[0]}, {"y", p[1]}, {"z", p[2]}};
    };
    std::string out;
    if (r.restart)
        out += jsonText(Json{{"restart", restartJson(*r.restart, point)}}, number) + "\n";
    out += jsonText(Json{{"preflight", preflight}}, number) + "\n";
    auto passEnd = r.passEnds.begin();
    // Emits every pass end recorded after exactly this many motions. passEnds is filled in motion
    // order, so one forward walk covers them all.
    auto passEndsAfter = [&](size_t motions) {
        for (; passEnd != r.passEnds.end() && passEnd->afterMotions == motions; ++passEnd)
            out += jsonText({{"pass", passEnd->pass}, {"of", passEnd->of}, {"line", passEnd->line}},
                            number) + "\n";
    };
    // Pass ends that come before any motion.
    passEndsAfter(0);
    for (size_t i = 0; i < r.motions.size(); ++i) {
        const MotionRecord& m = r.motions[i];
        Json motion = {{"line", m.line}, {"kind", kindName(m.kind)}};
        motion.update(point(m.end));
        motion["speed"] = m.speed;
        if (m.kind == MotionKind::Arc) {
            motion["centre"] = point(m.centre);
            motion["direction"] = m.clockwise ? "cw" : "ccw";
        }
        out += jsonText(motion, number) + "\n";
        passEndsAfter(i + 1);
    }
    const Json summary = {{"outcome", outcomeName(r)}, {"run_time_s", r.runTimeSeconds},
                          {"x_min", r.xMin},          {"x_max", r.xMax},
                          {"z_min", r.zMin},          {"z_max", r.zMax},
                          {"messages", r.messages},   {"stops", r.stops}};
    return out + jsonText(Json{{"summary", summary}}, number) + "\n";
}

// Positions are taken only for axes with a scale; the other axes keep their default position.
MachineStand machineStandOf(Station& st)
{
    MachineStand stand;
    for (int axis : {AxisX, AxisY, AxisZ}) {
        const auto a = static_cast<size_t>(axis);
        if (st.axes[a].scale != 0)
            stand.position[a] = commandedPosition(st, axis);
        stand.switchAt[a] = st.pos.switchAt[a];
        stand.originOffset[a] = st.pos.originOffset[a];
    }
    return stand;
}

CycleEstimate cycleEstimateOf(const DryRunResult& result)
{
    CycleEstimate e;
    e.seconds = result.runTimeSeconds;
    e.stops = result.stops;
    // A run that completed yet hit the time limit does not count as completed.
    e.completed = result.outcome == RunOutcome::Completed && !result.timedOut;
    e.lines = result.lines;
    return e;
}

// 3 for the time limit. 1 for a run that did not complete, such as one refused for leaving the
// travel, or for a thread that cannot be cut. 0 otherwise.
int dryRunExitStatus(const DryRunResult& result)
{
    if (result.timedOut)
        return 3;
    const bool cuttable = !anyThreadCannotBeCut(result.preflight);
    return result.outcome == RunOutcome::Completed && cuttable ? 0 : 1;
}

} // namespace quorlan
