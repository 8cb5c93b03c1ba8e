/*
 * Tests reading and writing the station's two settings files: the machine file CONTROL.DAT, read
 * at start-up, and default.cfg with its per-program copies, all through a Station built over a
 * temporary directory. Tests edit files line by line with setLine and removeLine, call
 * readStartupConfiguration before loadProgramSettings or applyProgramSettings, then check the
 * Station's fields, the bytes left on disk and the messages the ScriptedOperator collected. The
 * factory tables are the exact bytes the station writes, so their order matters: missing keys come
 * back at their factory places while existing values are kept.
 */
#include "config/settings.h"
#include "nc/program_display.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "tests/support/fake_card.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_buttons.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

using namespace quorlan;
using namespace quorlan::test;

namespace {

// The machine file the station writes from scratch, line for line. It is compared byte for byte
// after crlf, so order counts. MAX SPEED is at index 14.
const std::vector<std::string> kFactoryMachine = {
    "NO SERVO CARD=N", "PNP=Y", "ALWAYS FULL SCREEN=Y", "LATHE SPINDLE SCALE=4000",
    "WOOD LATHE=N", "HOME X FIRST=Y", "SWAP AXIS 0 KEYS=N", "SWAP AXIS 1 KEYS=Y",
    "SWAP AXIS 2 KEYS=N", "SWAP AXES Y-Z KEYS=Y", "IGNORE SAFETY SHIELD=N", "USE ABSOLUTE IJK=N",
    "JOG DEFAULT STEP SIZE=0.1", "JOG CONTINUOUS DEFAULT=Y", "MAX SPEED=150", "MIN SPEED=0.1",
    "LOCK OUT DEFAULT CONFIG=N", "LOCK OUT CONFIG ON EXECUTE=N", "LOCK OUT EXECUTE=N",
    "LOCK OUT JOG=N", "LOCK OUT SETTINGS CHANGES=N", "PASSWORD=", "M0 GAINS=125,15,600,15",
    "M1 GAINS=125,15,600,15", "M2 GAINS=125,15,600,15", "M3 GAINS=10,0,30,0",
    "MIN SPINDLE RPM=600", "MAX SPINDLE RPM=2000", "PERFORM OFFSET MOTION=N",
    "IGNORE LIMIT SWITCHES=N", "TOOLPATH FILE EXTENSION=.NC"};

// The defaults file the station writes from scratch. Controller Address at index 20 takes
// writeDefaultDefaultsFile's second argument, so this table matches a call with "7". Tests below
// edit indexes 5 (Cut Speed), 10 (Jog Speed), 19 (Toolpath Dir) and 30 (Tool 3 Offset).
const std::vector<std::string> kFactoryDefaults = {
    "M1 Scale=40640", "M2 Scale=0", "M3 Scale=40640", "X-Y Config=1", "Rapid Speed=100",
    "Cut Speed=20", "Plunge Speed=10", "Override Spd=Y", "Rapid Accel=20", "Cut Accel=10",
    "Jog Speed=100", "Jog Accel=20", "Home Before Run=Y", "X Offset=0.000", "Y Offset=0.000",
    "Z Offset=0.000", "Spindle Mode=2", "Pause Mode=N", "Home After Run=Y", "Toolpath Dir=",
    "Controller Address=7", "Home Speed=80", "Home Accel=70", "M1 Home Backoff=-0.1",
    "M2 Home Backoff=0", "M3 Home Backoff=-0.1", "Tool 1 Offset=0.000", "Tool 1 Z Offset=0.000",
    "Tool 2 Offset=0.000", "Tool 2 Z Offset=0.000", "Tool 3 Offset=0.000",
    "Tool 3 Z Offset=0.000", "Tool 4 Offset=0.000", "Tool 4 Z Offset=0.000",
    "Tool 5 Offset=0.000", "Tool 5 Z Offset=0.000", "Tool 6 Offset=0.000",
    "Tool 6 Z Offset=0.000", "Tool 7 Offset=0.000", "Tool 7 Z Offset=0.000",
    "Tool 8 Offset=0.000", "Tool 8 Z Offset=0.000"};

// Replaces the line of `key` in a file (or appends it) with key=value.
void setLine(const std::filesystem::path& file, const std::string& key, const std::string& value)
{
    // The file must already exist, since the optional is dereferenced. The prefix test on key plus
    // "=" is case-sensitive, and only the first matching line changes. An empty value writes
    // "key=", which leaves the key present.
    auto lines = *readLines(file);
    bool done = false;
    for (auto& l : lines)
        if (!done && l.rfind(key + "=", 0) == 0) {
            l = key + "=" + value;
            done = true;
        }
    if (!done)
        lines.push_back(key + "=" + value);
    writeText(file, crlf(lines));
}

void removeLine(const std::filesystem::path& file, const std::string& key)
{
    auto lines = *readLines(file);
    // Unlike setLine, this removes every line with the prefix, so a key written twice leaves no
    // copy.
    std::erase_if(lines, [&](const std::string& l) { return l.rfind(key + "=", 0) == 0; });
    writeText(file, crlf(lines));
}

// Members are built in declaration order, so dir, clock, ui and card exist before st is
// constructed over them. Each test gets a fresh temporary directory.
struct SettingsFixture : ::testing::Test {
    TempDir dir;
    SimClock clock;
    ScriptedOperator ui;
    FakeCard card;
    Station st{clock, ui, card, dir.path()};

