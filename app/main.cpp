#include "app/main_window.h"
#include "app/mtconnect_adapter.h"
#include "app/process_end.h"
#include "app/qt_operator.h"
#include "config/settings.h"
#include "servo/card_binding.h"
#include "station/run_journal.h"
#include "station/startup.h"
#include "core/station.h"

#include <QApplication>
#include <QTimer>

using namespace quorlan;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::filesystem::path folder = ss(QCoreApplication::applicationDirPath());

    MonotonicClock clock;
    QtOperator ui;
    auto card = loadCardLibrary((folder / kCardLibraryFile).string());
    Station st(clock, ui, *card, folder);
#ifdef QUORLAN_SETTINGS_FOLDER
    // An installed station: its code folder is root's, what it writes lives here.
    st.settingsFolder = QUORLAN_SETTINGS_FOLDER;
#endif

    startStationWatched(st);

    MainWindow window(st);
    ui.setMainWindow(&window);
    window.load();
    window.showMaximized();
    window.activateWindow(); // its access keys work from the start, with or without a window manager
    auto feed = startMtconnect(st);
    // A run that a power loss or a crash cut off is offered once the window stands.
    QTimer::singleShot(0, &window, [&st] { pickUpCutOffRun(st); });
    // A signal's code, 128 + the signal, once its close has run the shutdown.
    const int code = app.exec();
    feed.reset();

    ui.setMainWindow(nullptr);
    shutdownStation(st);
    switchOffAtExit(nullptr);
    return code;
}
