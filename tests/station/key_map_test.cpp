// The main window's key map, every row in one table, each key tried with manual control allowed
// and blocked.
#include "manual/home_zero_goto.h"
#include "manual/jog.h"
#include "tests/manual/manual_fixture.h"

using namespace quorlan;
using namespace quorlan::test;

namespace {

// The chooser's button for a choice, as the window captions it.
std::string chooserButton(const std::string& choice) { return choice == kChooseAll ? "AL&L" : choice; }

// What a key did, told in a few words: "jog 2", "chooser HOME", "armed ZERO AL&L", "goto",
// "close", "bar 1 +4", "Step", "spindle test" ...
struct Effects {
    ManualStation& s;
    std::array<int, 4> bars{};
    bool continuous;
    size_t messages, prompts;

    explicit Effects(ManualStation& station)
        : s(station), continuous(station.st.manual.jogContinuous), messages(station.ui.messages.size()),
          prompts(station.ui.prompts.size())
    {
        for (int i = 0; i < 4; ++i)
            bars[static_cast<size_t>(i)] = s.st.manual.bars[static_cast<size_t>(i)].value;
    }

    // The service tests started, as their first questions show: the spindle test asks whether
    // to run, the run test how many minutes.
    std::vector<std::string> tests() const
    {
        std::vector<std::string> out;
        for (size_t i = messages; i < s.ui.messages.size(); ++i)
            if (s.ui.messages[i].text == "Run SPINDLE error test??")
                out.push_back("spindle test");
        for (size_t i = prompts; i < s.ui.prompts.size(); ++i)
            if (s.ui.prompts[i] == "How many minutes?")
                out.push_back("run test");
        return out;
    }

    std::string seen() const
    {
        std::vector<std::string> out = tests();
        for (const auto& b : s.ui.jogButtonTrail)
            if (b.ends_with(" down"))
                out.push_back("jog " + b.substr(0, b.size() - 5));
        for (const auto& c : s.ui.hzCaptions)
            out.push_back("chooser " + c);
        if (!s.ui.gotoOpened.empty())
            out.push_back("goto");
        for (TriggerTimer t : s.ui.armedTimers)
            out.push_back(t == TriggerTimer::HomeZero
                              ? "armed " + s.st.manual.chooserCaption + " " + chooserButton(s.st.manual.chooserTag)
                              : "armed goto");
        if (s.ui.closeRequests)
            out.push_back("close");
        for (int i = 0; i < 4; ++i) {
            const int d = s.st.manual.bars[static_cast<size_t>(i)].value - bars[static_cast<size_t>(i)];
            if (d)
                out.push_back("bar " + std::to_string(i) + (d > 0 ? " +" : " ") + std::to_string(d));
        }
        if (s.st.manual.jogContinuous != continuous)
            out.push_back(s.st.manual.jogContinuous ? "Continuous" : "Step");
        std::string text;
        for (const auto& o : out)
            text += (text.empty() ? "" : ", ") + o;
        return text;
    }
};

constexpr int A = ModAlt, C = ModCtrl, S = ModShift;

} // namespace

TEST(KeyMap, EveryRowAllowedAndBlocked)
{
    struct Row {
        const char* name;
        int key, modifiers;
        bool blockable; // does nothing, and leaves the key, while manual control is blocked
        const char* effect;
        std::function<void(ManualStation&)> setup = {};
    };
    const auto continuous = [](ManualStation& s) { option3_MouseDown(s.st, 0); };
    // The spindle test runs until stopped: a jog arrow pressed a moment after Yes ends it.
    const auto yes = [](ManualStation& s) {
        s.ui.answers.push_back(AnswerYes);
        s.ui.onMessage = [&s](const std::string&) {
            s.after(0.5, [&s] { s.st.manual.testStopRequested = true; });
        };
    };
    const Row rows[] = {
        {"Ctrl+Shift+Alt+F6, Yes", KeyF6, C | S | A, true, "spindle test, bar 0 +4", yes},
        {"Ctrl+Shift+Alt+F6, No", KeyF6, C | S | A, true, "spindle test"},
        {"Ctrl+Shift+Alt+F7", KeyF7, C | S | A, true, "run test, bar 3 -1"},
        {"Left", KeyLeft, 0, true, "jog 2"},
        {"Up", KeyUp, 0, true, "jog 0"},
        {"Right", KeyRight, 0, true, "jog 3"},
        {"Down", KeyDown, 0, true, "jog 1"},
        {"Ctrl+Alt+Down", KeyDown, C | A, true, "jog 1"},
        {"G", KeyG, 0, true, "goto"},
        {"Shift+G", KeyG, S, true, "goto"},
        {"Ctrl+H", KeyH, C, true, "armed HOME AL&L"},
        {"H", KeyH, 0, true, "chooser HOME, armed HOME Cancel"},
        {"Shift+H", KeyH, S, true, "chooser HOME, armed HOME Cancel"},
        {"Alt+H", KeyH, A, true, "chooser HOME, armed HOME Cancel"},
        {"Ctrl+Shift+H", KeyH, C | S, true, "chooser HOME, armed HOME Cancel"},
        {"T", KeyT, 0, true, ""},
        {"Ctrl+T", KeyT, C, true, ""},
        {"Alt+X", KeyX, A, false, "close"},
        {"X", KeyX, 0, false, ""},
        {"Ctrl+Alt+X", KeyX, C | A, false, ""},
        {"Ctrl+Z", KeyZ, C, true, "armed ZERO AL&L"},
        {"Shift+Z", KeyZ, S, true, ""},
        {"Z", KeyZ, 0, true, "chooser ZERO, armed ZERO Cancel"},
        {"Ctrl+Shift+Z", KeyZ, C | S, true, "chooser ZERO, armed ZERO Cancel"},
        {"F1", KeyF1, 0, false, "bar 1 +4"},
        {"F2", KeyF2, 0, false, "bar 1 -4"},
        {"F3", KeyF3, 0, false, "bar 2 +4"},
        {"F4", KeyF4, S, false, "bar 2 -4"},
        {"F5", KeyF5, 0, true, "bar 0 -4"},
        {"F6", KeyF6, 0, true, "bar 0 +4"},
        {"F7 in Step mode", KeyF7, 0, true, "bar 3 -1"},
        {"F8 in Step mode", KeyF8, 0, true, "bar 3 +1"},
        {"F7 in Continuous mode", KeyF7, 0, true, "Step", continuous},
        {"F8 in Continuous mode", KeyF8, C, true, "Step", continuous},
        {"F9", KeyF9, 0, true, "Continuous"},
        {"A", 'A', 0, false, ""},
        {"Esc", KeyEsc, 0, false, ""},
        {"F10", KeyF9 + 1, 0, false, ""},
    };
    for (const Row& r : rows) {
        for (bool blocked : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (blocked ? ", blocked" : ""));
            ManualStation s;
            option3_MouseDown(s.st, 1);
            if (r.setup)
                r.setup(s);
            Effects effects(s);
            if (blocked)
                setJogPanelEnabled(s.st, false);
            const bool consumed = s.tap(r.key, r.modifiers);
            const bool acts = !blocked || !r.blockable;
            EXPECT_EQ(consumed, acts);
            EXPECT_EQ(effects.seen(), acts ? r.effect : "");
        }
    }
}