    SettingsFixture() { ui.drawPhase = drawAsTheWindow; }

    void writeFactoryFiles()
    {
        writeText(dir / "CONTROL.DAT", crlf(kFactoryMachine));
        auto d = kFactoryDefaults;
        // These files carry Controller Address=0 rather than the factory 7, so expectations built
        // from kFactoryDefaults must patch index 20 too.
        d[20] = "Controller Address=0";
        writeText(dir / "default.cfg", crlf(d));
    }
};

} // namespace

TEST(SettingLookup, KeyRulesOnFileLines)
{
    TempDir dir;
    const auto f = dir / "x.cfg";
    writeText(f, crlf({"no equals here", "jog speed=5", " Cut Speed=7", "Plunge Speed =8",
                       "PASSWORD=a=b", "Rapid Speed=1", "RAPID SPEED=2", "Empty="}));
    struct Case {
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"Jog Speed", "5"},     // letter case ignored
        {"Cut Speed", {}},      // a leading space is part of the key
        {"Plunge Speed", {}},   // so is a trailing one
        {"PASSWORD", "a=b"},    // the value runs past further "="
        {"Rapid Speed", "1"},   // the first line wins
        {"Empty", ""},          // an empty value is a value
        {"no equals here", {}}, // lines without "=" hold no key
    };
    for (const auto& c : cases)
        EXPECT_EQ(readSetting(f, c.key), c.value) << c.key;
    // A file that does not exist yields no value rather than an error.
    EXPECT_EQ(readSetting(dir / "missing.cfg", "Jog Speed"), std::nullopt);
}

TEST(SettingLookup, ValueKinds)
{
    // numberValue reads leading number text. Blanks between characters are skipped, so "1 2.5"
    // gives 12.5 and "- 3" gives -3. Reading stops at the first other character, so "12abc" gives
    // 12 and "3,4" gives 3. No digits gives 0. &H and &O read hex and octal, so "&hff" gives 255.
    struct Num {
        const char* text;
        double value;
    } nums[] = {{"40640", 40640},  {"  -0.1", -0.1}, {"1 2.5", 12.5},  {"- 3", -3},
                {"1.5e2", 150},    {"2E-1", 0.2},    {"1e", 1},        {"12abc", 12},
                {"abc", 0},        {"", 0},          {".5", 0.5},      {"&H1F", 31},
                {"&hff", 255},     {"&O17", 15},     {"+7", 7},        {"3,4", 3}};
    for (const auto& n : nums)
        EXPECT_DOUBLE_EQ(numberValue(n.text), n.value) << n.text;

    // flagValue takes a lower-case y as set; strictFlagValue does not, so "yes" and "y" are false
    // for it. "MAYBE" counts as set for both, so neither requires the text to start with Y.
    struct Flag {
        const char* text;
        bool flag;
        bool strict;
    } flags[] = {{"Y", true, true},      {"yes", true, false}, {"y", true, false},
                 {"MAYBE", true, true},  {"N", false, false},  {"", false, false}};
    for (const auto& f : flags) {
        EXPECT_EQ(flagValue(f.text), f.flag) << f.text;
        EXPECT_EQ(strictFlagValue(f.text), f.strict) << f.text;
    }
}

