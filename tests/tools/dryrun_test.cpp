// The dry run reads settings and writes none: the factory settings when it finds no machine file,
// the program's own settings file when it has one, the defaults when not; and it ends at its time
// limit whatever the program.
#include "tools/dryrun/dryrun.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;

namespace {

const fs::path kSample = QUORLAN_NC_SAMPLE_DIR;

// Every file below a folder, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).string()] = readText(e.path());
    return files;
}

// Points the temporary folder at a private one while it lives, so that what a run leaves there
// is its own and not another test's running beside it.
class PrivateTmp {
public:
    PrivateTmp()
    {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~PrivateTmp()
    {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    size_t entries() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_.path()), {}));
    }

private:
    TempDir dir_;
    std::optional<std::string> old_;
};

// The speeds of the feed motions, in order.
std::vector<double> feedSpeeds(const DryRunResult& r)
{
    std::vector<double> out;
    for (const auto& m : r.motions)
        if (m.kind == MotionKind::Feed)
            out.push_back(m.speed);
    return out;
}

struct ToolRun {
    int status;
    std::string out, err;
};

// The tool itself, run from a folder of its own so that no settings sit beside it.
ToolRun runTool(const std::string& args)
{
    TempDir tool, io;
    fs::copy_file(QUORLAN_DRYRUN_EXE, tool / "quorlan-dryrun");
    const std::string cmd = (tool / "quorlan-dryrun").string() + " " + args + " >" +
                            (io / "out").string() + " 2>" + (io / "err").string();
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(io / "out"), readText(io / "err")};
}

} // namespace

TEST(DryRunSettings, NoMachineFileRunsOnTheFactorySettingsAndLeavesNothing)
{
    TempDir dir;
    writeText(dir / "PART.NC", "G00 X-1 Z-1\nG01 Z-2\n");
    const auto before = snapshot(dir.path());

    DryRunOptions options;
    options.program = dir / "PART.NC";
    PrivateTmp tmp;
    const DryRunResult r = dryRun(options);

    EXPECT_EQ(r.outcome, RunOutcome::Completed);
    EXPECT_TRUE(r.factorySettings);
    EXPECT_TRUE(r.runSettingsFile.empty());
    EXPECT_EQ(r.messages, std::vector<std::string>{"Program execution completed."});
    EXPECT_EQ(feedSpeeds(r), std::vector<double>{20}) << "the factory Cut Speed";
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_EQ(tmp.entries(), 0u) << "the scratch folder is removed";
}

