#include "tools/dryrun/dryrun.h"

#include "config/settings.h"
#include "core/numbers.h"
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

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace quorlan {

namespace {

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
    const double radius = std::hypot(m.start1 - m.centre1, m.start2 - m.centre2);
    const double d = m.direction;
    const auto [t, u] =
        arcSweep(m.start1, m.start2, m.centre1, m.centre2, m.end1, m.end2, m.direction);
    auto point = [&](double f) {
        std::array<double, 3> p = m.end;
        p[static_cast<size_t>(m.axis1)] = m.centre1 + radius * std::cos(d * f);
        p[static_cast<size_t>(m.axis2)] = m.centre2 + radius * std::sin(d * f);
        ext.add(p[0], p[2]);
    };
    point(t);
    point(u);
    for (double q = std::ceil(t / (kPi / 2)) * (kPi / 2); q < u; q += kPi / 2)
        point(q);
}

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

std::string fixed(double v, int decimals)
{
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0; // no "-0.0000"
    return fixedText(v, decimals);
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string programText(const std::filesystem::path& program)
{
    ProgramFile file;
    if (!openProgramFile(file, program))
        throw std::runtime_error(program.string() + ": cannot be read");
    return file.text;
}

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

} // namespace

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
    // A private folder for the station's settings files: the station completes, creates and
    // rewrites settings files as it reads them, and a dry run must change none of the files it
    // reads.
    const TempFolder scratch(std::filesystem::temp_directory_path(), "quorlan-dryrun");
    Station st(clock, ui, library, scratch.path());

    DryRunResult result;
    result.factorySettings = options.settingsFolder.empty();
    if (result.factorySettings) {
        if (!writeDefaultMachineFile(st) || !writeDefaultDefaultsFile(st, "0"))
            throw std::runtime_error("the factory settings cannot be written to " +
                                     scratch.path().string());
    } else {
        const fs::path defaults =
            options.defaultsFolder.empty() ? options.settingsFolder : options.defaultsFolder;
        for (const fs::path& file : {options.settingsFolder / kMachineFile, defaults / kDefaultsFile})
            if (fs::is_regular_file(file))
                fs::copy_file(file, scratch.path() / file.filename());
    }
    const fs::path program = fs::absolute(options.program);
    const fs::path ownSettings = programSettingsFileOf(program);
    if (fs::is_regular_file(ownSettings)) {
        result.runSettingsFile = ownSettings;
        fs::copy_file(ownSettings, scratch.path() / ownSettings.filename());
    }

    Extents extents(result);
    st.run.onMotion = [&](const MotionRecord& m) {
        result.motions.push_back(m);
        if (m.kind == MotionKind::Arc)
            addArc(extents, m);
        else
            extents.add(m.end[0], m.end[2]);
    };

    // As the station comes up, and as the file chooser loads the program.
    startStation(st);
    // Without a settings file of its own the program runs on the defaults, as the station runs
    // with no program loaded; none is made for it.
    if (!result.runSettingsFile.empty()) {
        const std::string name = basePathOf(program.filename().string());
        st.settings.programBasePath = (scratch.path() / name).string();
    }
    st.settings.programName = program.filename().string();
    applyProgramSettings(st, LoadMode::Full);
    // The simulated lathe's end stops where the settings give no travel.
    for (int axis : kTravelAxes) {
        const auto a = static_cast<size_t>(axis);
        if (!st.settings.travel[a] && st.settings.travelText[a].empty() && st.axes[a].scale != 0)
            st.settings.travel[a] = sim::travelOf(card.config().axes[a], st.axes[a].scale);
    }

    // At the time limit the run is stopped as Halt stops it: the axes at once, then the run ends
    // before its next line.
    const double start = clock.peek();
    ui.onEvents = [&] {
        if (result.timedOut || clock.peek() - start <= options.timeLimitSeconds)
            return;
        result.timedOut = true;
        st.run.stopRequested = true;
        for (int axis : {AxisZ, AxisY, AxisX})
            if (st.axes[static_cast<size_t>(axis)].scale != 0)
                stopAxis(st, axis, 1);
    };
    // Read through as Start reads it, from where the machine stands before the run.
    result.preflight = readThroughAtStart(st, programText(program));
    if (!startFindings(result.preflight).empty())
        ui.answers.push_back(AnswerOk);
    result.outcome = runProgram(st, program);
    result.runTimeSeconds = clock.peek() - start;
    result.messages = ui.messageTexts();
    return result;
}