TEST_F(SettingsFixture, FactoryFilesByteForByte)
{
    ASSERT_TRUE(writeDefaultMachineFile(st));
    // The second argument becomes the Controller Address value; "7" reproduces kFactoryDefaults
    // exactly.
    ASSERT_TRUE(writeDefaultDefaultsFile(st, "7"));
    EXPECT_EQ(readText(dir / "CONTROL.DAT"), crlf(kFactoryMachine));
    EXPECT_EQ(readText(dir / "default.cfg"), crlf(kFactoryDefaults));
}

TEST_F(SettingsFixture, MachineFileExtrasAndDemoMode)
{
    writeFactoryFiles();
    // NO SERVO CARD is read strictly, so a lower-case y leaves demo mode off, while PNP accepts
    // "yes". IGNORE LIMIT SWITCHES reads Y as 255, a number as itself and N as 0. A step size of
    // zero or below loads as 0.1.
    struct Case {
        const char* key;
        const char* value;
        std::function<bool(const Station&)> check;
    } cases[] = {
        {"NO SERVO CARD", "y", [](const Station& s) { return !s.servo.demoMode; }},
        {"NO SERVO CARD", "Y", [](const Station& s) { return s.servo.demoMode; }},
        {"PNP", "yes", [](const Station& s) { return s.settings.pnp; }},
        {"IGNORE LIMIT SWITCHES", "Y", [](const Station& s) { return s.settings.ignoreLimitSwitches == 255; }},
        {"IGNORE LIMIT SWITCHES", "3", [](const Station& s) { return s.settings.ignoreLimitSwitches == 3; }},
        {"IGNORE LIMIT SWITCHES", "N", [](const Station& s) { return s.settings.ignoreLimitSwitches == 0; }},
        {"JOG DEFAULT STEP SIZE", "0", [](const Station& s) { return s.settings.jogDefaultStepSize == 0.1f; }},
        {"JOG DEFAULT STEP SIZE", "-1", [](const Station& s) { return s.settings.jogDefaultStepSize == 0.1f; }},
        {"LATHE SPINDLE SCALE", "2000", [](const Station& s) { return s.axes[3].scale == 2000; }},
        {"M3 GAINS", "1,2,3,4", [](const Station& s) { return s.axes[3].gains == "1,2,3,4"; }},
        {"LOCK OUT SETTINGS CHANGES", "Y", [](const Station& s) { return !s.settings.saveChangesEnabled; }},
        // The travel, low,high: anything else leaves it unknown, its text kept to be told.
        {"X TRAVEL", "-6,0.5", [](const Station& s) {
             // X TRAVEL is axis 0 and Z TRAVEL is axis 2. Low must be below high, and blanks and a
             // plus sign are allowed. A reversed pair, a single number or trailing units leave the
             // travel unknown.
             return s.settings.travel[0] && s.settings.travel[0]->low == -6 && s.settings.travel[0]->high == 0.5;
         }},
        {"Z TRAVEL", " -16 , +0.5", [](const Station& s) {
             return s.settings.travel[2] && s.settings.travel[2]->low == -16 && s.settings.travel[2]->high == 0.5;
         }},
        {"X TRAVEL", "0.5,-6", [](const Station& s) { return !s.settings.travel[0] && s.settings.travelText[0] == "0.5,-6"; }},
        {"X TRAVEL", "-6", [](const Station& s) { return !s.settings.travel[0]; }},
        {"X TRAVEL", "-6,0.5in", [](const Station& s) { return !s.settings.travel[0]; }},
        {"Z TRAVEL", "", [](const Station& s) { return !s.settings.travel[2] && s.settings.travelText[2].empty(); }},
    };
    // Each case writes one key, re-reads the whole machine file into the same station and checks
    // one field. The line is then emptied, not removed, so later cases see that key with no value.
    for (const auto& c : cases) {
        setLine(dir / "CONTROL.DAT", c.key, c.value);
        readStartupConfiguration(st);
        EXPECT_TRUE(c.check(st)) << c.key << "=" << c.value;
        setLine(dir / "CONTROL.DAT", c.key, "");
    }
    // A failed card open keeps demo mode on whatever the file says.
    setLine(dir / "CONTROL.DAT", "NO SERVO CARD", "N");
    // cardOpenFailed is set before the read, so demo mode comes out on even though the file now
    // says N.
    st.servo.cardOpenFailed = true;
    readStartupConfiguration(st);
    EXPECT_TRUE(st.servo.demoMode);
    EXPECT_EQ(st.modal.plane, Plane::ZX);
}

