// The cycle label's times during a run and the run log, runs.csv.
#include "files/file_chooser.h"
#include "station/cycle_time.h"
#include "station/program_buttons.h"
#include "station/run_log.h"
#include "station/startup.h"
#include "tests/support/sim_station.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorlan::test {
namespace {

const std::filesystem::path kSample = QUORLAN_NC_SAMPLE_DIR;

TEST(CycleText, TimesAndStopsAsTheLabelShowsThem)
{
    struct Case {
        double seconds;
        int stops;
        const char* text;
    };
    const Case cases[] = {
        {408.4, 0, "Cycle 6:48"},     {5, 1, "Cycle 0:05 + 1 stop"},
        {3599.4, 2, "Cycle 59:59 + 2 stops"}, {3600, 0, "Cycle 1:00:00"},
        {3723.6, 0, "Cycle 1:02:04"},
    };
    for (const Case& c : cases) {
        CycleState cycle;
        cycle.estimate = CycleEstimate{c.seconds, c.stops, true, {}};
        EXPECT_EQ(cycleText(cycle), c.text);
    }
    CycleState working;
    working.working = true;
    EXPECT_EQ(cycleText(working), "Cycle ...");
    EXPECT_EQ(cycleText(CycleState{}), "");
}

// A run seen by the window's position timer on the simulated clock: lines reached, a pause.
TEST(CycleText, ElapsedAndLeftStandWhilePausedAndGoOnAfterResume)
{
    SimStation sim;
    Station& st = sim.st;
    // 20 s to the first line (homing, spindle), line 1 for 100 s, line 2 for 155 s.
    st.cycle.estimate = CycleEstimate{275, 0, true, {{1, 20}, {2, 120}}};
    EXPECT_EQ(cycleLabelTick(st), "Cycle 4:35");

    st.run.running = true;
    EXPECT_EQ(cycleLabelTick(st), "0:00 / 4:35 left");
    sim.clock.advance(20);
    st.run.lineNumber = 1;
    EXPECT_EQ(cycleLabelTick(st), "0:20 / 4:15 left");
    sim.clock.advance(40);
    EXPECT_EQ(cycleLabelTick(st), "1:00 / 3:35 left");

    // Pause asked for: the motion under way goes on, and so do the times.
    st.run.pauseRequested = true;
    sim.clock.advance(2);
    EXPECT_EQ(cycleLabelTick(st), "1:02 / 3:33 left");
    enterPhase(st, Phase::Paused); // the run stands paused: both stand
    EXPECT_EQ(cycleLabelTick(st), "1:02 / 3:33 left");
    sim.clock.advance(600);
    EXPECT_EQ(cycleLabelTick(st), "1:02 / 3:33 left");
    st.run.pauseRequested = false; // Resume, seen at the next tick
    enterPhase(st, Phase::Resumed);
    EXPECT_EQ(cycleLabelTick(st), "1:02 / 3:33 left");
    sim.clock.advance(11);
    EXPECT_EQ(cycleLabelTick(st), "1:13 / 3:22 left");

    // A line longer than the estimate says stays at its end until the next line begins;
    // the next line goes on from where the estimate has it.
    sim.clock.advance(200);
    EXPECT_EQ(cycleLabelTick(st), "4:33 / 2:35 left");
    st.run.lineNumber = 2;
    EXPECT_EQ(cycleLabelTick(st), "4:33 / 2:35 left");
    sim.clock.advance(15);
    EXPECT_EQ(cycleLabelTick(st), "4:48 / 2:20 left");

    // The run has ended and its message stands open: so does the time, from the timer's first
    // tick after the end.
    sim.clock.advance(1);
    enterPhase(st, Phase::RunEnded);
    EXPECT_EQ(cycleLabelTick(st), "4:49 / 2:19 left");
    sim.clock.advance(30);
    EXPECT_EQ(cycleLabelTick(st), "4:49 / 2:19 left");

    st.run.running = false;
    EXPECT_EQ(cycleLabelTick(st), "Cycle 4:35");
}

// A program folder with the sample lathe's settings and a program chosen with File; `when`
// is tried at every pass of window events during the run and `then` runs once when it holds.
struct LogRig {
    TempDir dir;
    SimStation sim;
    Station& st = sim.st;
    std::filesystem::path program = dir / "PART,\"A\".NC";
    std::function<bool()> when;
    std::function<void()> then;

