// The station as an operator meets it: the real quorlan executable and quorlan-cardsim, started
// in a scratch program folder on a virtual display of this benchmark's own. Prints
//   - the processor share of the idle station and daemon over 10 s,
//   - the time from exec to the main window on the screen, in demo mode and on the virtual card,
//     with the initialisation's own waits (the relays' and the chips') shown apart,
//   - the station's peak resident memory.
//
//   bench_station [program folder]     (default: the folder of this program)
//
// The station is not told it is measured: the benchmark watches the display for its windows
// (an X client that sees every top-level window mapped) and reads /proc for the rest.
//
// Everything runs in a mount and network namespace of the benchmark's own with an empty /tmp,
// so the daemon at the standard place (the only place the station looks) and the display are
// this benchmark's alone, and a daemon or display someone else runs is never touched. Needs
// Xvfb, and either root or unprivileged user namespaces.

#include "config/settings.h"
#include "core/clock.h"
#include "core/scripted_operator.h"
#include "core/station.h"
#include "cardlib/kit/kit.h"
#include "sim/cardsim/cardsim_process.h"
#include "sim/sim_card.h"
#include "sim/sim_library.h"
#include "station/startup.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quorlan;
using Steady = std::chrono::steady_clock;

constexpr int kStarts = 5;          // start-ups timed in each mode
constexpr double kIdleSeconds = 10; // the idle measurement
constexpr double kSettleSeconds = 2; // after the window shows, before the idle measurement

// Goals.
constexpr double kIdleGoal = 2.0;      // percent of one processor, station and daemon together
constexpr double kStartGoal = 0.25;    // seconds, beyond the initialisation's own waits
constexpr double kMemoryGoalMb = 40;

double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

bool writeText(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// A mount and network namespace with an empty /tmp: the daemon's standard folder and the
// display's sockets are then ours alone. Must run before any thread is started.
bool enterPrivateTmp(std::string& why)
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    constexpr int kPrivate = CLONE_NEWNS | CLONE_NEWNET;
    if (unshare(kPrivate) != 0) {
        // Not privileged: a user namespace of our own in which we keep our own user id, so the
        // daemon's folder keeps its name.
        if (unshare(CLONE_NEWUSER | kPrivate) != 0) {
            why = std::string("cannot make a private /tmp (needs root or user namespaces): ") +
                  std::strerror(errno);
            return false;
        }
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
            why = "cannot map the user in a private namespace";
            return false;
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        why = std::string("cannot mount a private /tmp: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// ---- processes --------------------------------------------------------------------------------

// Starts `argv` with `env`, its output to `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
            int keepFd = -1)
{
    std::vector<char*> args, vars;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        vars.push_back(const_cast<char*>(e.c_str()));
    vars.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        if (keepFd >= 0)
            fcntl(keepFd, F_SETFD, 0);
        execve(args[0], args.data(), vars.data());
        _exit(127);
    }
    return pid;
}

// Ends a child: SIGTERM, then SIGKILL when it does not go within `bound`.
void end(pid_t pid, double bound = 5)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto t0 = Steady::now();
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (since(t0) > bound) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool alive(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

// Processor time of a process and all its threads, in seconds: the scheduler's own count where
// the system keeps one (nanoseconds), otherwise the tick-sampled user and system times.
double processorSeconds(pid_t pid)
{
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    double sum = 0;
    bool precise = true;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (!(in >> ns)) {
            precise = false;
            break;
        }
        sum += static_cast<double>(ns) * 1e-9;
    }
    if (precise && !ec)
        return sum;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status in kB (VmHWM: peak resident memory), or -1.
double statusKb(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1));
    return -1;
}

// ---- the display --------------------------------------------------------------------------------

int ignoreXErrors(Display*, XErrorEvent*) { return 0; } // a window may be gone before we look