TEST(DryRunSettings, TheProgramsSettingsFileWhenItHasOneTheDefaultsWhenNot)
{
    for (const bool ownFile : {false, true}) {
        SCOPED_TRACE(ownFile ? "PART.CFG" : "no PART.CFG");
        TempDir dir;
        for (const char* f : {"CONTROL.DAT", "default.cfg"})
            fs::copy_file(kSample / f, dir / f);
        // An incomplete defaults file, which the station would complete on disk.
        replaceLine(dir / "default.cfg", "Jog Speed", "Local Note=kept");
        replaceLine(dir / "default.cfg", "Cut Speed", "Cut Speed=30");
        if (ownFile) {
            fs::copy_file(kSample / "SHAFT.CFG", dir / "PART.CFG");
            replaceLine(dir / "PART.CFG", "Cut Speed", "Cut Speed=40");
        }
        writeText(dir / "PART.NC", "G00 X-1 Z-1\nG01 Z-2\n");
        const auto before = snapshot(dir.path());

        DryRunOptions options;
        options.program = dir / "PART.NC";
        options.settingsFolder = dir.path();
        const DryRunResult r = dryRun(options);

        EXPECT_EQ(r.outcome, RunOutcome::Completed);
        EXPECT_FALSE(r.factorySettings);
        EXPECT_EQ(r.runSettingsFile, ownFile ? dir / "PART.CFG" : fs::path());
        EXPECT_EQ(r.messages, std::vector<std::string>{"Program execution completed."})
            << "no settings file announced as made";
        EXPECT_EQ(feedSpeeds(r), std::vector<double>{ownFile ? 40.0 : 30.0});
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// An installed station: CONTROL.DAT in the program folder, default.cfg in the settings folder.
TEST(DryRunSettings, TheDefaultsFileFromAFolderOfItsOwn)
{
    TempDir code, settings;
    fs::copy_file(kSample / "CONTROL.DAT", code / "CONTROL.DAT");
    fs::copy_file(kSample / "default.cfg", settings / "default.cfg");
    replaceLine(settings / "default.cfg", "Cut Speed", "Cut Speed=30");
    writeText(settings / "PART.NC", "G00 X-1 Z-1\nG01 Z-2\n");

    DryRunOptions options;
    options.program = settings / "PART.NC";
    options.settingsFolder = code.path();
    options.defaultsFolder = settings.path();
    const DryRunResult r = dryRun(options);

    EXPECT_EQ(r.outcome, RunOutcome::Completed);
    EXPECT_EQ(feedSpeeds(r), std::vector<double>{30.0}) << "the settings folder's Cut Speed";
}

TEST(DryRunLimit, ARunLongerThanTheLimitIsStoppedThere)
{
    TempDir dir;
    writeText(dir / "LONG.NC", "G01 Z-12\nG00 X0\n"); // 36 s at the factory Cut Speed
    DryRunOptions options;
    options.program = dir / "LONG.NC";
    options.timeLimitSeconds = 20;
    const DryRunResult r = dryRun(options);

    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.outcome, RunOutcome::Aborted);
    EXPECT_GT(r.runTimeSeconds, 20);
    EXPECT_LT(r.runTimeSeconds, 25) << "the axes stop at once, the spindle is off already";
    ASSERT_EQ(r.motions.size(), 1u) << "no line after the stop";
    EXPECT_NE(dryRunText(r).find("run: stopped at the time limit\n"), std::string::npos);
    EXPECT_NE(dryRunJson(r).find("\"outcome\": \"stopped at the time limit\""), std::string::npos);
}

TEST(DryRunTool, SaysInOneLineWhatItReadsAndExitsByOutcome)
{
    TempDir dir;
    writeText(dir / "PART.NC", "G00 X-1 Z-1\nG01 Z-2\n");
    writeText(dir / "LONG.NC", "G01 Z-12\n");
    const auto before = snapshot(dir.path());

    const ToolRun ok = runTool((dir / "PART.NC").string());
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(std::count(ok.err.begin(), ok.err.end(), '\n'), 1) << ok.err;
    EXPECT_NE(ok.err.find("the factory settings (no CONTROL.DAT beside the program or in "),
              std::string::npos)
        << ok.err;
    EXPECT_NE(ok.err.find("run settings from the defaults (no PART.CFG)"), std::string::npos)
        << ok.err;
    EXPECT_NE(ok.out.find("run: completed\n"), std::string::npos) << ok.out;

    const ToolRun limited = runTool("--time-limit 20 " + (dir / "LONG.NC").string());
    EXPECT_EQ(limited.status, 3) << limited.err;
    EXPECT_NE(limited.err.find("the run was stopped after 20 s of machine time"), std::string::npos)
        << limited.err;

    EXPECT_EQ(runTool("--time-limit x " + (dir / "PART.NC").string()).status, 2);
    EXPECT_EQ(snapshot(dir.path()), before);
}

// The program is read through before the run: a thread on line 4 that cannot be cut is printed
// ahead of every motion, in text and as the first JSON line, and the tool exits non-zero. The run
// itself goes on as the operator's OK would let it, up to that thread.
TEST(DryRunTool, PrintsThePreflightFindingsFirstAndFailsOnAThreadThatCannotBeCut)
{
    TempDir dir;
    writeText(dir / "THREAD.NC",
              "G00 X-0.5 Z-0.1\nG01 X-0.6 F10\nG00 X-0.5\nG33 X-0.55 Z-1 K0.5 I0.01\nG00 X-1\n");
    writeText(dir / "GUESS.NC", "G00 X-1 Z-1\nG01 Z -2\n");

    const ToolRun text = runTool((dir / "THREAD.NC").string());
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_EQ(text.out.rfind("preflight  Line 4: Can't thread:  rpm=500  feed=250  LEAD=0.5", 0),
              0u)
        << text.out;
    EXPECT_NE(text.out.find("Try using Q: rpm=700  feed=350."), std::string::npos);
    const size_t firstMotion = text.out.find("\n    1  ");
    EXPECT_NE(firstMotion, std::string::npos) << text.out;
    EXPECT_LT(text.out.find("preflight"), firstMotion);

    const ToolRun json = runTool("--json " + (dir / "THREAD.NC").string());
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out.substr(0, json.out.find('\n')),
              "{\"preflight\": [{\"line\": 4, \"kind\": \"thread\", \"rpm\": 500, \"feed\": 250, "
              "\"lead\": 0.5, \"q\": false, \"with_q\": {\"rpm\": 700, \"feed\": 350}, \"text\": "
              "\"Line 4: Can't thread:  rpm=500  feed=250  LEAD=0.5 (a thread is cut at 500 to "
              "1500 rpm with a feed of 0.01 to 150). Try using Q: rpm=700  feed=350.\"}]}");

    // A guess is told, and the run goes on to its end.
    const ToolRun guess = runTool("--json " + (dir / "GUESS.NC").string());
    EXPECT_EQ(guess.status, 0) << guess.err;
    EXPECT_EQ(guess.out.substr(0, guess.out.find('\n')),
              "{\"preflight\": [{\"line\": 2, \"kind\": \"guess\", \"text\": \"Line 2: the reader "
              "guesses: \\\"Z -2\\\" is read as Z-2.\"}]}");
    EXPECT_NE(guess.out.find("\"outcome\": \"completed\""), std::string::npos) << guess.out;
}

