#include "config/settings.h"
#include "core/scripted_operator.h"
#include "config/first_run.h"
#include "core/folder_walk.h"
#include "servo/card_binding.h"
#include "station/startup.h"
#include "station/program_buttons.h"
#include "manual/home_zero_goto.h"
#include "manual/speed_bars.h"
#include "core/station.h"
#include "tests/support/fake_card.h"
#include "sim/sim_library.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;

namespace {

struct StartupFixture : ::testing::Test {
    TempDir dir;
    TempDir tree; // the first-run search root
    SimClock clock;
    ScriptedOperator ui;
    sim::SimCard simCard{clock};
    sim::SimCardLibrary simLibrary{simCard, &clock};
    FakeCard card{&simLibrary};
    Station st{clock, ui, card, dir.path()};

    StartupFixture()
    {
        st.firstRunSearchRoot = tree.path();
        EXPECT_TRUE(writeDefaultMachineFile(st));
        EXPECT_TRUE(writeDefaultDefaultsFile(st, "0"));
    }
    void setMachine(const std::string& key, const std::string& value)
    {
        auto lines = *readLines(dir / "CONTROL.DAT");
        for (auto& l : lines)
            if (l.rfind(key + "=", 0) == 0)
                l = key + "=" + value;
        writeText(dir / "CONTROL.DAT", crlf(lines));
    }
};

} // namespace

TEST_F(StartupFixture, NoServoCardMakesNoCardCall)
{
    setMachine("NO SERVO CARD", "Y");
    startStation(st);
    shutdownStation(st);
    // No open, no close, no read: only the blind write of 0 to the control register that the
    // controller initialisation makes in every mode.
    EXPECT_EQ(card.count("setupPALLIX") + card.count("closePALLIX"), 0);
    EXPECT_EQ(card.countPrefix("outportpci 14 "), static_cast<int>(card.calls.size()));
    EXPECT_TRUE(st.servo.demoMode);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.splashRuns, 1);
}

TEST_F(StartupFixture, PnpOffOpensAndClosesNothing)
{
    setMachine("PNP", "N");
    startStation(st);
    shutdownStation(st);
    EXPECT_EQ(card.count("setupPALLIX"), 0);
    EXPECT_EQ(card.count("closePALLIX"), 0);
    // Registers go to the legacy ports, where no card answers here.
    EXPECT_EQ(card.countPrefix("inportpci") + card.countPrefix("outportpci"), 0);
    EXPECT_GT(card.countPrefix("inportisa"), 0);
}

TEST_F(StartupFixture, FailedOpenReportsOnceClosesOnceAndStaysInDemoMode)
{
    card.setupResult = 1;
    startStation(st);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Failed to initialize PCI PNP: Quorlan PALLIX Card 0 not found.\r\n"
                                   "Program will operate in demo mode until restarted.");
    EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
    EXPECT_EQ(card.count("closePALLIX"), 1);
    EXPECT_TRUE(st.servo.cardOpenFailed);
    EXPECT_TRUE(st.servo.demoMode); // even though NO SERVO CARD reads N

    // Demo mode lasts: a later read of the machine file keeps it, and shutdown closes nothing.
    readStartupConfiguration(st);
    EXPECT_TRUE(st.servo.demoMode);
    shutdownStation(st);
    EXPECT_EQ(card.count("closePALLIX"), 1);
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(StartupFixture, OpenAndCloseOnceOnACard)
{
    st.modal.absoluteMode = false;
    st.servo.busyTimeoutEnabled = true;
    startStation(st);
    EXPECT_EQ(card.count("setupPALLIX"), 1);
    EXPECT_FALSE(st.servo.demoMode);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(simCard.servoPowerOn());
    EXPECT_TRUE(st.modal.absoluteMode);
    EXPECT_FALSE(st.servo.busyTimeoutEnabled);
    card.closeResult = 1;
    card.error = "PALLIX Card was never opened";
    shutdownStation(st);
    EXPECT_EQ(card.count("closePALLIX"), 1);
    EXPECT_EQ(ui.messageTexts(),
              std::vector<std::string>{"Failed to Close PCI PNP: PALLIX Card was never opened"});
}

