// Start at a line from the main window (Ctrl+L), and the run journal that picks up a run cut off.
#include "files/file_chooser.h"
#include "manual/jog.h"
#include "manual/keys.h"
#include "station/key_map.h"
#include "station/operation_runner.h"
#include "station/program_buttons.h"
#include "station/run_journal.h"
#include "station/startup.h"
#include "tests/support/sim_station.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorlan::test {
namespace {

const std::filesystem::path kSample = QUORLAN_NC_SAMPLE_DIR;

// The sample program loaded on a station on the simulated lathe, its folder the settings folder.
struct LoadedRig {
    SimStation sim;
    Station& st = sim.st;
    std::vector<MotionRecord> motions;

    explicit LoadedRig(const std::filesystem::path& folder)
    {
        st.programFolder = folder;
        st.run.onMotion = [this](const MotionRecord& m) { motions.push_back(m); };
        startStation(st);
    }
    void load(const std::filesystem::path& program)
    {
        chooseProgram(st, program.string(), program.filename().string());
        EXPECT_TRUE(openChosenProgram(st));
    }
    int firstProgramLine() const
    {
        for (const MotionRecord& m : motions)
            if (m.line > 0)
                return m.line;
        return 0;
    }
};

struct Folder {
    TempDir dir;
    std::filesystem::path program = dir / "SHAFT.NC";
    Folder()
    {
        for (const char* f : {"CONTROL.DAT", "default.cfg", "SHAFT.CFG", "SHAFT.NC"})
            std::filesystem::copy_file(kSample / f, dir / f);
    }
};

TEST(StartAtLine, CtrlLAsksTheLineShowsTheStateAndRunsFromItOnOk)
{
    Folder folder;
    LoadedRig rig(folder.dir.path());
    rig.load(folder.program);
    auto& ui = rig.sim.ui;

    // Cancel at the confirmation: nothing moves, the jog panel comes back.
    ui.inputs = {"110"};
    ui.answers = {AnswerCancel};
    EXPECT_TRUE(FORM10_KeyDown(rig.st, KeyL, ModCtrl));
    ASSERT_EQ(ui.proposals, std::vector<std::string>{"1"}); // nothing ran yet
    ASSERT_EQ(ui.messageTexts().size(), 1u);
    EXPECT_EQ(ui.messageTexts()[0].rfind("Start at line 110\r\n", 0), 0u) << ui.messageTexts()[0];
    EXPECT_NE(ui.messageTexts()[0].find("Tool: T4"), std::string::npos);
    EXPECT_FALSE(ui.approachLines.empty());
    EXPECT_TRUE(rig.motions.empty());
    EXPECT_TRUE(ui.jogPanelInFront);
    EXPECT_EQ(rig.st.run.runsCompleted, 0);

    // OK: the run goes through Start and begins at line 110.
    ui.inputs = {"110"};
    ui.answers = {AnswerOk, AnswerOk};
    EXPECT_TRUE(FORM10_KeyDown(rig.st, KeyL, ModCtrl));
    EXPECT_EQ(rig.st.run.runsCompleted, 1);
    EXPECT_EQ(rig.firstProgramLine(), 110);
    EXPECT_EQ(ui.messageTexts().back(), "Program execution completed.");

    // Not where Start may not be pressed: manual control blocked.
    setJogPanelEnabled(rig.st, false);
    ui.inputs = {"3"};
    EXPECT_FALSE(FORM10_KeyDown(rig.st, KeyL, ModCtrl));
    EXPECT_EQ(ui.inputs.size(), 1u);
}

TEST(StartAtLine, TheKeyDoesNothingWithoutAProgram)
{
    Folder folder;
    LoadedRig rig(folder.dir.path());
    rig.st.program.path.clear();
    EXPECT_FALSE(FORM10_KeyDown(rig.st, KeyL, ModCtrl));
    EXPECT_TRUE(rig.sim.ui.prompts.empty());
}

// A station killed the hard way in the middle of a run, and the next one started in its folder.
TEST(RunJournal, ARunKilledMidwayIsOfferedFromNoLaterThanTheLastLineBegun)
{
    Folder folder;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        LoadedRig rig(folder.dir.path());
        rig.load(folder.program);
        // Every line the card begins a motion of, told to the parent as it begins.
        rig.st.run.onMotion = [&](const MotionRecord& m) {
            const int line = m.line;
            if (write(fds[1], &line, sizeof line) != sizeof line)
                _exit(3);
            // From here on at about the machine's pace, so that the kill finds it running.
            if (line >= 60)
                usleep(20000);
        };
        startProgram(rig.st);
        _exit(0);
    }
    close(fds[1]);
    int line = 0, lastBegun = 0;
    while (lastBegun < 60 && read(fds[0], &line, sizeof line) == sizeof line)
        lastBegun = std::max(lastBegun, line);
    // Killed once the journal, written a quarter second apart, has noted a line completed.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (int wait = 0; wait < 2000; ++wait) {
        const auto now = readRunJournal(folder.dir / kRunJournalFile);
        if (now && now->lineDone >= 1)
            break;
        while (read(fds[0], &line, sizeof line) == sizeof line)
            lastBegun = std::max(lastBegun, line);
        usleep(10000);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    fcntl(fds[0], F_SETFL, 0);
    while (read(fds[0], &line, sizeof line) == sizeof line)
        lastBegun = std::max(lastBegun, line);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(lastBegun, 60);

