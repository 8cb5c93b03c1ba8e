// How long the whole toolpath takes drawn at once (Shift+Alt+V): turning programs of 5,000 and
// 50,000 short G01 segments, as CAM writes a profile, read by the preview machine and drawn into
// the main window's preview area (offscreen), from the press to the finished drawing; and the
// longest the window went meanwhile without its events running.

#include "app/main_window.h"
#include "app/qt_operator.h"
#include "config/settings.h"
#include "core/card_library.h"
#include "core/clock.h"
#include "core/station.h"
#include "core/temp_folder.h"
#include "files/file_chooser.h"
#include "station/program_buttons.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Seconds = std::chrono::duration<double>;
using Steady = std::chrono::steady_clock;

// Passes along a wavy, tapered profile, each a little deeper, G01 segments of under a
// thousandth of an inch (radius words, inch).
std::string camProgram(int lines)
{
    constexpr int kPasses = 10;
    const int perPass = lines / kPasses - 2;
    std::string out;
    char buf[64];
    for (int pass = 0; pass < kPasses; ++pass) {
        const double depth = 0.02 * (kPasses - pass);
        out += "G00 X0.6 Z0.05\n";
        for (int i = 0; i < perPass; ++i) {
            const double z = -4.5 * i / perPass;
            const double x = 0.3 + depth + 0.05 * std::sin(z * 3) - 0.02 * z;
            std::snprintf(buf, sizeof buf, "G01 X%.4f Z%.4f F8\n", x, z);
            out += buf;
        }
        out += "G00 X0.6\n";
    }
    return out;
}

struct Figures {
    double seconds = 0;    // press to finished drawing
    double processor = 0;  // processor time of it
    double longestGap = 0; // longest time the window's events waited
};

Figures drawAtOnce(quorlan::Station& st)
{
    Figures f;
    auto last = Steady::now();
    const auto start = last;
    const std::clock_t clockStart = std::clock();
    bool done = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto now = Steady::now();
        f.longestGap = std::max(f.longestGap, Seconds(now - last).count());
        last = now;
        if (!done && st.preview.passFinished) {
            done = true;
            f.seconds = Seconds(now - start).count();
            f.processor = static_cast<double>(std::clock() - clockStart) / CLOCKS_PER_SEC;
            st.preview.previewCloseRequested = true; // Close Preview
        }
    });
    watch.start();
    static_cast<void>(quorlan::previewAtOnce_Click(st)); // returns once preview mode has ended
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quorlan::TempFolder dir(fs::temp_directory_path(), "bench-preview");
    quorlan::MonotonicClock clock;
    quorlan::QtOperator ui;
    quorlan::NoCard card;
    quorlan::Station st(clock, ui, card, dir.path() / "program");
    fs::create_directories(st.programFolder);
    if (!quorlan::writeDefaultMachineFile(st) || !quorlan::writeDefaultDefaultsFile(st, "0")) {
        std::fprintf(stderr, "cannot write the settings files\n");
        return 1;
    }
    st.servo.demoMode = true;
    quorlan::MainWindow window(st);
    ui.setMainWindow(&window);
    window.load();
    window.show();

    std::printf("the whole toolpath drawn at once, offscreen; best of 5\n");
    double previous = 0;
    int previousLines = 0;
    for (int lines : {5000, 50000}) {
        const fs::path program = dir.path() / ("CAM" + std::to_string(lines) + ".NC");
        std::ofstream(program) << camProgram(lines);
        quorlan::chooseProgram(st, program.string(), program.filename().string());
        // Its settings file beside it already, so that no box tells of a new one.
        fs::copy_file(quorlan::defaultsFilePath(st), quorlan::programSettingsPath(st),
                      fs::copy_options::overwrite_existing);
        if (!quorlan::openChosenProgram(st)) {
            std::fprintf(stderr, "cannot open %s\n", program.c_str());
            return 1;
        }
        // The cycle time's dry run of the new program, in a thread of its own, finished first:
        // the figures are the preview's alone.
        for (int i = 0; i < 3000 && !st.cycle.estimate; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Figures best{1e300, 0, 0};
        for (int i = 0; i < 5; ++i) {
            const Figures f = drawAtOnce(st);
            if (f.seconds < best.seconds)
                best = f;
        }
        std::printf("%6d lines: %7.1f ms elapsed (goal: under 500 ms for 50,000), %.1f ms of "
                    "processor time, %4.0f lines/ms; events waited at most %.1f ms\n",
                    lines, best.seconds * 1e3, best.processor * 1e3, lines / best.seconds / 1e3,
                    best.longestGap * 1e3);
        if (previousLines > 0)
            std::printf("  %.1f times the lines took %.1f times as long\n",
                        static_cast<double>(lines) / previousLines, best.seconds / previous);
        previous = best.seconds;
        previousLines = lines;
    }
    return 0;
}