// The shop-monitoring feed's two optional keys: off and loopback unless the file says otherwise,
// and never written into the file by the station.
TEST_F(SettingsFixture, MonitoringPortAndAddressAreOptional)
{
    writeFactoryFiles();
    const std::string before = readText(dir / "CONTROL.DAT");
    // With neither key in the file, the port reads as 0 and the address as empty. The startup read
    // does not add the keys, so the file's bytes stay the same.
    readStartupConfiguration(st);
    EXPECT_EQ(st.settings.mtconnectPort, 0);
    EXPECT_EQ(st.settings.mtconnectAddress, "");
    EXPECT_EQ(readText(dir / "CONTROL.DAT"), before);

    // Only 1 to 65535 are kept. Zero, negatives, 70000 and non-numbers all load as 0.
    const struct Case {
        const char* port;
        int expected;
    } ports[] = {{"7878", 7878}, {"", 0}, {"0", 0}, {"-1", 0}, {"70000", 0}, {"port", 0}, {"65535", 65535}};
    for (const auto& c : ports) {
        setLine(dir / "CONTROL.DAT", "MTCONNECT PORT", c.port);
        readStartupConfiguration(st);
        EXPECT_EQ(st.settings.mtconnectPort, c.expected) << c.port;
    }
    setLine(dir / "CONTROL.DAT", "MTCONNECT ADDRESS", "192.168.4.20");
    readStartupConfiguration(st);
    EXPECT_EQ(st.settings.mtconnectAddress, "192.168.4.20");
    // Taken out again, both are off: a key the file lacks is unknown, not last time's value.
    removeLine(dir / "CONTROL.DAT", "MTCONNECT PORT");
    removeLine(dir / "CONTROL.DAT", "MTCONNECT ADDRESS");
    readStartupConfiguration(st);
    EXPECT_EQ(st.settings.mtconnectPort, 0);
    EXPECT_EQ(st.settings.mtconnectAddress, "");
    EXPECT_EQ(readText(dir / "CONTROL.DAT"), before);
}

TEST_F(SettingsFixture, ClampSpeed)
{
    Settings s;
    s.maxSpeed = 150;
    s.minSpeed = 0.1;
    // With min 0.1 and max 150: 500 gives 150, 0 gives 0.1 and 20 gives 20. With MIN 200 above MAX
    // 150, 100 and 175 both give 200, as if the cap to MAX comes before the floor of MIN.
    EXPECT_EQ(clampSpeed(s, 500), 150);
    EXPECT_EQ(clampSpeed(s, 0), 0.1);
    EXPECT_EQ(clampSpeed(s, 20), 20);
    s.minSpeed = 200; // MIN above MAX: everything comes out as MIN
    for (double v : {0.0, 100.0, 175.0, 500.0})
        EXPECT_EQ(clampSpeed(s, v), 200) << v;
}

