#pragma once

#include "app/main_window.h"
#include "app/qt_operator.h"
#include "config/settings.h"
#include "core/station.h"
#include "tests/support/fake_card.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>

#include <gtest/gtest.h>

#include <memory>

namespace quorlan::test {

// One QApplication for the whole test program, on the offscreen platform.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// A station in demo mode on a fresh program folder with factory settings, and its main window,
// loaded as at start-up.
struct AppFixture : ::testing::Test {
    TempDir dir;
    MonotonicClock clock;
    QtOperator ui;
    FakeCard card;
    Station st{clock, ui, card, dir / "program"};
    std::unique_ptr<MainWindow> window;

    void SetUp() override
    {
        std::filesystem::create_directories(st.programFolder);
        EXPECT_TRUE(writeDefaultMachineFile(st));
        EXPECT_TRUE(writeDefaultDefaultsFile(st, "0"));
        // No card: demo mode also after the File button reads the machine file again.
        auto machine = *readLines(machineFilePath(st));
        for (auto& line : machine)
            if (line == "NO SERVO CARD=N")
                line = "NO SERVO CARD=Y";
        writeText(machineFilePath(st), crlf(machine));
        st.servo.demoMode = true;
    }
    void TearDown() override
    {
        ui.setMainWindow(nullptr);
        window.reset();
    }

    MainWindow& open()
    {
        window = std::make_unique<MainWindow>(st);
        ui.setMainWindow(window.get());
        window->load();
        return *window;
    }

    template <typename T = QWidget>
    T* find(const char* name, QWidget* in = nullptr) const
    {
        return (in ? in : window.get())->findChild<T*>(name);
    }

    static void runEvents(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

} // namespace quorlan::test