class VirtualDisplay {
public:
    // Starts Xvfb on a free display and connects to it.
    bool start(const fs::path& log, std::string& why)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            why = "pipe";
            return false;
        }
        pid_ = spawn({xvfb(), "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                      "-nolisten", "tcp", "-noreset"},
                     {}, log, fds[1]);
        close(fds[1]);
        char text[16] = {};
        pollfd p{fds[0], POLLIN, 0};
        ssize_t n = poll(&p, 1, 20000) == 1 ? read(fds[0], text, sizeof text - 1) : -1;
        close(fds[0]);
        if (n <= 0) {
            why = "Xvfb did not start (see " + log.string() + ")";
            return false;
        }
        name_ = ":" + std::to_string(std::atoi(text));
        XSetErrorHandler(ignoreXErrors);
        display_ = XOpenDisplay(name_.c_str());
        if (!display_) {
            why = "cannot connect to Xvfb at " + name_;
            return false;
        }
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, True);
        return true;
    }
    ~VirtualDisplay()
    {
        if (display_)
            XCloseDisplay(display_);
        end(pid_);
    }

    static std::string xvfb()
    {
        for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
            if (access(p, X_OK) == 0)
                return p;
        return "Xvfb";
    }
    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }

    struct Mapped {
        std::string title;
        bool normal = false; // a plain top-level window (the main window); dialogs are not
    };

    // The next top-level window mapped, within `timeout` seconds, while `owner` lives.
    std::optional<Mapped> nextMapped(pid_t owner, double timeout)
    {
        const auto t0 = Steady::now();
        while (since(t0) < timeout) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == MapNotify && !e.xmap.override_redirect)
                    return describe(e.xmap.window);
            }
            if (!alive(owner))
                return std::nullopt;
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            poll(&p, 1, 20);
        }
        return std::nullopt;
    }
    // Forgets events that came before a new start.
    void drain()
    {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
        }
    }

private:
    Mapped describe(Window w)
    {
        Mapped out;
        Atom type;
        int format;
        unsigned long count, left;
        unsigned char* data = nullptr;
        const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
        if (XGetWindowProperty(display_, w, netName, 0, 256, False, AnyPropertyType, &type, &format, &count,
                               &left, &data) == Success && data) {
            out.title.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
            data = nullptr;
        }
        if (out.title.empty() && XGetWindowProperty(display_, w, XA_WM_NAME, 0, 256, False, AnyPropertyType,
                                                    &type, &format, &count, &left, &data) == Success &&
            data) {
            out.title.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
            data = nullptr;
        }
        const Atom windowType = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
        const Atom normal = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        if (XGetWindowProperty(display_, w, windowType, 0, 16, False, XA_ATOM, &type, &format, &count, &left,
                               &data) == Success && data) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            out.normal = count > 0 && atoms[0] == normal;
            XFree(data);
        }
        return out;
    }

    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// ---- the program folder ---------------------------------------------------------------------------

// The machine file's line for `key` set to `value`.
bool setMachineLine(Station& st, const std::string& key, const std::string& value)
{
    auto lines = readLines(machineFilePath(st));
    if (!lines)
        return false;
    for (auto& line : *lines)
        if (line.rfind(key + "=", 0) == 0)
            line = key + "=" + value;
    return writeLinesSafely(st, machineFilePath(st), *lines);
}

// The station's waits from exec to its main window that belong to the machine: the start-up
// as the station runs it, on the simulated lathe in simulated time, where nothing but those
// waits (and the chips' own busy times) takes time.
double machineWaits(const fs::path& folder)
{
    SimClock clock;
    ScriptedOperator ui;
    sim::SimCard card(clock);
    sim::SimCardLibrary library(card, &clock);
    Station st(clock, ui, library, folder);
    const double t0 = clock.peek();
    startStation(st);
    return clock.peek() - t0;
}

struct Start {
    bool ok = false;
    double splash = -1; // exec to the splash window mapped
    double main = -1;   // exec to the main window mapped
    std::string failure;
};

std::vector<std::string> stationEnvironment(const std::string& display)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            v.rfind("WAYLAND_DISPLAY=", 0) != 0)
            env.push_back(v);
    }
    env.push_back("DISPLAY=" + display);
    return env;
}