TEST_F(SettingsFixture, EachLoadModeReadsExactlyItsKeys)
{
    writeFactoryFiles();
    readStartupConfiguration(st);
    loadProgramSettings(st, LoadMode::Full);
    // The three flags say whether the field changes in Full, AfterRun and Paused loads. Each new
    // value differs from the factory one, so a read shows as a change. For example, Cut Speed 33
    // against 20 changes in Full and Paused but not in AfterRun.
    struct Case {
        const char* key;
        const char* value;
        std::function<double(const Station&)> field;
        bool full, afterRun, paused;
    } cases[] = {
        {"M1 Scale", "2000", [](const Station& s) { return s.axes[0].scale; }, true, true, false},
        {"X-Y Config", "0", [](const Station& s) { return s.settings.xyConfig; }, true, true, false},
        {"Rapid Speed", "50", [](const Station& s) { return s.settings.rapidSpeed; }, true, true, true},
        {"Cut Speed", "33", [](const Station& s) { return s.settings.cutSpeed; }, true, false, true},
        {"Plunge Speed", "3", [](const Station& s) { return s.settings.plungeSpeed; }, true, false, true},
        {"Cut Accel", "5", [](const Station& s) { return s.settings.cutAccel; }, true, true, true},
        {"Spindle Mode", "1", [](const Station& s) { return s.servo.spindleRpm; }, true, false, true},
        {"X Offset", "0.5", [](const Station& s) { return s.settings.workOffset[0]; }, true, true, false},
        {"Jog Speed", "40", [](const Station& s) { return s.settings.jogSpeed; }, true, true, true},
        {"Jog Accel", "200", [](const Station& s) { return s.settings.jogAccel; }, true, true, true},
        {"Tool 3 Offset", "0.25", [](const Station& s) { return s.settings.toolOffsets[3].x; }, true, true, true},
        {"Home Speed", "60", [](const Station& s) { return s.settings.homeSpeed; }, true, true, true},
        {"M3 Home Backoff", "0.2", [](const Station& s) { return s.axes[2].homeBackoff; }, true, true, true},
    };
    for (LoadMode mode : {LoadMode::Full, LoadMode::AfterRun, LoadMode::Paused}) {
        for (const auto& c : cases) {
            // The file is saved here and, after the check, restored and fully reloaded, so every
            // case starts from the factory file and fields.
            const auto saved = *readLines(dir / "default.cfg");
            const double before = c.field(st);
            setLine(dir / "default.cfg", c.key, c.value);
            loadProgramSettings(st, mode);
            const bool expected = mode == LoadMode::Full       ? c.full
                                  : mode == LoadMode::AfterRun ? c.afterRun
                                                               : c.paused;
            // Only whether the field changed is checked, not its new value, which clamping may
            // alter.
            EXPECT_EQ(c.field(st) != before, expected)
                << c.key << " in mode " << static_cast<int>(mode);
            writeText(dir / "default.cfg", crlf(saved));
            loadProgramSettings(st, LoadMode::Full);
        }
    }
    // Clamping: a Jog Accel above MAX SPEED loads as MAX SPEED.
    setLine(dir / "default.cfg", "Jog Accel", "200");
    // MAX SPEED is 150 in the factory machine file, so a Jog Accel of 200 loads as 150.
    loadProgramSettings(st, LoadMode::Full);
    EXPECT_EQ(st.settings.jogAccel, 150);
}

TEST_F(SettingsFixture, PausedLoadKeepsWorkOffsetOfLastFullLoad)
{
    writeFactoryFiles();
    readStartupConfiguration(st);
    setLine(dir / "default.cfg", "Tool 2 Offset", "0.1");
    loadProgramSettings(st, LoadMode::Full);
    EXPECT_DOUBLE_EQ(st.settings.toolOffsets[2].x, 0.1);
    setLine(dir / "default.cfg", "X Offset", "1.0");
    // Tool 2 Offset 0.1 loads as toolOffsets[2].x = 0.1 while X Offset is 0. After X Offset
    // becomes 1.0, a Paused load keeps 0.1, and an AfterRun load gives 1.1, the work offset added
    // to the tool's.
    loadProgramSettings(st, LoadMode::Paused);
    EXPECT_DOUBLE_EQ(st.settings.toolOffsets[2].x, 0.1);
    loadProgramSettings(st, LoadMode::AfterRun);
    EXPECT_DOUBLE_EQ(st.settings.toolOffsets[2].x, 1.1);
}

TEST_F(SettingsFixture, FullLoadSetsIdleButtons)
{
    writeFactoryFiles();
    readStartupConfiguration(st);
    applyProgramSettings(st, LoadMode::Full);
    // Index 0 is a placeholder, so captions[n] lines up with buttons 1 to 5.
    const char* captions[] = {"", "Set&up", "&Edit", "&Start", "Pre&view", "&Quit"};
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(ui.programButtonCaption(n), captions[n]);
        EXPECT_TRUE(ui.programButtonEnabled(n));
    }
}