std::string dryRunText(const DryRunResult& r)
{
    std::string out;
    for (const PreflightFinding& f : r.preflight)
        out += "preflight  " + findingText(f) + "\n";
    for (const MotionRecord& m : r.motions) {
        char head[32];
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
    out += "X extent: " + fixed(r.xMin, 4) + " to " + fixed(r.xMax, 4) + "\n";
    out += "Z extent: " + fixed(r.zMin, 4) + " to " + fixed(r.zMax, 4) + "\n";
    out += "messages:\n";
    for (const std::string& text : r.messages) {
        std::string oneLine = text;
        for (char& c : oneLine)
            if (c == '\r' || c == '\n')
                c = ' ';
        out += "  " + oneLine + "\n";
    }
    return out;
}

std::string dryRunJson(const DryRunResult& r)
{
    std::string out = "{\"preflight\": [";
    for (size_t i = 0; i < r.preflight.size(); ++i) {
        const PreflightFinding& f = r.preflight[i];
        out += std::string(i ? ", " : "") + "{\"line\": " + std::to_string(f.line) +
               ", \"kind\": \"" + findingKindName(f.kind) + "\"";
        if (f.kind == PreflightFinding::Kind::Thread && f.lead != 0) {
            out += ", \"rpm\": " + generalNumber(f.rpm) + ", \"feed\": " + generalNumber(f.feed) +
                   ", \"lead\": " + generalNumber(f.lead) +
                   ", \"q\": " + (f.wideRange ? "true" : "false");
            if (f.wideRangeCuts)
                out += ", \"with_q\": {\"rpm\": " + generalNumber(f.wideRpm) +
                       ", \"feed\": " + generalNumber(f.wideFeed) + "}";
        }
        out += ", \"text\": " + jsonString(findingText(f)) + "}";
    }
    out += "]}\n";
    auto point = [](const std::array<double, 3>& p) {
        return "\"x\": " + fixed(p[0], 4) + ", \"y\": " + fixed(p[1], 4) + ", \"z\": " +
               fixed(p[2], 4);
    };
    for (const MotionRecord& m : r.motions) {
        out += "{\"line\": " + std::to_string(m.line) + ", \"kind\": \"" + kindName(m.kind) +
               "\", " + point(m.end) + ", \"speed\": " + fixed(m.speed, 4);
        if (m.kind == MotionKind::Arc)
            out += ", \"centre\": {" + point(m.centre) + "}, \"direction\": \"" +
                   (m.clockwise ? "cw" : "ccw") + "\"";
        out += "}\n";
    }
    out += "{\"summary\": {\"outcome\": \"" + std::string(outcomeName(r)) +
           "\", \"run_time_s\": " + fixed(r.runTimeSeconds, 3) + ", \"x_min\": " +
           fixed(r.xMin, 4) + ", \"x_max\": " + fixed(r.xMax, 4) + ", \"z_min\": " +
           fixed(r.zMin, 4) + ", \"z_max\": " + fixed(r.zMax, 4) + ", \"messages\": [";
    for (size_t i = 0; i < r.messages.size(); ++i)
        out += (i ? ", " : "") + jsonString(r.messages[i]);
    out += "]}}\n";
    return out;
}

int dryRunExitStatus(const DryRunResult& result)
{
    if (result.timedOut)
        return 3;
    const bool cuttable = !anyThreadCannotBeCut(result.preflight);
    return result.outcome == RunOutcome::Completed && cuttable ? 0 : 1;
}

} // namespace quorlan