// Starts the station and waits for its main window. `pid` is the running station.
Start launchStation(VirtualDisplay& x, const fs::path& program, const fs::path& log, pid_t& pid)
{
    Start s;
    x.drain();
    const auto t0 = Steady::now();
    pid = spawn({(program / "quorlan").string()}, stationEnvironment(x.name()), log);
    for (;;) {
        auto w = x.nextMapped(pid, 30);
        if (!w) {
            s.failure = alive(pid) ? "no main window within 30 s" : "the station ended (see " + log.string() + ")";
            return s;
        }
        const double t = since(t0);
        if (w->normal) {
            s.main = t;
            s.ok = true;
            return s;
        }
        if (w->title == "Quorlan Interface" && s.splash < 0) {
            s.splash = t;
            continue;
        }
        s.failure = "the station showed \"" + w->title + "\" (see " + log.string() + ")";
        return s;
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct Timing {
    double main = -1, splash = -1, fastest = -1, slowest = -1, waits = 0;
    bool ok = false;
};

Timing timeStarts(VirtualDisplay& x, const fs::path& program, const fs::path& log, const char* mode)
{
    Timing t;
    std::vector<double> mains, splashes;
    for (int i = 0; i < kStarts; ++i) {
        pid_t pid = -1;
        const Start s = launchStation(x, program, log, pid);
        end(pid);
        if (!s.ok) {
            std::printf("%s: start %d failed: %s\n", mode, i + 1, s.failure.c_str());
            return t;
        }
        mains.push_back(s.main);
        if (s.splash >= 0)
            splashes.push_back(s.splash);
    }
    t.ok = true;
    t.main = median(mains);
    t.splash = median(splashes);
    t.fastest = *std::min_element(mains.begin(), mains.end());
    t.slowest = *std::max_element(mains.begin(), mains.end());
    t.waits = machineWaits(program);
    std::printf("%s, %d starts: exec to main window median %.3f s (fastest %.3f, slowest %.3f)\n", mode,
                kStarts, t.main, t.fastest, t.slowest);
    if (t.splash >= 0)
        std::printf("  exec to splash window %.3f s, splash to main window %.3f s\n", t.splash, t.main - t.splash);
    std::printf("  of which the initialisation's own waits (relays, chip resets): %.3f s; the rest: %.3f s\n",
                t.waits, t.main - t.waits);
    return t;
}

struct Idle {
    double station = -1, daemon = -1, display = -1;
    double stationPeakMb = -1, daemonPeakMb = -1;
};

Idle measureIdle(VirtualDisplay& x, const fs::path& program, const fs::path& log, pid_t daemon)
{
    Idle r;
    pid_t pid = -1;
    const Start s = launchStation(x, program, log, pid);
    if (!s.ok) {
        std::printf("idle: the station did not start: %s\n", s.failure.c_str());
        end(pid);
        return r;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    const double st0 = processorSeconds(pid), d0 = daemon > 0 ? processorSeconds(daemon) : 0,
                 x0 = processorSeconds(x.pid());
    const auto t0 = Steady::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
    const double span = since(t0);
    r.station = 100 * (processorSeconds(pid) - st0) / span;
    if (daemon > 0)
        r.daemon = 100 * (processorSeconds(daemon) - d0) / span;
    r.display = 100 * (processorSeconds(x.pid()) - x0) / span;
    r.stationPeakMb = statusKb(pid, "VmHWM") / 1024;
    if (daemon > 0)
        r.daemonPeakMb = statusKb(daemon, "VmHWM") / 1024;
    end(pid);
    return r;
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

} // namespace

int main(int argc, char** argv)
{
    const fs::path source = argc > 1 ? fs::path(argv[1]) : fs::absolute(argv[0]).parent_path();
    if (!fs::exists(source / "quorlan") || !fs::exists(source / "quorlan-cardsim")) {
        std::fprintf(stderr, "bench_station: no quorlan and quorlan-cardsim in %s\n", source.c_str());
        return 1;
    }
    std::string why;
    if (!enterPrivateTmp(why)) {
        std::fprintf(stderr, "bench_station: %s\n", why.c_str());
        return 1;
    }

    // The scratch program folder: the program folder's files, fresh factory settings.
    const fs::path scratch = "/tmp/station-bench";
    const fs::path program = scratch / "program";
    fs::create_directories(program);
    for (const auto& f : fs::directory_iterator(source))
        if (f.is_regular_file() && f.path().filename().string().rfind("bench_", 0) != 0)
            fs::copy_file(f.path(), program / f.path().filename(), fs::copy_options::overwrite_existing);
    {
        SimClock clock;
        ScriptedOperator ui;
        sim::SimCard card(clock);
        sim::SimCardLibrary library(card, &clock);
        Station st(clock, ui, library, program);
        if (!writeDefaultMachineFile(st) || !writeDefaultDefaultsFile(st, "0")) {
            std::fprintf(stderr, "bench_station: cannot write the settings in %s\n", program.c_str());
            return 1;
        }
    }

    VirtualDisplay x;
    if (!x.start(scratch / "xvfb.log", why)) {
        std::fprintf(stderr, "bench_station: %s\n", why.c_str());
        return 1;
    }
    std::printf("program folder %s, copied to a scratch folder; display %s (Xvfb), factory settings\n",
                source.c_str(), x.name().c_str());
    // Other work on the machine stretches every wall-clock figure below: say how busy it was.
    std::ifstream loadavg("/proc/loadavg");
    double load = 0;
    loadavg >> load;
    std::printf("this machine: %u processors, load average %.2f at the start\n", std::thread::hardware_concurrency(),
                load);
    const fs::path log = scratch / "station.log";

    // Demo mode: no card at all.
    SimClock clock;
    ScriptedOperator ui;
    sim::SimCard card(clock);
    sim::SimCardLibrary library(card, &clock);
    Station settings(clock, ui, library, program);
    setMachineLine(settings, "NO SERVO CARD", "Y");
    const Timing demo = timeStarts(x, program, log, "demo mode");
    const Idle demoIdle = measureIdle(x, program, log, -1);

    // The virtual card: the daemon at the standard place of this private /tmp.
    setMachineLine(settings, "NO SERVO CARD", "N");
    cardsim::CardsimProcess daemon((program / "quorlan-cardsim").string(), kit::Places::defaultSocketFolder());
    if (!daemon.running()) {
        std::fprintf(stderr, "bench_station: quorlan-cardsim did not start\n");
        return 1;
    }
    const Timing onCard = timeStarts(x, program, log, "virtual card");
    const Idle idle = measureIdle(x, program, log, daemon.pid());
    // The daemon alone, with nobody holding the card.
    const double d0 = processorSeconds(daemon.pid());
    const auto t0 = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double daemonAlone = 100 * (processorSeconds(daemon.pid()) - d0) / since(t0);
    daemon.stop();

    std::printf("idle for %.0f s, share of one processor:\n", kIdleSeconds);
    std::printf("  demo mode: station %.2f%%, Xvfb %.2f%%\n", demoIdle.station, demoIdle.display);
    std::printf("  virtual card: station %.2f%% + daemon %.2f%% = %.2f%%, Xvfb %.2f%%; daemon with no "
                "holder %.2f%%\n",
                idle.station, idle.daemon, idle.station + idle.daemon, idle.display, daemonAlone);
    std::printf("peak resident memory: station %.1f MB on the virtual card, %.1f MB in demo mode; daemon "
                "%.1f MB\n",
                idle.stationPeakMb, demoIdle.stationPeakMb, idle.daemonPeakMb);

    std::printf("goals:\n");
    const double idleSum = idle.station + idle.daemon;
    std::printf("  idle on the virtual card, station + daemon under %.0f%% of a core: %.2f%% -- %s\n", kIdleGoal,
                idleSum, verdict(idle.station >= 0 && idleSum < kIdleGoal));
    std::printf("  demo mode, exec to main window under %.2f s: %.3f s -- %s\n", kStartGoal, demo.main,
                verdict(demo.ok && demo.main < kStartGoal));
    if (demo.waits >= kStartGoal)
        std::printf("    (demo mode keeps the initialisation's own waits, %.3f s, which alone exceed it)\n",
                    demo.waits);
    std::printf("    beyond its own waits (%.3f s) under %.2f s: %.3f s -- %s\n", demo.waits, kStartGoal,
                demo.main - demo.waits, verdict(demo.ok && demo.main - demo.waits < kStartGoal));
    std::printf("  virtual card, exec to main window under %.2f s + its waits (%.3f s) = %.3f s: %.3f s -- %s\n",
                kStartGoal, onCard.waits, kStartGoal + onCard.waits, onCard.main,
                verdict(onCard.ok && onCard.main < kStartGoal + onCard.waits));
    std::printf("  peak resident memory of the idle station under %.0f MB: %.1f MB -- %s\n", kMemoryGoalMb,
                idle.stationPeakMb, verdict(idle.stationPeakMb > 0 && idle.stationPeakMb < kMemoryGoalMb));
    return demo.ok && onCard.ok ? 0 : 1;
}
