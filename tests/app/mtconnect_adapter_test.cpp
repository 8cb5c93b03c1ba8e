#include "app/mtconnect_adapter.h"
#include "config/settings.h"
#include "files/file_chooser.h"
#include "nc/run_control.h"
#include "servo/controller.h"
#include "servo/motion.h"
#include "station/program_buttons.h"
#include "station/startup.h"
#include "tests/app/app_fixture.h"
#include "tests/support/sim_station.h"
#include "tests/support/temp_dir.h"
#include "core/text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <sstream>

namespace quorlan::test {
namespace {

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

const std::filesystem::path kSample = QUORLAN_NC_SAMPLE_DIR;

// The shop's agent as far as a test needs it: a client that keeps what arrives.
struct Client {
    QTcpSocket socket;
    std::string received;

    explicit Client(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket.waitForConnected(2000));
    }
    void take() { received += socket.readAll().toStdString(); }
    bool gone() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    void say(const std::string& text) { socket.write(text.data(), static_cast<qint64>(text.size())); }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::istringstream in(received);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // Every value sent for a key, in order; a condition's as its level and text.
    std::vector<std::string> values(const std::string& key) const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, '|');)
                f.push_back(field);
            for (size_t i = 1; i + 1 < f.size(); i += 2) {
                if (f[i] != key)
                    continue;
                out.push_back(f[i + 1]);
                // A condition: its level, and its text when it has one.
                if (key.find("fault") != std::string::npos && f.size() >= 7)
                    out.back() += " " + f[6];
                break;
            }
        }
        return out;
    }
    // The values with repeats in a row taken out: the changes as a dashboard sees them.
    std::vector<std::string> changes(const std::string& key) const
    {
        std::vector<std::string> out;
        for (const auto& v : values(key))
            if (out.empty() || out.back() != v)
                out.push_back(v);
        return out;
    }
};

// A client that connects and never reads, with a small receive buffer, so that what the station
// sends piles up on the station's side.
struct LazyClient {
    int fd = socket(AF_INET, SOCK_STREAM, 0);

    explicit LazyClient(quint16 port)
    {
        const int small = 2048;
        EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    }
    ~LazyClient() { close(fd); }
    // Reads at last: true when the station has reset the connection, so that nothing is still
    // queued for this client on the station's side. What had already arrived comes first.
    bool wasReset() const
    {
        char buf[4096];
        for (int i = 0; i < 200; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) != 1)
                continue;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return n < 0 && errno == ECONNRESET;
        }
        return false;
    }
};

// A station on the simulated lathe in simulated time with its feed listening on a free loopback
// port. Window events run at every pass of the run's loops (and while a message box shows, as a
// real one runs them); then the feed samples and the clients take what arrived. The script is the
// operator: at every pass the next step's condition is tried, and when it holds its action runs.
struct FeedRig {
    TempDir dir;
    SimStation sim;
    Station& st = sim.st;
    ScriptedOperator& ui = sim.ui;
    std::filesystem::path program = dir / "PART.NC";
    std::unique_ptr<MtconnectAdapter> feed;
    std::vector<Client*> clients;
    double pumpedAt = -1;

    struct Step {
        std::function<bool()> when;
        std::function<void()> then;
    };
    std::vector<Step> script;
    size_t next = 0;

