/*
 * Checks that a run started from a line of the program commands the same motions from that line on
 * as the whole run does. Folder copies the sample's settings beside a program and runs it through
 * the dry-run tool, either whole or from a line. Each case compares the restart plan's tool,
 * spindle speed, coolant and modal motion code with what the program set before that line. It then
 * matches the from-line run's motions against the whole run's, and checks the approach that
 * precedes them. Lines outside the program are refused before any motion, and the dry-run output
 * puts the restart state first.
 */
#include "nc/restart.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_dir.h"
#include "tools/dryrun/dryrun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace quorlan::test {
namespace {

const std::filesystem::path kSample = QUORLAN_NC_SAMPLE_DIR;

// Relative moves, a G92 origin, a spindle speed and the coolant set long before the lines a run
// starts from, and a drilling cycle that stays modal over lines of X words alone.
const char* kSmall = "G90 G18\n"
                     "M03 S700\n"
                     "M08\n"
                     "G00 X-0.5 Z-0.2\n"
                     "G92 X1 Z0\n"
                     "G91\n"
                     "G01 X-0.1 F5\n"
                     "G01 Z-0.3\n"
                     "(RELATIVE STEPS)\n"
                     "\n"
                     "G01 X-0.05 Z-0.1\n"
                     "G90\n"
                     "G00 X0.9 Z0.1\n"
                     "G81 X0.9 Z-0.4 R0.05 F4\n"
                     "X0.8\n"
                     "X0.7\n"
                     "G80\n"
                     "G00 X1 Z0.2\n";

// A program folder with the sample's settings (Home Before Run on, the spindle the program's)
// and no homing after the run, so that a run ends where its program leaves the tool.
struct Folder {
    // Owns the temporary folder, so the copied files last as long as the Folder.
    TempDir dir;
    std::filesystem::path program;

    explicit Folder(const std::string& name, const std::string& text)
    {
        for (const char* f : {"CONTROL.DAT", "default.cfg"})
            std::filesystem::copy_file(kSample / f, dir / f);
        // The settings file takes the program's base name, so SHAFT.CFG is copied as name.CFG next
        // to name.NC.
        std::filesystem::copy_file(kSample / "SHAFT.CFG", dir / (name + ".CFG"));
        // With no homing after the run, machineEnd is where the program's last move leaves the
        // tool, so the whole run and the from-line run can be compared there.
        setKey(dir / (name + ".CFG"), "Home After Run", "N");
        program = dir / (name + ".NC");
        writeText(program, text);
    }
    // fromLine 1 is the whole program; any other line asks for a restart plan.
    DryRunResult run(int fromLine = 1) const
    {
        DryRunOptions options;
        options.program = program;
        options.settingsFolder = dir.path();
        options.fromLine = fromLine;
        return dryRun(options);
    }
};

// The line of the file (from 1) that begins with `start`.
int lineOf(const std::string& text, const std::string& start)
{
    int n = 1;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++n)
        if (text.compare(at, start.size(), start) == 0)
            return n;
    ADD_FAILURE() << start << " not found";
    return 0;
}

std::vector<MotionRecord> motionsFrom(const DryRunResult& r, int line)
{
    std::vector<MotionRecord> out;
    for (const MotionRecord& m : r.motions)
        if (m.line >= line)
            out.push_back(m);
    return out;
}

struct Case {
    const char* name;
    bool sample;         // the sample program, else kSmall
    const char* line;    // the start of the line the run starts at
    // The plan is still expected at `line`: in kSmall, 2 before "G01 X-0.05" asks for the comment
    // line, and the run starts at the next block.
    int linesBefore = 0; // the operator asks for a line this many lines before it
    int tool;
    double rpm;
    bool coolant;
    // The code that a line of bare X words, such as "X0.7", still obeys.
    const char* motion; // the modal motion code in force
};