TEST_F(SettingsFixture, IncompleteFilesAreCompletedKeepingTheirValues)
{
    writeFactoryFiles();
    setLine(dir / "default.cfg", "Cut Speed", "33");
    removeLine(dir / "default.cfg", "Jog Speed");
    removeLine(dir / "default.cfg", "M1 Scale");
    auto d = *readLines(dir / "default.cfg");
    d.push_back("Local Note=keep me");
    writeText(dir / "default.cfg", crlf(d));
    setLine(dir / "CONTROL.DAT", "MAX SPEED", "99");
    removeLine(dir / "CONTROL.DAT", "PASSWORD");

    // At this point default.cfg lacks Jog Speed and M1 Scale and has an unknown line, and
    // CONTROL.DAT lacks PASSWORD.
    readStartupConfiguration(st);
    loadProgramSettings(st, LoadMode::Full);

    // Missing keys come back at their factory places with factory values, and kept values stay
    // (Cut Speed 33, Controller Address 0, MAX SPEED 99). The unknown Local Note line stays at the
    // end, and no message is shown.
    auto expectedDefaults = kFactoryDefaults;
    expectedDefaults[20] = "Controller Address=0";
    expectedDefaults[5] = "Cut Speed=33";
    expectedDefaults.push_back("Local Note=keep me");
    EXPECT_EQ(readText(dir / "default.cfg"), crlf(expectedDefaults));
    auto expectedMachine = kFactoryMachine;
    expectedMachine[14] = "MAX SPEED=99";
    EXPECT_EQ(readText(dir / "CONTROL.DAT"), crlf(expectedMachine));
    EXPECT_EQ(st.settings.cutSpeed, 33);
    EXPECT_EQ(st.settings.maxSpeed, 99);
    // M1 Scale was restored as 40640, so axis 0 loads that scale.
    EXPECT_EQ(st.axes[0].scale, 40640);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SettingsFixture, ProgramSettingsFileCreatedFromDefaultsAndAnnounced)
{
    writeFactoryFiles();
    readStartupConfiguration(st);
    setLine(dir / "default.cfg", "Cut Speed", "44");
    // basePathOf drops only the last extension, so the program settings file is NC/part.v2.CFG.
    const std::string program = (dir / "NC/part.v2.nc").string();
    std::filesystem::create_directories(dir / "NC");
    st.settings.programBasePath = basePathOf(program);
    st.settings.programName = "part.v2.nc";
    EXPECT_EQ(st.settings.programBasePath, (dir / "NC/part.v2").string());
    loadProgramSettings(st, LoadMode::Full);

    // A program without its own settings file gets a byte copy of default.cfg, including Cut Speed
    // 44, and one message naming the file in capitals.
    EXPECT_EQ(readText(dir / "NC/part.v2.CFG"), readText(dir / "default.cfg"));
    ASSERT_EQ(ui.messageTexts(),
              std::vector<std::string>{"A new  PART.V2.CFG  file was created using default "
                                       "settings.\rBe sure to check the SETUP before running the file."});
    EXPECT_EQ(st.settings.cutSpeed, 44);

    // An incomplete program settings file keeps its values and takes the rest from the defaults.
    setLine(dir / "NC/part.v2.CFG", "Cut Speed", "12");
    removeLine(dir / "NC/part.v2.CFG", "Plunge Speed");
    setLine(dir / "default.cfg", "Plunge Speed", "6");
    // The program file now exists, so there is no second message. Its Cut Speed 12 wins over the
    // defaults, and the missing Plunge Speed is taken from default.cfg (6) and written into the
    // program file.
    loadProgramSettings(st, LoadMode::Full);
    EXPECT_EQ(st.settings.cutSpeed, 12);
    EXPECT_EQ(st.settings.plungeSpeed, 6);
    EXPECT_EQ(readSetting(dir / "NC/part.v2.CFG", "Plunge Speed"), "6");
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST(SettingsPaths, BasePathKeepsInnerDots)
{
    EXPECT_EQ(basePathOf("/nc/PART.V2.NC"), "/nc/PART.V2");
    // A dot in a folder name is not taken as an extension.
    EXPECT_EQ(basePathOf("/nc.d/PART"), "/nc.d/PART");
}

TEST_F(SettingsFixture, ToolpathDirWarningOncePerProcess)
{
    writeFactoryFiles();
    setLine(dir / "default.cfg", "Toolpath Dir", (dir / "no-such-folder").string());
    // Two startup reads in one process give one warning. The folder is still kept, with a trailing
    // slash added.
    readStartupConfiguration(st);
    readStartupConfiguration(st);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Quorlan Interface - Warning.");
    EXPECT_EQ(st.settings.toolpathDir, (dir / "no-such-folder/").string());
}

TEST_F(SettingsFixture, FailedWriteLeavesOldFileAndGoesOn)
{
    writeFactoryFiles();
    setLine(dir / "CONTROL.DAT", "MAX SPEED", "99");
    removeLine(dir / "CONTROL.DAT", "PASSWORD");
    const std::string before = readText(dir / "CONTROL.DAT");

    // A disk that takes no more bytes: every write of a new file fails.
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored above, so going past the 16-byte limit makes the write fail instead of
    // killing the test process. The old limit is restored right after the read so the checks below
    // can work.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    // The missing PASSWORD makes the read rewrite CONTROL.DAT, and that write fails under the
    // limit.
    readStartupConfiguration(st);
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(readText(dir / "CONTROL.DAT"), before);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("CONTROL.DAT"), std::string::npos);
    EXPECT_EQ(st.settings.maxSpeed, 99);   // its own values are used
    EXPECT_EQ(st.settings.password, "");   // the missing key has its factory value
    // Temporary files are taken to start with a dot; none may remain after the failed write.
    for (const auto& name : namesIn(dir.path()))
        EXPECT_NE(name[0], '.') << "a temporary file left behind: " << name;
}