    explicit FeedRig(const std::string& text, qint64 maxUnsent = MtconnectAdapter::kMaxUnsent)
    {
        for (const char* f : {"CONTROL.DAT", "default.cfg"})
            std::filesystem::copy_file(kSample / f, dir / f);
        std::filesystem::copy_file(kSample / "SHAFT.CFG", dir / "PART.CFG");
        writeText(program, text);
        st.programFolder = dir.path();
        feed = std::make_unique<MtconnectAdapter>(st, maxUnsent);
        std::string why;
        EXPECT_TRUE(feed->listen("", 0, &why)) << why;
        ui.onEvents = [this] {
            // Window events every hundredth of a machine second, as often as a person could see.
            if (sim.clock.peek() - pumpedAt >= 0.01)
                pump();
            if (next < script.size() && script[next].when()) {
                auto then = script[next].then;
                ++next;
                then();
            }
        };
        ui.onMessage = [this](const std::string&) { pump(); };
    }
    void pump()
    {
        pumpedAt = sim.clock.peek();
        QCoreApplication::processEvents();
        feed->sample();
        for (Client* c : clients)
            c->take();
    }
    // Lets events run (in real time) until the condition holds, for at most two seconds.
    bool pumpUntil(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 2000) {
            pump();
            sim.clock.advance(0.02);
        }
        return done();
    }
    void load()
    {
        startStation(st);
        chooseProgram(st, program.string(), "PART.NC");
        ASSERT_TRUE(openChosenProgram(st));
    }
    bool has(const Client& c, const std::string& key, const std::string& value) const
    {
        const auto v = c.values(key);
        return !v.empty() && v.back() == value;
    }
};

const char* kMoves = "G00 X-1 Z-0.5\n"
                     "G01 Z-1.5 F20\n"
                     "G01 Z-2\n"
                     "G01 Z-2.5\n"
                     "G00 X-0.5\n";

TEST(MtconnectFeed, ConnectGetsEveryItemOnceThenOnlyChangesAndTheHeartbeatIsAnswered)
{
    FeedRig rig(kMoves);
    rig.load();
    Client a(rig.feed->port());
    rig.clients = {&a};
    ASSERT_TRUE(rig.pumpUntil([&] { return a.lines().size() >= 6; }));
    // One line of events and samples and one line per condition, all with one UTC stamp.
    const auto first = a.lines();
    ASSERT_EQ(first.size(), 6u);
    const std::string stamp = first[0].substr(0, first[0].find('|'));
    EXPECT_EQ(stamp.size(), 24u);
    EXPECT_EQ(stamp.back(), 'Z');
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp[19], '.');
    for (const auto& line : first)
        EXPECT_EQ(line.substr(0, 25), stamp + "|") << line;
    for (const auto& item : kMtconnectItems)
        EXPECT_EQ(a.values(std::string(item.key)).size(), 1u) << item.key;
    // On the simulated lathe at start-up, the inch machine's X in millimetres.
    EXPECT_EQ(a.values("avail"), std::vector<std::string>{"AVAILABLE"});
    EXPECT_EQ(a.values("estop"), std::vector<std::string>{"ARMED"});
    EXPECT_EQ(a.values("mode"), std::vector<std::string>{"MANUAL"});
    EXPECT_EQ(a.values("execution"), std::vector<std::string>{"READY"});
    EXPECT_EQ(a.values("program"), std::vector<std::string>{"PART.NC"});
    EXPECT_EQ(a.values("parts"), std::vector<std::string>{"0"});
    EXPECT_EQ(a.values("tool"), std::vector<std::string>{"UNAVAILABLE"});
    EXPECT_EQ(a.values("message"), std::vector<std::string>{"UNAVAILABLE"});
    EXPECT_EQ(a.values("Xfault"), std::vector<std::string>{"NORMAL"});
    EXPECT_EQ(a.values("Xact").front(), fixedText(actualPosition(rig.st, AxisX) * 25.4, 4));

    // The spindle's actual speed is known from the second encoder reading on.
    EXPECT_EQ(a.values("Sact"), std::vector<std::string>{"UNAVAILABLE"});
    ASSERT_TRUE(rig.pumpUntil([&] { return a.values("Sact").size() == 2; }));
    EXPECT_EQ(a.values("Sact").back(), "0");

    // Nothing changed: nothing more; the heartbeat answered, also to a second client.
    const size_t before = a.received.size();
    rig.pumpUntil([] { return false; });
    EXPECT_EQ(a.received.size(), before);
    a.say("* PING\n");
    ASSERT_TRUE(rig.pumpUntil([&] { return a.received.size() > before; }));
    EXPECT_EQ(a.received.substr(before), "* PONG 10000\n");

    // A later client gets the same snapshot; the first hears nothing of it.
    Client b(rig.feed->port());
    rig.clients.push_back(&b);
    ASSERT_TRUE(rig.pumpUntil([&] { return b.lines().size() >= 6; }));
    EXPECT_EQ(b.values("execution"), std::vector<std::string>{"READY"});
    EXPECT_EQ(a.received.size(), before + 13);
}