TEST(Restart, TheRunFromALineMakesTheWholeRunsMovesFromThereOn)
{
    const std::string sample = readText(kSample / "SHAFT.NC");
    const Case cases[] = {
        {"after the first tool change", true, "N80 G01 X0 F6", 0, 1, 1200, true, "G00"},
        {"a comment before the rough turning", true, "N230 ", 1, 1, 1200, true, "G00"},
        {"the roughing cycle", true, "N730 G74", 0, 1, 1200, true, "G00"},
        {"a drilling cycle after a tool change", true, "N850 G83", 0, 3, 1800, true, "G00"},
        {"the finish after T04 with a Z offset", true, "N970 G01", 0, 4, 1600, true, "G00"},
        {"the speed set far before", true, "N1210 ", 0, 4, 2000, true, "G01"},
        {"a thread", true, "N1600 G33", 0, 2, 800, false, "G00"},
        {"the spring pass", true, "N1630 G33", 0, 2, 800, false, "G00"},
        {"relative after G92", false, "G01 Z-0.3", 0, 0, 700, true, "G01"},
        {"the empty lines of a comment", false, "G01 X-0.05", 2, 0, 700, true, "G01"},
        {"inside a modal drilling cycle", false, "X0.7", 0, 0, 700, true, "G81"},
    };
    const Folder shaft("SHAFT", sample);
    const Folder small("SMALL", kSmall);
    // The two whole runs are made once and shared by every case.
    const DryRunResult shaftWhole = shaft.run();
    const DryRunResult smallWhole = small.run();
    ASSERT_EQ(shaftWhole.outcome, RunOutcome::Completed);
    ASSERT_EQ(smallWhole.outcome, RunOutcome::Completed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder& folder = c.sample ? shaft : small;
        const DryRunResult& whole = c.sample ? shaftWhole : smallWhole;
        const int line = lineOf(c.sample ? sample : kSmall, c.line);
        const DryRunResult from = folder.run(line - c.linesBefore);
        ASSERT_EQ(from.outcome, RunOutcome::Completed) << dryRunText(from);
        // restart is set and ok() holds only when the asked line was accepted.
        ASSERT_TRUE(from.restart && from.restart->ok());
        const RestartPlan& plan = *from.restart;
        EXPECT_EQ(plan.line, line);
        EXPECT_EQ(plan.modal.currentTool, c.tool);
        EXPECT_TRUE(plan.spindleOn);
        EXPECT_EQ(plan.spindleRpm, c.rpm);
        EXPECT_EQ(plan.coolantOn, c.coolant);
        EXPECT_EQ(plan.modal.motionCode, c.motion);

        const auto want = motionsFrom(whole, line);
        const auto got = motionsFrom(from, line);
        // Equal counts from the start line on: the from-line run must add no move and drop none.
        ASSERT_EQ(got.size(), want.size());
        ASSERT_FALSE(got.empty());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("motion " + std::to_string(i) + " of line " + std::to_string(want[i].line));
            EXPECT_EQ(got[i].line, want[i].line);
            EXPECT_EQ(got[i].kind, want[i].kind);
            for (size_t a = 0; a < 3; ++a)
                EXPECT_NEAR(got[i].end[a], want[i].end[a], 1e-4);
            // Speeds are held closer than end points, at 1e-6 against 1e-4.
            EXPECT_NEAR(got[i].speed, want[i].speed, 1e-6);
        }
        for (size_t a = 0; a < 3; ++a)
            EXPECT_NEAR(from.machineEnd[a], whole.machineEnd[a], 1e-4);

        // The approach: no program line, and X never inwards of the clearance until Z stands at
        // the start point.
        ASSERT_TRUE(plan.clearanceX);
        const double clearance = *plan.clearanceX;
        bool zThere = false;
        int approachMoves = 0;
        for (const MotionRecord& m : from.motions) {
            if (m.line != 0)
                break;
            ++approachMoves;
            // X is checked before zThere is updated, so the move that brings Z to the start point
            // must also stay at or outside the clearance.
            if (!zThere) {
                EXPECT_GE(m.end[0], clearance - 1e-4);
            }
            zThere = std::fabs(m.end[2] - plan.start[2]) < 1e-4;
        }
        EXPECT_GT(approachMoves, 0);
        EXPECT_TRUE(zThere);
        // The first motion after the approach belongs to the start line itself.
        EXPECT_EQ(from.motions[static_cast<size_t>(approachMoves)].line, line);
    }
}

TEST(Restart, ALineOutsideTheProgramIsRefusedBeforeAnythingMoves)
{
    const Folder small("SMALL", "G00 X0.5\n(END)\n\n");
    for (const auto& [line, why] : {std::pair{9, "The program has 3 lines."},
                                    std::pair{2, "The program has no block from line 2 on."}}) {
        const DryRunResult r = small.run(line);
        ASSERT_TRUE(r.restart);
        EXPECT_EQ(r.restart->why, why);
        // A refused line aborts the run, and no motion is recorded.
        EXPECT_EQ(r.outcome, RunOutcome::Aborted);
        EXPECT_TRUE(r.motions.empty());
    }
}

TEST(Restart, TheDryRunGivesTheStateFirst)
{
    const Folder shaft("SHAFT", readText(kSample / "SHAFT.NC"));
    const DryRunResult r = shaft.run(lineOf(readText(kSample / "SHAFT.NC"), "N970 "));
    const std::string json = dryRunJson(r);
    // rfind at 0 tests that the JSON begins with the restart object, with the preflight record on
    // a later line.
    EXPECT_EQ(json.rfind("{\"restart\": {\"asked_line\": ", 0), 0u) << json.substr(0, 400);
    EXPECT_NE(json.find("\"tool\": 4, \"tool_offset\": {"), std::string::npos)
        << json.substr(0, 600);
    EXPECT_NE(json.find("\n{\"preflight\": "), std::string::npos);
    const std::string text = dryRunText(r);
    // The text form likewise opens with its restart lines, naming the tool and the approach.
    EXPECT_EQ(text.rfind("restart  Start at line ", 0), 0u) << text.substr(0, 400);
    EXPECT_NE(text.find("restart  Tool: T4, offsets X"), std::string::npos);
    EXPECT_NE(text.find("restart  Approach: home; spindle on; coolant on; rapid "), std::string::npos)
        << text.substr(0, 800);
}

} // namespace
} // namespace quorlan::test
