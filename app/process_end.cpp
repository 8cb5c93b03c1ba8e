#include "app/process_end.h"

#include "core/station.h"
#include "station/operation_runner.h"
#include "station/startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace quorlan {

namespace {

// A signal handler may only write to a pipe: these are the process's by nature.
int g_signalPipe[2] = {-1, -1};
Station* g_station = nullptr;

void onSignal(int signal)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    (void)!write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

void lastSwitchOff()
{
    Station* st = g_station;
    g_station = nullptr;
    if (st)
        switchOffQuietly(*st);
}

} // namespace

void endOnSignals(Station& st)
{
    if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("quorlan: signal pipe");
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [&st, notifier] {
        unsigned char signal = 0;
        if (read(g_signalPipe[0], &signal, 1) != 1)
            return;
        // Once: a second signal must not start the shutdown again from a message box of the first.
        notifier->setEnabled(false);
        closeOnSignal(st, signal, [](int code) { QCoreApplication::exit(code); });
        // A question the stopped operation was asking would keep it from returning: answered
        // with its cancelling button, as nobody is there to answer it.
        for (int guard = 0; guard < 16; ++guard) {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                break;
            dialog->reject();
        }
    });
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void closeOnSignal(Station& st, int signal, const std::function<void(int code)>& leave)
{
    const int code = 128 + signal;
    // The shutdown below switches the machine off; nothing is left for exit() to do.
    g_station = nullptr;
    if (closeOnTopOfOperation(st, [code, leave] { leave(code); }))
        return;
    if (st.ops.eventDepth > 0) {
        // Events let in by a wait outside any operation: nothing to return through.
        std::fflush(nullptr);
        std::_Exit(code);
    }
}

void switchOffAtExit(Station* st)
{
    g_station = st;
    if (!st)
        return;
    // exit() runs its handlers and the destructors of static objects in the reverse order of their
    // making: registered again, the switch-off comes before whatever was made since (the card
    // library's own state, made when the card was opened).
    std::atexit(lastSwitchOff);
    std::set_terminate([] {
        lastSwitchOff();
        std::abort();
    });
}

void startStationWatched(Station& st)
{
    endOnSignals(st);
    switchOffAtExit(&st);
    startStation(st);
    switchOffAtExit(&st);
}

} // namespace quorlan
