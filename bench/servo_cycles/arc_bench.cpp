// Arc stepping through the card-access library to quorlan-cardsim, in real time: the register
// traffic of one step as a share of the 3.4 ms tick, and the ticks missed over a full circle;
// then the same arcs with the shop-monitoring feed on and its clients connected, as the station
// runs them when a shop's agent listens.
//
//   bench_arc [quorlan-cardsim]     (default: the daemon beside this program)

#include "app/mtconnect_adapter.h"
#include "config/axis.h"
#include "cardlib/exports.h"
#include "bench/support/private_card.h"
#include "core/clock.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "servo/arc.h"
#include "servo/controller.h"
#include "servo/registers.h"
#include "sim/sim_library.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorlan;
using Steady = std::chrono::steady_clock;

// The virtual card's counter-1 output changes every 125 periods of counter 0 (50 crystal
// periods at 1.8432 MHz).
constexpr double kTickPeriod = 125 * 50 / 1.8432e6;

double secondsSince(Steady::time_point t0)
{
    return std::chrono::duration<double>(Steady::now() - t0).count();
}

// The library's exports as the station binds them.
class ExportCard final : public CardLibrary {
public:
    int setupPALLIX() override { return ::setupPALLIX(); }
    int closePALLIX() override { return ::closePALLIX(); }
    std::string geterrstr() override
    {
        char text[256] = {};
        ::geterrstr(text);
        return text;
    }
    int inportpci(int reg) override { return ::inportpci(reg); }
    void outportpci(int reg, int value) override { ::outportpci(reg, value); }
    int inportisa(int port) override { return ::inportisa(port); }
    void outportisa(int port, int value) override { ::outportisa(port, value); }
};

// Times every access and splits the arc's traffic into the tick polling (read-back command to
// register 11, read of register 9) and the step between two waits for a tick.
class StepTimer final : public CardLibrary {
public:
    explicit StepTimer(CardLibrary& inner) : inner_(inner) {}

    bool recording = false;
    std::vector<double> stepSeconds; // register traffic of each step
    long stepAccesses = 0;           // register accesses of all steps
    std::vector<double> edgeTimes;   // when each wait saw the timer output change
    int lateSteps = 0;               // waits whose first poll already found the change

    int setupPALLIX() override { return inner_.setupPALLIX(); }
    int closePALLIX() override { return inner_.closePALLIX(); }
    std::string geterrstr() override { return inner_.geterrstr(); }
    int inportpci(int reg) override
    {
        const auto t0 = Steady::now();
        const int v = inner_.inportpci(reg);
        if (recording && reg == kTimerCounter1) {
            const int bit = (v >> 7) & 1;
            // The first wait may find the output already changed: the arc starts from state 0.
            if (polls_ == 1 && bit != tickState_ && !edgeTimes.empty())
                ++lateSteps;
            if (bit != tickState_) {
                edgeTimes.push_back(secondsSince(origin_));
                tickState_ = bit;
                polls_ = 0;
                inStep_ = true;
                step_ = 0;
            }
        } else if (recording && inStep_) {
            step_ += secondsSince(t0);
            ++stepAccesses;
        }
        return v;
    }
    void outportpci(int reg, int value) override
    {
        const auto t0 = Steady::now();
        inner_.outportpci(reg, value);
        if (!recording)
            return;
        if (reg == kTimerControl && value == 0xE4) {
            if (inStep_) {
                stepSeconds.push_back(step_);
                inStep_ = false;
            }
            ++polls_;
        } else if (inStep_) {
            step_ += secondsSince(t0);
            ++stepAccesses;
        }
    }
    int inportisa(int port) override { return inner_.inportisa(port); }
    void outportisa(int port, int value) override { inner_.outportisa(port, value); }

