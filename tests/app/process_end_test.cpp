// A station ended from outside in the middle of a feed, on the virtual card's daemon: by SIGTERM,
// SIGINT or SIGHUP, or by exit() as Qt ends the process when the display is lost. Once it has
// gone, the card has every output off, X and Z stand still and the card is free.
//
// The station runs in a child process as the program's main() runs it (the windows offscreen,
// the library's exports linked in and pointed at the test's own daemon), and starts the program
// with its Start button.

#include "app/main_window.h"
#include "app/process_end.h"
#include "app/qt_operator.h"
#include "cardlib/test_hooks.h"
#include "core/station.h"
#include "files/file_chooser.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/spindle.h"
#include "station/program_buttons.h"
#include "tests/cardlib/linked_exports.h"
#include "tests/cardlib/support.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim_station.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace quorlan::test {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
const fs::path kSample = QUORLAN_NC_SAMPLE_DIR;

// How the station is ended: a signal, or 0 for exit(1) from inside its event loop.
struct Ending {
    const char* what;
    int signal;
};

// The station's process: never returns.
[[noreturn]] void runStation(const kit::Places& places, const fs::path& folder, bool exitMidFeed)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "quorlan";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    cardlib::setPlacesForTests(places);
    MonotonicClock clock;
    QtOperator ui;
    cardtest::LinkedExports card;
    Station st(clock, ui, card, folder);
    startStationWatched(st);
    MainWindow window(st);
    ui.setMainWindow(&window);
    window.load();
    window.show();
    chooseProgram(st, (folder / "PART.NC").string(), "PART.NC");
    if (!openChosenProgram(st))
        _exit(3);
    QTimer watch;
    if (exitMidFeed) {
        // What Qt does when the display goes away.
        QObject::connect(&watch, &QTimer::timeout, [&st] {
            if (st.run.running && commandedPosition(st, AxisZ) - st.pos.originOffset[AxisZ] < -0.1)
                std::exit(1);
        });
        watch.start(20);
    }
    QTimer::singleShot(0, [&st] { programButton_Click(st, 3); });
    const int code = app.exec(); // a signal's code once its close has run the shutdown
    _exit(code != 0 ? code : 4); // 4: the run ended by itself
}

QJsonObject status(const cardtest::Daemon& daemon)
{
    std::string out;
    if (daemon.run("status --json", out) != 0)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

double axis(const QJsonObject& s, int i) { return s["axes"].toArray()[i].toDouble(); }

TEST(ProcessEnd, AStationEndedMidFeedLeavesTheCardSwitchedOffStillAndFree)
{
    const Ending endings[] = {
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"exit() of a lost display", 0}};
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        cardtest::TempDir dir;
        const kit::Places places = cardtest::placesIn(dir.path());
        cardtest::Daemon daemon{CARDSIM_BINARY, places.socketFolder};
        ASSERT_TRUE(daemon.running());
        const fs::path folder = fs::path(dir.path()) / "program";
        fs::create_directories(folder);
        for (const char* f : {"CONTROL.DAT", "default.cfg"})
            fs::copy_file(kSample / f, folder / f);
        fs::copy_file(kSample / "SHAFT.CFG", folder / "PART.CFG");
        setKey(folder / "PART.CFG", "Home Before Run", "N");
        writeText(folder / "PART.NC", "M03 S800\nM08\nG01 Z-3 F20\nG01 Z0\n");

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            runStation(places, folder, e.signal == 0);

        // Wait for the feed: spindle and coolant on, Z on its way from where it stood.
        const double startZ = axis(status(daemon), 2);
        bool feeding = false;
        for (auto end = Steady::now() + std::chrono::seconds(60); !feeding && Steady::now() < end;) {
            const QJsonObject s = status(daemon);
            feeding = (s["control"].toInt() & 0x28) == 0x28 && axis(s, 2) < startZ - 0.05;
            if (waitpid(child, nullptr, WNOHANG) == child)
                FAIL() << "the station ended before the feed";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(feeding) << "the feed never came";
        if (e.signal)
            kill(child, e.signal);

        int wstatus = 0;
        pid_t ended = 0;
        for (auto end = Steady::now() + std::chrono::seconds(20); ended == 0 && Steady::now() < end;) {
            ended = waitpid(child, &wstatus, WNOHANG);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (ended != child) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            FAIL() << "the station did not end";
        }
        EXPECT_TRUE(WIFEXITED(wstatus)) << "killed by signal " << WTERMSIG(wstatus);
        EXPECT_EQ(WEXITSTATUS(wstatus), e.signal ? 128 + e.signal : 1);

        const QJsonObject first = status(daemon);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const QJsonObject later = status(daemon);
        EXPECT_EQ(later["control"].toInt(), 0) << "every output off, brake on";
        EXPECT_FALSE(later["held"].toBool()) << "the card is free";
        EXPECT_NEAR(axis(later, 0), axis(first, 0), 1e-4) << "X stands";
        EXPECT_NEAR(axis(later, 2), axis(first, 2), 1e-4) << "Z stands";
        EXPECT_GT(axis(later, 2), startZ - 2.5) << "Z was stopped, not left to finish its feed of 3";
    }
}

} // namespace

// A signal read while an operation waits (the spindle's run-up, from one of its display passes):
// the operation is stopped and returns through its own end, and only then does the shutdown run,
// once, and the event loop get left with 128 + the signal. With nothing running, both at once.
TEST(ProcessEnd, ASignalLetsTheOperationReturnThenShutsDownOnce)
{
    SimStation s;
    s.powerUp();
    std::vector<int> left;
    bool returned = false;
    int closesAtLeave = -1;
    double signalledAt = -1;
    s.ui.onDisplay = [&] {
        if (signalledAt >= 0 || !(s.st.servo.controlImage & kOutSpindle))
            return;
        signalledAt = s.clock.peek();
        closeOnSignal(s.st, SIGTERM, [&](int code) {
            left.push_back(code);
            closesAtLeave = s.trace.closes;
            EXPECT_TRUE(returned) << "left before the operation returned";
        });
        EXPECT_TRUE(left.empty());
        EXPECT_EQ(s.trace.closes, 0) << "shut down under the running operation";
    };
    {
        OperationScope op(s.st, Operation::Spindle);
        double rpm = 800;
        setSpindleRpm(s.st, rpm, false);
        returned = true;
    }
    ASSERT_GE(signalledAt, 0) << "no display pass in the run-up";
    EXPECT_LT(s.clock.peek() - signalledAt, 0.5) << "the run-up was waited out";
    EXPECT_EQ(left, std::vector<int>{128 + SIGTERM});
    EXPECT_EQ(closesAtLeave, 1);
    EXPECT_EQ(s.trace.closes, 1);
    EXPECT_FALSE(s.st.servo.cardOpen);
    EXPECT_EQ(s.st.servo.controlImage & (kOutSpindle | kOutLockSolenoid), 0);

    SimStation idle;
    idle.powerUp();
    closeOnSignal(idle.st, SIGHUP, [&](int code) { left.push_back(code); });
    EXPECT_EQ(left.back(), 128 + SIGHUP);
    EXPECT_EQ(idle.trace.closes, 1);
    EXPECT_EQ(currentPhase(idle.st), Phase::Closing);
}

} // namespace quorlan::test