// A machine file that is missing brings the first-run setup, but the defaults file already there
// keeps the operator's defaults, Toolpath Dir and tool offsets: it is only completed.
TEST_F(SettingsFixture, AMissingMachineFileKeepsTheDefaultsFile)
{
    // An empty search root gives the first-run search nothing to find.
    TempDir searchRoot; // nothing for the first-run search to find
    st.firstRunSearchRoot = searchRoot.path();
    auto d = kFactoryDefaults;
    d[5] = "Cut Speed=33";
    d[19] = "Toolpath Dir=" + dir.path().string() + "/";
    d[30] = "Tool 3 Offset=1.250";
    // expected is copied before Jog Speed is erased, so the completed file must equal the
    // operator's file with Jog Speed back at index 10 with its factory value.
    auto expected = d;
    d.erase(d.begin() + 10); // Jog Speed missing
    writeText(dir / "default.cfg", crlf(d));

    readStartupConfiguration(st);

    EXPECT_EQ(readText(dir / "default.cfg"), crlf(expected));
    EXPECT_EQ(st.settings.toolpathDir, dir.path().string() + "/");
    // The missing machine file is written with factory content.
    EXPECT_EQ(readText(dir / "CONTROL.DAT"), crlf(kFactoryMachine));
}

// The package writes the machine file of a new installation itself (the station may not): the
// same bytes as the station's factory writer.
TEST(FactoryMachineFile, ThePackagesIsTheStations)
{
    TempDir dir;
    SimClock clock;
    ScriptedOperator ui;
    FakeCard card;
    Station st(clock, ui, card, dir.path());
    ASSERT_TRUE(writeDefaultMachineFile(st));
    // sed prints from the line starting factory_machine() to the first line starting with }. eval
    // defines that shell function, which is then called, and its output is read from the pipe.
    const std::string command = std::string("sh -c '") + "eval \"$(sed -n \"/^factory_machine()/,/^}/p\" " +
                                QUORLAN_PACKAGING_DIR + "/postinst)\"; factory_machine'";
    std::FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;)
        text.append(buf, n);
    // pclose returns the shell's wait status, which is 0 only when the shell exited with 0.
    ASSERT_EQ(::pclose(out), 0);
    EXPECT_EQ(text, readText(dir / "CONTROL.DAT"));
}