    void start()
    {
        recording = true;
        stepSeconds.clear();
        stepAccesses = 0;
        edgeTimes.clear();
        lateSteps = 0;
        polls_ = 0;
        tickState_ = 0; // the arc starts from output state 0
        inStep_ = false;
        origin_ = Steady::now();
    }
    void stop()
    {
        if (inStep_)
            stepSeconds.push_back(step_);
        inStep_ = false;
        recording = false;
    }

private:
    CardLibrary& inner_;
    Steady::time_point origin_;
    int polls_ = 0;
    int tickState_ = 0;
    bool inStep_ = false;
    double step_ = 0;
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void report(const char* what, const StepTimer& timer)
{
    const auto& s = timer.stepSeconds;
    double sum = 0;
    for (double x : s)
        sum += x;
    const double mean = sum / static_cast<double>(s.size());
    const auto& e = timer.edgeTimes;
    // Each step should follow the one before by one tick; a longer gap skipped ticks.
    long spanned = 0, missed = 0;
    for (size_t i = 1; i < e.size(); ++i) {
        const long ticks = std::max(1L, std::lround((e[i] - e[i - 1]) / kTickPeriod));
        spanned += ticks;
        missed += ticks - 1;
    }
    std::printf("%s: %zu steps, %.1f register accesses a step\n", what, s.size(),
                static_cast<double>(timer.stepAccesses) / static_cast<double>(s.size()));
    const double median = percentile(s, 0.5), p99 = percentile(s, 0.99), max = percentile(s, 1.0);
    std::printf("  register traffic of a step, share of the tick: median %6.1f us (%5.1f%%), mean "
                "%6.1f us (%5.1f%%), p99 %6.1f us (%5.1f%%), max %6.1f us (%5.1f%%)\n",
                median * 1e6, 100 * median / kArcTick, mean * 1e6, 100 * mean / kArcTick, p99 * 1e6,
                100 * p99 / kArcTick, max * 1e6, 100 * max / kArcTick);
    std::printf("  ticks missed: %ld (of %ld); steps that found their tick already past: %d\n",
                missed, spanned, timer.lateSteps);
}

// A quarter circle of radius 1 in, then a full circle of radius 0.5 in, at 1 in/s and 10 in/s^2,
// in the ZX plane from where the axes stand after power-up.
void run(Station& st, StepTimer& card, const ScriptedOperator& ui, const char* where)
{
    std::printf("%s\n", where);
    setAxisScale(st, AxisX, 40640);
    setAxisScale(st, AxisY, 0);
    setAxisScale(st, AxisZ, 40640);
    setAxisScale(st, AxisSpindle, 4000);
    for (int a : {AxisX, AxisZ})
        st.axes[static_cast<size_t>(a)].gains = "125,15,600,15";
    st.axes[AxisSpindle].gains = "10,0,30,0";
    setAxisLetters(st, 1);
    initializeController(st);

    card.start();
    arcMove(st, 10, 1, AxisZ, AxisX, 0, 0, 0, -1, 1, -1, -1);
    card.stop();
    report("  quarter circle, radius 1 in", card);
    card.start();
    arcMove(st, 10, 1, AxisZ, AxisX, 1, -1, 1, -0.5, 1, -1, 1);
    card.stop();
    report("  full circle, radius 0.5 in", card);
    for (const auto& m : ui.messages)
        std::printf("  the operator was told: %s\n", m.text.c_str());
}

// The operator of the station's window lets the event loop run where a wait lets events in: the
// feed's timer and sockets are served between the arc's ticks, as in the station.
class EventLoopOperator final : public ScriptedOperator {
public:
    void processEvents() override
    {
        ScriptedOperator::processEvents();
        QCoreApplication::processEvents();
    }
};

// A shop's agent on the feed's port, in a thread of its own: it reads everything, and with
// `pings` asks the heartbeat ten times a second and sends a line of garbage now and then.
class FeedClient {
public:
    FeedClient(quint16 port, bool pings) : thread_([this, port, pings] { talk(port, pings); }) {}
    ~FeedClient()
    {
        done_ = true;
        thread_.join();
    }
    FeedClient(const FeedClient&) = delete;
    FeedClient& operator=(const FeedClient&) = delete;

    long lines() const { return lines_; }
    bool connected() const { return connected_; }

private:
    void talk(quint16 port, bool pings)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            if (fd >= 0)
                close(fd);
            return;
        }
        connected_ = true;
        timeval wait{0, 20000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        auto lastPing = Steady::now();
        int sent = 0;
        char buf[4096];
        while (!done_) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            for (ssize_t i = 0; i < n; ++i)
                lines_ += buf[i] == '\n';
            if (n == 0)
                break;
            if (pings && secondsSince(lastPing) > 0.1) {
                lastPing = Steady::now();
                const char* line = ++sent % 10 ? "* PING\n" : "Xact|1e99|mode|AUTOMATIC\n";
                (void)!send(fd, line, std::strlen(line), MSG_NOSIGNAL);
            }
        }
        close(fd);
    }

    std::atomic<bool> done_{false};
    std::atomic<bool> connected_{false};
    std::atomic<long> lines_{0};
    std::thread thread_;
};