// The dry run checks the path against the simulated lathe's travel where the settings give none
// (X from 6 below its switch to 0.5 above; the factory settings home first and back off 0.1):
// a program that leaves it is refused before anything moves, in text and JSON, and the tool
// exits 1. A travel the settings give holds instead; an axis the run has no frame for is said.
TEST(DryRunTool, ReportsAPathThatLeavesTheTravelAndRunsNothing)
{
    TempDir dir;
    writeText(dir / "OUT.NC", "G00 X-1 Z-1\nG01 X0.7 F10\n");

    const ToolRun text = runTool((dir / "OUT.NC").string());
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_EQ(text.out.rfind("preflight  Line 2: X would pass its travel by 0.1000 (-6 to 0.5): "
                             "G01 X0.7 F10\nrun: aborted\n",
                             0),
              0u)
        << text.out;

    const ToolRun json = runTool("--json " + (dir / "OUT.NC").string());
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out.substr(0, json.out.find('\n')),
              "{\"preflight\": [{\"line\": 2, \"kind\": \"travel\", \"text\": \"Line 2: X would "
              "pass its travel by 0.1000 (-6 to 0.5): G01 X0.7 F10\"}]}");

    TempDir settings;
    for (const char* f : {"CONTROL.DAT", "default.cfg"})
        fs::copy_file(kSample / f, settings / f);
    writeText(settings / "CONTROL.DAT", readText(settings / "CONTROL.DAT") + "X TRAVEL=-6,1\r\n");
    const ToolRun wider = runTool("--settings " + settings.path().string() + " " +
                                  (dir / "OUT.NC").string());
    EXPECT_EQ(wider.out.find("preflight"), std::string::npos) << wider.out;

    setKey(settings / "default.cfg", "Home Before Run", "N");
    const ToolRun noFrame = runTool("--json --settings " + settings.path().string() + " " +
                                    (dir / "OUT.NC").string());
    EXPECT_EQ(noFrame.out.substr(0, noFrame.out.find('\n')),
              "{\"preflight\": [{\"line\": 0, \"kind\": \"travel\", \"text\": \"X is not checked "
              "against its travel: X has not been homed since start-up and Home Before Run is "
              "off.\"}, {\"line\": 0, \"kind\": \"travel\", \"text\": \"Z is not checked against "
              "its travel: Z has not been homed since start-up and Home Before Run is off.\"}]}");
}