TEST(MtconnectFeed, ARunWithPauseResumeAndHaltShowsItsExecutionStatesAndMode)
{
    FeedRig rig(kMoves);
    rig.load();
    Client a(rig.feed->port());
    rig.clients = {&a};
    ASSERT_TRUE(rig.pumpUntil([&] { return !a.lines().empty(); }));
    rig.script = {
        {[&] { return rig.st.run.lineNumber == 2; }, [&] { programButton_Click(rig.st, 1); }},
        {[&] { return currentPhase(rig.st) == Phase::Paused; },
         [&] {
             rig.pump();
             programButton_Click(rig.st, 3);
         }},
        {[&] { return rig.st.run.lineNumber == 4; }, [&] { programButton_Click(rig.st, 5); }},
    };
    rig.ui.answers = {AnswerOk};
    EXPECT_EQ(runProgram(rig.st, rig.program), RunOutcome::Aborted);
    EXPECT_EQ(rig.next, rig.script.size());
    rig.pumpUntil([] { return false; });
    EXPECT_EQ(a.changes("execution"),
              (std::vector<std::string>{"READY", "ACTIVE", "INTERRUPTED", "ACTIVE", "STOPPED"}));
    EXPECT_EQ(a.changes("mode"), (std::vector<std::string>{"MANUAL", "AUTOMATIC", "MANUAL"}));
    EXPECT_EQ(a.values("parts"), std::vector<std::string>{"0"});
    // The positions moved, at most ten times a machine second.
    EXPECT_GT(a.values("Zact").size(), 3u);

    // A run to the end completes a part; the next Start makes the state ACTIVE again.
    rig.script.clear();
    rig.next = 0;
    rig.ui.answers = {AnswerOk};
    EXPECT_EQ(runProgram(rig.st, rig.program), RunOutcome::Completed);
    rig.pumpUntil([] { return false; });
    EXPECT_EQ(a.changes("execution").back(), "PROGRAM_COMPLETED");
    EXPECT_EQ(a.values("parts").back(), "1");
}

TEST(MtconnectFeed, AProgramPauseIsAProgramStopWithItsReasonAsTheMessage)
{
    FeedRig rig("G00 X-1\nM01\nG00 X-0.5\n");
    rig.load();
    rig.st.settings.pauseMode = true;
    Client a(rig.feed->port());
    rig.clients = {&a};
    ASSERT_TRUE(rig.pumpUntil([&] { return !a.lines().empty(); }));
    rig.script = {
        {[&] { return !rig.st.servo.waitingFor.empty(); },
         [&] {
             EXPECT_TRUE(rig.pumpUntil([&] {
                 return rig.has(a, "execution", "OPTIONAL_STOP") && rig.has(a, "message", "Paused by M01.");
             }));
             programButton_Click(rig.st, 3);
         }},
    };
    rig.ui.answers = {AnswerOk};
    EXPECT_EQ(runProgram(rig.st, rig.program), RunOutcome::Completed);
    EXPECT_EQ(rig.next, rig.script.size());
    rig.pumpUntil([] { return false; });
    EXPECT_EQ(a.changes("message"), (std::vector<std::string>{"UNAVAILABLE", "Paused by M01.", "UNAVAILABLE"}));
}

