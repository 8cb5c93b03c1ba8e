// The fault matrix: the sample part program and a threading program run through runProgram on the
// simulated lathe, in simulated time, with one fault of the card or the lathe each, injected at a
// point of the run. For each: what the operator is told, how the run ends, that it ends within a
// bound of machine time, the outputs it leaves, and that no settings file changed.
#include "config/settings.h"
#include "nc/program_display.h"
#include "nc/run_control.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "station/startup.h"
#include "tests/support/sim_station.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

const fs::path kSample = QUORLAN_NC_SAMPLE_DIR;

// A thread cut from a standing spindle: M03, the G33 cycle with its index waits, M05.
const char* const kThreadProgram = "M06 T0202\n"
                                   "M03 S800\n"
                                   "G00 X0.6 Z0.2\n"
                                   "G00 X0.495 Z0.2\n"
                                   "G33 X0.454 Z-0.75 K0.0769 I0.008\n"
                                   "G00 X0.6\n"
                                   "M05\n"
                                   "M30\n";

std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = readText(e.path());
    return files;
}

// Where in the run the fault comes.
struct When {
    MotionKind kind = MotionKind::Feed; // at the n-th motion of this kind ...
    int nth = 0;                        // ... counted from 1; 0: before the run starts
    double delay = 0;                   // s after that motion was commanded
};

struct Case {
    const char* what;
    const char* program; // nullptr: the sample part program
    When when;
    std::function<void(sim::SimCard&)> inject;
    Lines messages;           // every message box of the run, in order
    RunOutcome outcome;
    bool linesRun;            // any program line executed
    double withinSeconds;     // machine time of the whole run, at most
    bool servoPowerLeftOn;    // as the fault handling leaves it
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

struct Result {
    RunOutcome outcome;
    Lines messages;
    double seconds;
    int lineNumber;
    bool injected;
};

constexpr double kNeverMoreThan = 3600; // s of machine time: a run past it is halted and fails

// A program folder with the sample's settings, the program as PART.NC, and a station on the
// simulated lathe brought up there as the station comes up.
struct MatrixRig {
    TempDir dir;
    SimStation sim;
    Station& st = sim.st;

    Result run(const Case& c)
    {
        for (const char* f : {"CONTROL.DAT", "default.cfg"})
            fs::copy_file(kSample / f, dir / f);
        fs::copy_file(kSample / "SHAFT.CFG", dir / "PART.CFG");
        const fs::path program = dir / "PART.NC";
        if (c.program)
            writeText(program, c.program);
        else
            fs::copy_file(kSample / "SHAFT.NC", program);
        st.programFolder = dir.path();
        startStation(st);
        st.settings.programBasePath = basePathOf(program.string());
        st.settings.programName = "PART.NC";
        applyProgramSettings(st, LoadMode::Full);

        Result r{};
        int seen = 0;
        double injectAt = -1;
        auto fire = [&] {
            r.injected = true;
            c.inject(sim.card);
        };
        if (c.when.nth == 0)
            fire();
        st.run.onMotion = [&](const MotionRecord& m) {
            if (m.kind == c.when.kind && ++seen == c.when.nth)
                injectAt = sim.clock.peek() + c.when.delay;
        };
        const double start = sim.clock.peek();
        bool halted = false;
        sim.ui.onEvents = [&] {
            if (injectAt >= 0 && !r.injected && sim.clock.peek() >= injectAt)
                fire();
            // Nothing may wait for ever: past the bound the run is halted, and the case fails.
            if (!halted && sim.clock.peek() - start > kNeverMoreThan) {
                halted = true;
                operationStop(st).request();
                for (int axis : {AxisZ, AxisX})
                    stopAxis(st, axis, 1);
            }
        };
        r.outcome = runProgram(st, program);
        r.seconds = sim.clock.peek() - start;
        r.messages = sim.ui.messageTexts();
        r.lineNumber = st.run.lineNumber;
        return r;
    }
};

class FaultMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, TheRunEndsAsItShouldAndLeavesTheMachineSafe)
{
    const Case& c = GetParam();
    MatrixRig rig;
    auto& sim = rig.sim;
    const Result r = rig.run(c);
    const auto files = snapshot(rig.dir.path());