    explicit LogRig(const std::string& text)
    {
        for (const char* f : {"CONTROL.DAT", "default.cfg"})
            std::filesystem::copy_file(kSample / f, dir / f);
        writeText(program, text);
        st.programFolder = dir.path();
        st.cycle.wallClock = [] { return std::time_t{1796400000}; };
        sim.ui.onMessage = [this](const std::string& t) { noteRunMessage(st, t); };
        sim.ui.onEvents = [this] {
            if (when && when()) {
                when = nullptr;
                then();
            }
        };
        startStation(st);
        chooseProgram(st, program.string(), program.filename().string());
        EXPECT_TRUE(openChosenProgram(st));
    }
    std::vector<std::string> logLines() const
    {
        std::ifstream in(dir / kRunLogFile);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
};

// The fields of a CSV line: a quoted field may hold commas, and "" stands for a quote.
std::vector<std::string> csvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

const char* kCut = "M06 T2\n"
                   "M03 S800\n"
                   "G00 X-1 Z-0.5\n"
                   "G01 Z-1.5 F20\n"
                   "G01 Z-2\n"
                   "G00 X-0.5\n";

TEST(RunLog, EveryWayARunEndsIsOneLineOfTheLog)
{
    auto atLine4 = [](LogRig& r) { return [&r] { return r.st.run.lineNumber == 4; }; };
    struct Ending {
        const char* result;
        std::function<void(LogRig&)> act; // answers queued, what the operator does
        int lastLine;
        const char* message; // the end of the message field
    };
    const Ending endings[] = {
        {"completed", [](LogRig&) {}, 6, "Program execution completed."},
        {"halted", [&](LogRig& r) { r.when = atLine4(r); r.then = [&r] { programButton_Click(r.st, 5); }; },
         4, "Program execution aborted."},
        {"aborted",
         [&](LogRig& r) {
             r.when = atLine4(r);
             r.then = [&r] { r.sim.card.setAxisBlocked(AxisZ, true); };
             r.sim.ui.answers = {AnswerOk, AnswerNo};
         },
         4, "Program execution aborted."},
        {"quit",
         [&](LogRig& r) {
             r.when = atLine4(r);
             r.then = [&r] {
                 programButton_Click(r.st, 1); // Pause, then Quit once paused
                 r.when = [&r] { return r.sim.ui.buttons[5].caption == "&Quit"; };
                 r.then = [&r] {
                     r.sim.ui.answers.push_back(AnswerOk);
                     programButton_Click(r.st, 5);
                 };
             };
         },
         4, "Quit execution of toolpath?"},
        {"reset",
         [&](LogRig& r) {
             r.when = atLine4(r);
             r.then = [&r] {
                 programButton_Click(r.st, 1);
                 r.when = [&r] { return r.sim.ui.buttons[4].caption == "Retur&n" && r.sim.ui.buttons[4].enabled; };
                 r.then = [&r] {
                     programButton_Click(r.st, 4);
                     r.when = [&r] { return r.sim.ui.buttons[4].caption == "Rese&t" && r.sim.ui.buttons[4].enabled; };
                     r.then = [&r] {
                         r.sim.ui.answers.push_back(AnswerOk);
                         programButton_Click(r.st, 4);
                     };
                 };
             };
         },
         4, "Program execution aborted."},
        {"refused", [](LogRig& r) { r.sim.ui.answers = {AnswerCancel}; }, 0,
         "Cancel ends the run before anything moves."},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.result);
        const bool thread = std::string(e.result) == "refused";
        LogRig rig(thread ? std::string("M03 S800\nG00 X0.6 Z0.2\nG33 X0.45 Z-1 K10 I0.01 Q\n") : kCut);
        rig.st.cycle.estimate = CycleEstimate{12.26, 0, true, {}};
        e.act(rig);
        programButton_Click(rig.st, 3);
        const auto lines = rig.logLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], kRunLogHeader);
        const std::vector<std::string> f = csvFields(lines[1]);
        ASSERT_EQ(f.size(), 11u) << lines[1];
        const std::string when = isoTime(1796400000);
        EXPECT_EQ(f[0], when);
        EXPECT_EQ(f[1], when);
        std::string quoted;
        for (char c : rig.program.string())
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        EXPECT_NE(lines[1].find(",\"" + quoted + "\","), std::string::npos) << "the program, quoted";
        EXPECT_EQ(f[2], rig.program.string());
        EXPECT_EQ(f[3].size(), 64u);
        EXPECT_EQ(f[3].find_first_not_of("0123456789abcdef"), std::string::npos) << f[3];
        EXPECT_EQ(f[4], e.result);
        EXPECT_TRUE(f[5].ends_with(e.message)) << f[5];
        EXPECT_EQ(f[6], "12.3");
        EXPECT_NO_THROW(static_cast<void>(std::stod(f[7]))) << "paused_s";
        EXPECT_EQ(f[8], "1");
        EXPECT_EQ(std::stoi(f[9]), e.lastLine);
        EXPECT_EQ(f[10], thread ? "0" : "1") << "the tool change";
    }
}