// What this machine does to two threads that never sleep, as the station and the virtual card
// are during an arc: the pauses long enough to cost a tick (over 3 ms) within `seconds`.
void machineFloor(double seconds)
{
    struct Pauses {
        int overTick = 0;
        double longest = 0;
    };
    Pauses found[2];
    auto spin = [seconds](Pauses& p) {
        const auto t0 = Steady::now();
        auto last = t0;
        for (auto now = t0; std::chrono::duration<double>(now - t0).count() < seconds; now = Steady::now()) {
            const double gap = std::chrono::duration<double>(now - last).count();
            p.longest = std::max(p.longest, gap);
            if (gap > 0.003)
                ++p.overTick;
            last = now;
        }
    };
    std::thread other(spin, std::ref(found[1]));
    spin(found[0]);
    other.join();
    std::printf("this machine, two threads that never sleep for %.0f s (the floor): %d pauses over 3 ms, "
                "longest %.1f ms\n",
                seconds, found[0].overTick + found[1].overTick, 1e3 * std::max(found[0].longest, found[1].longest));
}

} // namespace

// The arcs through the library to a daemon of their own; with `clients`, the shop-monitoring feed
// listens and that many agents read it (the first two also ask the heartbeat and send garbage).
// False when the virtual card cannot be opened.
bool runOnDaemon(const std::string& daemon, int clients)
{
    bench::PrivateCard cardsim(daemon, "arc-bench");
    MonotonicClock clock;
    EventLoopOperator ui;
    ExportCard exports;
    StepTimer card(exports);
    Station st(clock, ui, card, cardsim.folder());
    if (!cardsim.running() || card.setupPALLIX() != 0) {
        std::fprintf(stderr, "bench_arc: cannot open the virtual card of %s: %s\n", daemon.c_str(),
                     card.geterrstr().c_str());
        return false;
    }
    if (clients == 0) {
        run(st, card, ui, "through the library to quorlan-cardsim:");
    } else {
        MtconnectAdapter feed(st);
        std::string why;
        if (!feed.listen("", 0, &why)) {
            std::fprintf(stderr, "bench_arc: the feed cannot listen: %s\n", why.c_str());
            card.closePALLIX();
            return false;
        }
        std::vector<std::unique_ptr<FeedClient>> agents;
        for (int i = 0; i < clients; ++i)
            agents.push_back(std::make_unique<FeedClient>(feed.port(), i < 2));
        // Until every agent is served its snapshot.
        for (auto t0 = Steady::now(); feed.clientCount() < clients && secondsSince(t0) < 2;)
            QCoreApplication::processEvents();
        std::printf("with the shop-monitoring feed, %d of %d agents connected:\n", feed.clientCount(), clients);
        run(st, card, ui, "through the library to quorlan-cardsim, the feed sampling:");
        long lines = 0;
        for (const auto& a : agents)
            lines += a->lines();
        std::printf("  the agents read %ld lines; %d still connected\n", lines, feed.clientCount());
    }
    card.closePALLIX();
    return true;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string daemon = argc > 1 ? argv[1] : cardsim::cardsimBesideProgram(argv[0]);
    int result = 0;
    if (!runOnDaemon(daemon, 0) || !runOnDaemon(daemon, 3))
        result = 1;

    // The same arcs on the simulated card in this process: the step's own cost without transport.
    MonotonicClock clock;
    sim::SimCard simCard(clock);
    sim::SimCardLibrary library(simCard);
    StepTimer card(library);
    ScriptedOperator ui;
    Station st(clock, ui, card, ".");
    card.setupPALLIX();
    run(st, card, ui, "in process, no library:");
    machineFloor(5);
    std::printf("goal: under 15%% of the 3.4 ms tick through the library, no tick missed\n");
    return result;
}