    EXPECT_TRUE(r.injected) << "the fault's point was never reached";
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.lineNumber > 0, c.linesRun) << "line " << r.lineNumber;
    EXPECT_LT(r.seconds, c.withinSeconds);
    EXPECT_FALSE(sim.card.spindleOutputOn());
    EXPECT_FALSE(sim.card.coolantOn()) << "whatever ended the run";
    EXPECT_FALSE(sim.card.controlRegister() & kOutLockSolenoid) << "the shield lock goes off";
    EXPECT_EQ(sim.card.servoPowerOn(), c.servoPowerLeftOn);
    if (!c.servoPowerLeftOn) {
        EXPECT_FALSE(sim.card.brakeReleased());
    }

    // No settings file changed: the files are byte for byte the sample's.
    EXPECT_EQ(files.at("CONTROL.DAT"), readText(kSample / "CONTROL.DAT"));
    EXPECT_EQ(files.at("default.cfg"), readText(kSample / "default.cfg"));
    EXPECT_EQ(files.at("PART.CFG"), readText(kSample / "SHAFT.CFG"));
    EXPECT_EQ(files.size(), 4u) << "no file made";
}

const char* const kAborted = "Program execution aborted.";
const char* const kCompleted = "Program execution completed.";

const Case kCases[] = {
    // The drives lose their power: the running spindle falls behind its chip first.
    {"controller disabled (e-stop) in the middle of a feed", nullptr,
     {MotionKind::Feed, 3, 0.3}, [](sim::SimCard& c) { c.setControllerDisabled(true); },
     {"Spindle Position Error", kAborted}, RunOutcome::Aborted, true, 60, false},
    {"X's chip stops answering in the middle of a feed", nullptr, {MotionKind::Feed, 3, 0.3},
     [](sim::SimCard& c) { c.setChipFault(0, sim::ChipFault::BusyStuck); },
     {"The servo controller stopped answering on axis #1  (X-axis).\nThe machine was stopped.  "
      "Make sure the controller power is turned on.",
      kAborted},
     RunOutcome::Aborted, true, 60, false},
    {"the spindle's chip will not reset at the first spindle start", nullptr, {},
     [](sim::SimCard& c) { c.setChipFault(3, sim::ChipFault::NoReset); },
     {"Error communicating with the servo controller\nMake sure the controller power is turned "
      "on. (3)",
      "Program will operate in demo mode until restarted.", kCompleted},
     RunOutcome::Completed, true, 120, true},
    {"Z blocked (position error) in the middle of a feed", nullptr, {MotionKind::Feed, 6, 0.5},
     [](sim::SimCard& c) { c.setAxisBlocked(2, true); },
     {"Position error on axis #3  (Z-axis)", "Re-enable the controller?", kAborted},
     RunOutcome::Aborted, true, 80, false},
    {"X's home switch stuck closed during Home Before Run", nullptr, {},
     [](sim::SimCard& c) { c.setHomeSwitchFault(0, sim::SwitchFault::StuckClosed); },
     {"Position error on axis #1  (X-axis)", "Re-enable the controller?",
      "Error: Axis 1, status 164 during homeswitch approach.", kAborted},
     RunOutcome::Aborted, false, 20, false},
    {"X's home switch stuck open during Home Before Run", nullptr, {},
     [](sim::SimCard& c) { c.setHomeSwitchFault(0, sim::SwitchFault::StuckOpen); },
     {"Axis 1(X-axis) home switch is open.", kAborted}, RunOutcome::Aborted, false, 5, true},
    {"the shield opened before the first spindle start", nullptr, {},
     [](sim::SimCard& c) { c.setShieldOpen(true); }, {"Safety shield is open!", kAborted},
     RunOutcome::Aborted, true, 20, true},
    {"the shield lock's feedback failing", nullptr, {},
     [](sim::SimCard& c) { c.setDoorLockFails(true); },
     {"Safety shield is not fully closed!", kAborted}, RunOutcome::Aborted, true, 20, true},
    {"the index pulse missing at the G33", kThreadProgram, {},
     [](sim::SimCard& c) { c.setIndexMissing(3, true); }, {kAborted}, RunOutcome::Aborted, true,
     60, true},
    {"the interval timer stopped in the middle of an arc", nullptr, {MotionKind::Arc, 2, 0.05},
     [](sim::SimCard& c) { c.setTimerStopped(true); },
     {"The servo card's interval timer has stopped.", kAborted}, RunOutcome::Aborted, true, 400,
     true},
};

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    bool upper = true;
    for (const char* p = info.param.what; *p; ++p) {
        if (*p == '\'')
            continue;
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(kCases), caseName);

// The threading program with no fault completes, which is what its case above departs from
// (the sample's clean run is the dry run's test).
TEST(FaultMatrixBaseline, TheThreadingProgramCompletesWithoutAFault)
{
    MatrixRig rig;
    const Result r = rig.run({"no fault", kThreadProgram, {}, [](sim::SimCard&) {}, {}, {}, {}, 0, {}});
    EXPECT_EQ(r.outcome, RunOutcome::Completed);
    EXPECT_EQ(r.messages, Lines{kCompleted});
    EXPECT_FALSE(rig.sim.card.spindleOutputOn());
    EXPECT_TRUE(rig.sim.card.servoPowerOn());
}