    const auto journal = readRunJournal(folder.dir / kRunJournalFile);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->state, "running");
    const std::filesystem::path kept = folder.dir / "journal.kept";
    std::filesystem::copy_file(folder.dir / kRunJournalFile, kept);

    {
        // Yes: the program loaded and the start-at-line confirmation for the line after.
        LoadedRig again(folder.dir.path());
        again.sim.ui.answers = {AnswerYes, AnswerCancel};
        pickUpCutOffRun(again.st);
        const auto texts = again.sim.ui.messageTexts();
        ASSERT_EQ(texts.size(), 2u);
        const int next = journal->lineDone + 1;
        EXPECT_EQ(texts[0], "The last run of SHAFT.NC stopped after line " +
                                std::to_string(journal->lineDone) + ".  Start from line " +
                                std::to_string(next) + "?");
        EXPECT_GE(journal->lineDone, 1);
        EXPECT_LE(next, lastBegun);
        EXPECT_EQ(again.st.program.path, folder.program.string());
        EXPECT_EQ(texts[1].rfind("Start at line " + std::to_string(next), 0), 0u) << texts[1];
        EXPECT_TRUE(again.motions.empty());
    }
    {
        // No clears the journal: the next start offers nothing.
        LoadedRig again(folder.dir.path());
        again.sim.ui.answers = {AnswerNo};
        EXPECT_FALSE(offerCutOffRun(again.st));
        EXPECT_FALSE(std::filesystem::exists(folder.dir / kRunJournalFile));
        EXPECT_FALSE(offerCutOffRun(again.st));
        EXPECT_EQ(again.sim.ui.messageTexts().size(), 1u);
    }
    {
        // A program changed since is not offered.
        std::filesystem::copy_file(kept, folder.dir / kRunJournalFile);
        writeText(folder.program, readText(folder.program) + "G00 X1\n");
        LoadedRig again(folder.dir.path());
        EXPECT_FALSE(offerCutOffRun(again.st));
        EXPECT_EQ(again.sim.ui.messageTexts(),
                  std::vector<std::string>{
                      "SHAFT.NC has changed since its last run stopped; it starts from the beginning."});
        EXPECT_FALSE(std::filesystem::exists(folder.dir / kRunJournalFile));
    }
}

TEST(RunJournal, ARunThatEndsSaysHowAndIsNotOffered)
{
    Folder folder;
    writeText(folder.program, "G00 X-0.2\nG00 Z-0.2\nG00 X-0.3\n");
    LoadedRig rig(folder.dir.path());
    rig.load(folder.program);
    rig.sim.ui.answers = {AnswerOk};
    startProgram(rig.st);
    settleRunJournal(rig.st);
    auto journal = readRunJournal(folder.dir / kRunJournalFile);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->state, "completed");
    EXPECT_EQ(journal->lineDone, 3);
    EXPECT_FALSE(offerCutOffRun(rig.st));

    // Halt in the second line: ended by the operator, the line before the last completed.
    rig.sim.ui.onEvents = [&] {
        if (rig.st.run.lineNumber == 2 && !rig.motions.empty() && rig.motions.back().line == 2) {
            rig.sim.ui.onEvents = nullptr;
            programButton_Click(rig.st, 5);
        }
    };
    rig.sim.ui.answers = {AnswerOk};
    startProgram(rig.st);
    settleRunJournal(rig.st);
    journal = readRunJournal(folder.dir / kRunJournalFile);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->state, "ended");
    EXPECT_EQ(journal->lineDone, 1);
    EXPECT_FALSE(offerCutOffRun(rig.st));
}

// The window closed during a run: ended by the operator, not offered at the next start, and the
// run's return after the close leaves the other phase listeners alone.
TEST(RunJournal, AWindowClosedDuringARunIsEndedByTheOperator)
{
    Folder folder;
    writeText(folder.program, "G00 X-0.2\nG00 Z-0.2\nG00 X-0.3\n");
    LoadedRig rig(folder.dir.path());
    rig.load(folder.program);
    const size_t listeners = rig.st.phase.listeners.size();
    bool ended = false;
    rig.sim.ui.onEvents = [&] {
        if (rig.st.run.lineNumber == 2) {
            rig.sim.ui.onEvents = nullptr;
            EXPECT_TRUE(closeOnTopOfOperation(rig.st, [&] { ended = true; }));
        }
    };
    startProgram(rig.st);
    EXPECT_TRUE(ended);
    EXPECT_EQ(rig.st.phase.listeners.size(), listeners);
    const auto journal = readRunJournal(folder.dir / kRunJournalFile);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->state, "ended");
    EXPECT_FALSE(offerCutOffRun(rig.st));
}

} // namespace
} // namespace quorlan::test