TEST(KeyMap, SpeedKeysStopAtTheEndsOfTheirBars)
{
    ManualStation s;
    option3_MouseDown(s.st, 1);
    const int n = static_cast<int>(s.st.manual.SpeedTable.size()) - 1;
    struct Case {
        int key, bar, from, to;
    };
    for (const Case c : {Case{KeyF1, BarCutSpeed, n - 1, n}, Case{KeyF2, BarCutSpeed, 2, 1},
                         Case{KeyF5, BarJogSpeed, 1, 1}, Case{KeyF6, BarJogSpeed, n - 2, n},
                         Case{KeyF7, BarJogStep, 0, 0}, Case{KeyF8, BarJogStep, 12, 12}}) {
        setBarValue(s.st, c.bar, c.from);
        s.tap(c.key);
        EXPECT_EQ(s.st.manual.bars[static_cast<size_t>(c.bar)].value, c.to) << c.key;
    }
    // A bar moved by a key writes the setting behind it, as the mouse does.
    s.tap(KeyF2);
    EXPECT_FLOAT_EQ(static_cast<float>(s.st.run.feed.cut), s.st.manual.SpeedTable[1]);
}

TEST(KeyMap, AnArrowKeyDoesNotStartASecondJogInsideTheFirst)
{
    ManualStation s;
    int inner = -1;
    s.after(0.2, [&] { inner = s.tap(KeyLeft) ? 1 : 0; });
    s.press(KeyRight, 0, 0.5);
    EXPECT_EQ(inner, 0); // blocked while the first jog runs: left to the focused control
    EXPECT_EQ(s.ui.jogButtonTrail, (std::vector<std::string>{"3 down", "3 up"}));
}

// The service tests move the machine: they start only while manual control is allowed.
TEST(KeyMap, ServiceTestKeysWaitForManualControl)
{
    ManualStation s;
    Effects effects(s);
    setJogPanelEnabled(s.st, false);
    EXPECT_FALSE(s.tap(KeyF6, C | S | A));
    EXPECT_FALSE(s.tap(KeyF7, C | S | A));
    EXPECT_TRUE(effects.tests().empty());
    // While a test runs no second one starts: the keys do their F6 and F7 rows.
    setJogPanelEnabled(s.st, true);
    PhaseScope running(s.st, Phase::ServiceTest);
    EXPECT_TRUE(s.tap(KeyF6, C | S | A));
    EXPECT_EQ(effects.seen(), "bar 0 +4");
}

TEST(KeyMap, AltXClosesTheStationAndStopsWhatMoves)
{
    ManualStation s;
    s.after(0.3, [&] { s.tap(KeyX, ModAlt); });
    const double z0 = s.position(AxisZ);
    s.press(KeyRight, 0, 5.0);
    EXPECT_EQ(s.ui.closeRequests, 1);
    EXPECT_TRUE(closing(s.st));
    EXPECT_TRUE(operationStop(s.st).requested());
    s.settle();
    EXPECT_NEAR(s.position(AxisZ) - z0, 0.3 * 100 / 60, 0.02);

    // A refused close leaves everything as it was.
    ManualStation refused;
    refused.ui.allowClose = false;
    refused.tap(KeyX, ModAlt);
    EXPECT_FALSE(closing(refused.st));
    EXPECT_FALSE(operationStop(refused.st).requested());
}