TEST(RunLog, ClosingOnTopOfTheRunLogsItClosedAndLaterRunsAppend)
{
    LogRig rig(kCut);
    programButton_Click(rig.st, 3);
    rig.when = [&] { return rig.st.run.lineNumber == 5; };
    rig.then = [&] { closeDuringOperation(rig.st); };
    programButton_Click(rig.st, 3); // a fresh stop token: the closed run's stop stays behind
    const auto lines = rig.logLines();
    ASSERT_EQ(lines.size(), 3u) << "one header, one line a run";
    EXPECT_NE(lines[1].find(",completed,"), std::string::npos);
    EXPECT_NE(lines[2].find(",closed,"), std::string::npos);
}

TEST(RunLog, ClosingWhileTheRunsEndIsToldLogsTheRunAsItEnded)
{
    struct Case {
        const char* box; // the message the station is closed in
        bool halt;       // Halt at line 4 first
        const char* result;
    };
    for (const Case& c : {Case{"Program execution completed.", false, "completed"},
                          Case{"Program execution aborted.", true, "halted"}}) {
        SCOPED_TRACE(c.result);
        LogRig rig(kCut);
        if (c.halt) {
            rig.when = [&] { return rig.st.run.lineNumber == 4; };
            rig.then = [&] { programButton_Click(rig.st, 5); };
        }
        rig.sim.ui.onMessage = [&](const std::string& text) {
            noteRunMessage(rig.st, text);
            if (text.starts_with(c.box))
                closeDuringOperation(rig.st);
        };
        programButton_Click(rig.st, 3);
        const auto lines = rig.logLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(csvFields(lines[1]).at(4), c.result) << lines[1];
    }
}

TEST(RunLog, ALogThatCannotBeWrittenCostsTheRunNothingAndIsToldOnce)
{
    LogRig rig(kCut);
    std::filesystem::create_directory(rig.dir / kRunLogFile); // in the way of the file
    for (int run = 0; run < 2; ++run) {
        const size_t before = rig.sim.ui.messageTexts().size();
        programButton_Click(rig.st, 3);
        const auto texts = rig.sim.ui.messageTexts();
        ASSERT_GT(texts.size(), before);
        EXPECT_EQ(texts[before], "Program execution completed.") << "the run as ever";
        const auto told = std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
            return t.find("could not be written") != std::string::npos;
        });
        EXPECT_EQ(told, 1) << "run " << run;
    }
}

} // namespace
} // namespace quorlan::test