TEST_F(StartupFixture, LibraryThatCannotBeLoadedMeansDemoMode)
{
    auto lib = loadCardLibrary((dir / "libquorlanpnp.so").string());
    Station s2{clock, ui, *lib, dir.path()};
    startStation(s2);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text.rfind("Failed to initialize PCI PNP: ", 0), 0u);
    EXPECT_NE(ui.messages[0].text.find("libquorlanpnp.so"), std::string::npos);
    EXPECT_TRUE(s2.servo.demoMode);
    EXPECT_EQ(lib->inportpci(0), -1);
    lib->outportpci(14, 0); // ignored, no crash
}

TEST_F(StartupFixture, FirstRunCopiesBesideEveryDazedFile)
{
    std::filesystem::remove(dir / "CONTROL.DAT");
    writeText(dir / "default.cfg", "Cut Speed=1\r\n"); // completed, its own value kept
    writeText(dir / "QUORLANL.PST", "payload");
    writeText(tree / "a/DAZED.PST", "");
    writeText(tree / "a/b/dazed.pst", "");
    writeText(tree / "c/Dazed.Pst", "");
    writeText(tree / "c/QUORLANL.PST", "old");
    writeText(tree / "victim", "precious"); // a link planted at a copy's name is not written through
    std::filesystem::create_symlink(tree / "victim", tree / "a/b/QUORLANL.PST");
    writeText(tree / "d/other.pst", "");
    writeText(tree / "outside/DAZED.PST", "");
    std::filesystem::create_directory_symlink(tree / "outside", tree / "link");

    startStation(st);

    EXPECT_EQ(ui.firstRunShown, 1);
    EXPECT_EQ(ui.firstRunClosed, 1);
    for (const char* d : {"a", "a/b", "c", "outside"})
        EXPECT_EQ(readText(tree / d / "QUORLANL.PST"), "payload") << d;
    EXPECT_FALSE(std::filesystem::is_symlink(tree / "a/b/QUORLANL.PST"));
    EXPECT_EQ(readText(tree / "victim"), "precious");
    EXPECT_FALSE(std::filesystem::exists(tree / "d/QUORLANL.PST"));
    EXPECT_EQ(readSetting(dir / "default.cfg", "Cut Speed"), "1");
    EXPECT_EQ(readSetting(dir / "default.cfg", "Plunge Speed"), "10");
    EXPECT_TRUE(std::filesystem::exists(dir / "CONTROL.DAT"));
    EXPECT_EQ(card.count("setupPALLIX"), 1); // the first run runs once, then the station starts
}

TEST_F(StartupFixture, SearchFollowsNoLinkAndStopsOnCtrlF12)
{
    writeText(tree / "real/DAZED.PST", "");
    std::filesystem::create_directory_symlink(tree / "real", tree / "alias");
    auto found = findDazedFiles(st, tree.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], tree / "real/DAZED.PST");

    for (const char* d : {"f1", "f2", "f3", "f4"})
        writeText(tree / d / "DAZED.PST", "");
    int passes = 0;
    ui.onEvents = [&] {
        if (++passes == 3) // the operator presses Ctrl+F12 while the third folder is entered
            st.stopSearch = true;
    };
    found = findDazedFiles(st, tree.path());
    EXPECT_EQ(found.size(), 1u); // alias skipped, f1 searched, the stop came entering f2
}

TEST(FirstRunWindow, DotsRunFromNoneToTenAndStartAgain)
{
    size_t base = 0;
    std::string label = firstRunDots("", base);
    EXPECT_EQ(label, "Preparing to run the Quorlan Interface for the first time.\r\n"
                     "This may take a few minutes.\r\nPlease wait.");
    EXPECT_EQ(base, label.size());
    for (int i = 1; i <= 10; ++i) {
        label = firstRunDots(label, base);
        EXPECT_EQ(label.size(), base + static_cast<size_t>(i));
    }
    EXPECT_EQ(firstRunDots(label, base).size(), base);
}

TEST(MountPoint, FolderOnRootFileSystemClimbsToItsMountPoint)
{
    const auto m = mountPointOf(std::filesystem::temp_directory_path());
    EXPECT_TRUE(std::filesystem::is_directory(m));
    EXPECT_TRUE(std::filesystem::temp_directory_path().string().rfind(m.string(), 0) == 0);
}