TEST(MtconnectFeed, APositionErrorIsAFaultWithTheStationsTextUntilTheControllerIsReEnabled)
{
    FeedRig rig(kMoves);
    rig.load();
    Client a(rig.feed->port());
    rig.clients = {&a};
    ASSERT_TRUE(rig.pumpUntil([&] { return !a.lines().empty(); }));
    rig.sim.card.setAxisBlocked(AxisX, true);
    // The error box, then Yes to the re-enable; the box runs window events as a real one does.
    rig.ui.answers = {AnswerOk, AnswerYes};
    std::vector<std::string> duringBox;
    rig.ui.onMessage = [&](const std::string& text) {
        rig.pump();
        if (text == "Re-enable the controller?") {
            rig.pumpUntil([&] { return a.changes("Xfault").size() >= 2; });
            duringBox = a.changes("Xfault");
        }
    };
    rig.sim.card.setAxisBlocked(AxisX, true);
    linearMoveAndWait(rig.st, 20, 20, -2, 0, 0);
    rig.sim.card.setAxisBlocked(AxisX, false);
    rig.pumpUntil([&] { return a.changes("Xfault").size() >= 3; });
    EXPECT_EQ(duringBox, (std::vector<std::string>{"NORMAL", "FAULT Position error on axis #1  (X-axis)"}));
    EXPECT_EQ(a.changes("Xfault"),
              (std::vector<std::string>{"NORMAL", "FAULT Position error on axis #1  (X-axis)", "NORMAL"}));
    EXPECT_EQ(a.changes("Zfault"), std::vector<std::string>{"NORMAL"});
}

TEST(MtconnectFeed, AClientThatNeverReadsIsDroppedAndTheRunGoesOn)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += i % 2 ? "G01 X-0.2 Z-2 F40\n" : "G01 X-1 Z-0.2 F40\n";
    FeedRig rig(text, 4096);
    rig.load();
    LazyClient lazy(rig.feed->port());
    Client a(rig.feed->port());
    rig.clients = {&a};
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.feed->clientCount() == 2 && !a.lines().empty(); }));
    rig.ui.answers = {AnswerOk};
    EXPECT_EQ(runProgram(rig.st, rig.program), RunOutcome::Completed);
    rig.pumpUntil([&] { return rig.has(a, "execution", "PROGRAM_COMPLETED"); });
    EXPECT_GT(a.received.size(), 60000u) << "too little sent to fill the lazy client's buffers";
    EXPECT_EQ(rig.feed->clientCount(), 1);
    EXPECT_TRUE(lazy.wasReset());
    // The reading client heard the whole run.
    EXPECT_EQ(a.changes("execution"), (std::vector<std::string>{"READY", "ACTIVE", "PROGRAM_COMPLETED"}));
    EXPECT_EQ(a.values("parts").back(), "1");
}

TEST(MtconnectFeed, MoreClientsThanAllowedAreRefusedAndGarbageChangesNothing)
{
    FeedRig rig(kMoves);
    rig.load();
    std::vector<std::unique_ptr<Client>> many;
    for (int i = 0; i < MtconnectAdapter::kMaxClients + 2; ++i) {
        many.push_back(std::make_unique<Client>(rig.feed->port()));
        rig.clients.push_back(many.back().get());
    }
    ASSERT_TRUE(rig.pumpUntil([&] {
        int gone = 0;
        for (auto& c : many)
            gone += c->gone();
        return gone == 2;
    }));
    EXPECT_EQ(rig.feed->clientCount(), MtconnectAdapter::kMaxClients);
    for (int i = 0; i < MtconnectAdapter::kMaxClients; ++i)
        EXPECT_FALSE(many[static_cast<size_t>(i)]->gone()) << i;

    // Commands, a long line without an end, bytes that are no text: no answer, nothing changes.
    Client& a = *many.front();
    ASSERT_TRUE(rig.pumpUntil([&] { return a.values("Sact").size() == 2; }));
    const size_t before = a.received.size();
    const Settings settings = rig.st.settings;
    a.say("|execution|ACTIVE\n* PING extra\n* STOP\nX=5\n");
    a.say(std::string(5000, 'x'));
    a.say(std::string("\0\xff\xfe\n", 4));
    rig.pumpUntil([] { return false; });
    EXPECT_EQ(a.received.size(), before);
    EXPECT_FALSE(rig.st.run.running);
    EXPECT_EQ(rig.st.settings.programName, settings.programName);
    EXPECT_EQ(executionOf(rig.st), Execution::Ready);
    // And the heartbeat still works after it.
    a.say("\n* PING\n");
    ASSERT_TRUE(rig.pumpUntil([&] { return a.received.size() > before; }));
    EXPECT_EQ(a.received.substr(before), "* PONG 10000\n");
}

} // namespace
} // namespace quorlan::test