namespace {

// Runs a scope as an ordinary user, so that a file of mode 0 cannot be read even by a test run as
// root. The real user stays root, which takes the effective one back.
struct AsOperator {
    AsOperator()
    {
        if (::geteuid() == 0)
            active = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~AsOperator()
    {
        if (active) {
            static_cast<void>(::seteuid(0));
            static_cast<void>(::setegid(0));
        }
    }
    bool active = false;
};

} // namespace

// A settings file that is there but cannot be read is no missing file: no first run, nothing
// written over it, the operator told which file and why, and the machine's motions refused (each
// refusal reading it again) until it can be read; then its own values are loaded.
TEST_F(StartupFixture, AnUnreadableSettingsFileIsLeftAsItIsAndRefusesTheMachinesMotions)
{
    for (const char* name : {"CONTROL.DAT", "default.cfg"}) {
        SCOPED_TRACE(name);
        TempDir folder;
        ScriptedOperator ui2;
        FakeCard card2{&simLibrary};
        Station s{clock, ui2, card2, folder.path()};
        s.firstRunSearchRoot = tree.path();
        ASSERT_TRUE(writeDefaultMachineFile(s));
        ASSERT_TRUE(writeDefaultDefaultsFile(s, "0"));
        setKey(folder / "CONTROL.DAT", "MAX SPEED", "99");
        setKey(folder / "default.cfg", "Cut Speed", "33");
        setKey(folder / "CONTROL.DAT", "NO SERVO CARD", "Y");
        const fs::path file = folder / name;
        const std::string before = readText(file);
        ::chmod(folder.path().c_str(), 0777);
        ::chmod((folder / "CONTROL.DAT").c_str(), 0666);
        ::chmod((folder / "default.cfg").c_str(), 0666);
        ::chmod(file.c_str(), 0);
        {
            AsOperator op;
            startStation(s);
            loadProgramSettings(s, LoadMode::Full);
            EXPECT_EQ(ui2.firstRunShown, 0);
            ASSERT_EQ(ui2.messageTexts().size(), 1u);
            const std::string told = ui2.messageTexts()[0];
            EXPECT_NE(told.find(file.string() + " cannot be read: Permission denied"),
                      std::string::npos)
                << told;

            s.manual.jogPanelEnabled = true;
            enterPhase(s, Phase::Idle);
            programButton_Click(s, 3);
            homebutton_MouseDown(s, true);
            chgrpm_Click(s, 0);
            EXPECT_EQ(ui2.messageTexts().size(), 4u); // each press refused with the same words
            EXPECT_EQ(ui2.messageTexts().back(), told);
            EXPECT_FALSE(s.run.running);
        }
        EXPECT_EQ(readText(file), before);
        EXPECT_EQ(modeOf(file), 0u);
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"CONTROL.DAT", "default.cfg"}));

        ::chmod(file.c_str(), 0666); // readable again: the next press loads it and goes on
        EXPECT_TRUE(settingsReadable(s));
        EXPECT_EQ(s.settings.maxSpeed, 99);
        EXPECT_EQ(s.settings.cutSpeed, 33);
    }
}

// A program's settings file that cannot be read is not made anew from the defaults either; it
// stops counting once another program (or none) is loaded.
TEST_F(StartupFixture, AnUnreadableProgramSettingsFileIsNotReplaced)
{
    ::chmod(dir.path().c_str(), 0777);
    ::chmod((dir / "CONTROL.DAT").c_str(), 0666);
    ::chmod((dir / "default.cfg").c_str(), 0666);
    writeText(dir / "P.CFG", "Cut Speed=7\r\n");
    ::chmod((dir / "P.CFG").c_str(), 0);
    {
        AsOperator op;
        st.settings.programBasePath = (dir / "P").string();
        loadProgramSettings(st, LoadMode::Full);
        EXPECT_EQ(st.settings.unreadable.count((dir / "P.CFG").string()), 1u);
        ASSERT_EQ(ui.messageTexts().size(), 1u);
        EXPECT_NE(ui.messageTexts()[0].find("P.CFG cannot be read"), std::string::npos);
        st.settings.programBasePath.clear();
        loadProgramSettings(st, LoadMode::Full);
        EXPECT_TRUE(st.settings.unreadable.empty());
    }
    EXPECT_EQ(readText(dir / "P.CFG"), "Cut Speed=7\r\n");
}
