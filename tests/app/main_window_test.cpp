/*
 * Tests the main window that AppFixture builds over a Station. They cover each control at its
 * design place in twips, what is enabled before a program is chosen, the minimum size, fonts and
 * geometry that scale with the window, the jog arrow glyph font, the speed bars writing into the
 * station, readouts driven by the position timer, choosing a program through the file chooser, the
 * tool marker in the preview, and the keys handed back when a dialog closes. Modal windows are
 * driven from timers that fire inside their own event loops. runEvents lets timers and layout run
 * before a check.
 */
#include "tests/app/app_fixture.h"

#include "app/preview_area.h"
#include "files/file_chooser.h"
#include "manual/speed_bars.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

using namespace quorlan;
using namespace quorlan::test;

namespace {

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Converts a design rectangle given in twips to pixels, each value on its own through twips().
QRect tw(int x, int y, int w, int h) { return {twips(x), twips(y), twips(w), twips(h)}; }

using MainWindowTest = AppFixture;

TEST_F(MainWindowTest, PanelsAndControlsStandAtTheirDesignPlaces)
{
    MainWindow& w = open();
    struct Case {
        const char* name;
        QRect at;
    };
    // Design places in twips, relative to each control's parent panel. Picture1(2) and prev share
    // one place because the jog panel and the preview take turns showing.
    const Case cases[] = {
        {"Picture3", tw(120, 120, 3525, 1695)},     {"Picture6", tw(150, 450, 3165, 315)},
        {"Picture2", tw(3810, 120, 3465, 1695)},    {"Picture1(0)", tw(7440, 120, 1575, 1695)},
        {"Picture9", tw(30, 1920, 7545, 705)},      {"Picture4", tw(7620, 1920, 1485, 705)},
        {"Picture1(2)", tw(120, 2700, 8895, 2985)}, {"prev", tw(120, 2700, 8895, 2985)},
        {"Label3", tw(30, 5700, 3765, 225)},        {"command9(0)", tw(1440, 180, 915, 825)},
        {"command9(1)", tw(1440, 1980, 915, 825)},  {"command9(2)", tw(450, 1080, 915, 825)},
        {"command9(3)", tw(2430, 1080, 915, 825)},  {"command9(10)", tw(1440, 1080, 915, 825)},
        {"homebutton", tw(4260, 240, 1185, 465)},   {"ZeroButton", tw(4260, 900, 1185, 465)},
        {"GotoButton", tw(4260, 1560, 1185, 465)},  {"ToolButton", tw(4260, 2220, 1185, 465)},
        {"HScroll1(0)", tw(6420, 510, 1815, 255)},  {"HScroll1(3)", tw(6420, 1230, 1815, 255)},
    };
    for (const Case& c : cases) {
        QWidget* control = find(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(control->geometry(), c.at) << c.name;
    }
    // These are only checked to exist under their names. They are looked up as QObject so that the
    // timers, which are not widgets, are found as well.
    for (const char* name : {"Label1(1)", "Label1(2)", "Label1(3)", "Label1(4)", "Label4(0)",
                             "Label4(3)", "Label5(0)", "Label5(3)", "Label5(1)", "Label5(2)",
                             "VScroll1(1)", "VScroll1(2)", "rpm", "chgrpm(0)", "chgrpm(1)",
                             "text1(0)", "text1(2)", "poslabel(0)", "poslabel(2)", "Label7",
                             "Label8", "Shape1", "SSPanel3", "Label2(0)", "Label2(1)",
                             "Label2(2)", "option3(0)", "option3(1)", "posupdate",
                             "gototriggertimer", "homezerotriggertimer"})
        EXPECT_NE(w.findChild<QObject*>(name), nullptr) << name;

    EXPECT_EQ(w.windowTitle(), "Lathe GCODE Interface  v4.07");
    EXPECT_EQ(find<QLabel>("Label7")->text(), "Quorlan Lathe Interface");
    EXPECT_EQ(find<QLabel>("Label4(0)")->text(), "Jog Speed");
    EXPECT_EQ(find<QLabel>("Label4(3)")->text(), "Jog Step Size");
    EXPECT_EQ(find("VScroll1(1)")->toolTip(), "Use F1, F2");
    EXPECT_EQ(find("VScroll1(2)")->toolTip(), "Use F3, F4");
    EXPECT_EQ(find("HScroll1(0)")->toolTip(), "Use F5, F6, or Double-Click");
    EXPECT_EQ(find("HScroll1(3)")->toolTip(), "Use F7, F8, or Double-Click");
    EXPECT_EQ(find("option3(0)")->toolTip(), "F9");
    EXPECT_EQ(find<QPushButton>("chgrpm(1)")->text(), "&OFF");
    EXPECT_EQ(find<QPushButton>("ToolButton")->text(), "&Tool");
    for (const char* hint : {"F1", "F2", "F3", "F4", "hintF5", "hintF6", "hintF7", "hintF8"})
        EXPECT_NE(find(hint), nullptr) << hint;
    auto* timer = w.findChild<QTimer*>("posupdate");
    EXPECT_TRUE(timer->isActive());
    // About the screen's refresh, 60 a second: a faster tick shows nothing more.
    EXPECT_GE(timer->interval(), 10);
    EXPECT_LE(timer->interval(), 20);
    EXPECT_FALSE(w.findChild<QTimer*>("gototriggertimer")->isActive());
}

TEST_F(MainWindowTest, WithoutAProgramOnlyFileConfigureAndQuitAreEnabled)
{
    open();
    struct Case {
        const char* name;
        const char* caption;
        bool enabled;
    };
    for (const Case& c : {Case{"CommandFile", "&File", true}, Case{"Command1", "&Configure Defaults", true},
                          Case{"Command5", "&Edit", false}, Case{"Command2", "&Start", false},
                          Case{"Command6", "Pre&view", false}, Case{"Command3", "&Quit", true}}) {
        auto* b = find<QPushButton>(c.name);
        EXPECT_EQ(b->text(), c.caption) << c.name;
        EXPECT_EQ(b->isEnabled(), c.enabled) << c.name;
    }
    // Jog mode from JOG CONTINUOUS DEFAULT, its caption bold.
    EXPECT_TRUE(find<QRadioButton>("option3(0)")->isChecked());
    EXPECT_TRUE(find("option3(0)")->font().bold());
    EXPECT_FALSE(find("option3(1)")->font().bold());
}

TEST_F(MainWindowTest, ResizeKeepsTheMinimumSize)
{
    MainWindow& w = open();
    w.show();
    // 5000 x 4000 twips is below the minimum, so the window must hold at 8000 x 6000.
    w.resize(twips(5000), twips(4000));
    runEvents(20);
    // The outer size, frame included, as the window's width and height have always meant.
    const QSize outer = w.frameGeometry().size();
    EXPECT_GE(toTwips(outer.width()), 8000);
    // A pixel is 15 twips, so rounding to whole pixels may land up to 14 twips above the minimum.
    EXPECT_LT(toTwips(outer.width()), 8000 + 15);
    EXPECT_GE(toTwips(outer.height()), 6000);
    EXPECT_LT(toTwips(outer.height()), 6000 + 15);
}

TEST_F(MainWindowTest, FontsFollowWidthWhenTallAndHeightWhenWide)
{
    MainWindow& w = open();
    w.show();
    struct Case {
        QSize size;
        bool byWidth;
    };
    // The tall case has ratios 700/610 = 1.148 across and 1000/390 = 2.564 down, and takes its
    // font factor from the width. The wide case has 1400/610 = 2.295 and 500/390 = 1.282, and
    // takes it from the height.
    for (const Case c : {Case{{700, 1000}, true}, Case{{1400, 500}, false}}) {
        w.resize(c.size);
        runEvents(20);
        ASSERT_EQ(w.size(), c.size);
        const double rw = c.size.width() / 610.0, rh = c.size.height() / 390.0;
        const double f = c.byWidth ? rw : rh;
        // Font sizes are floored: in the tall case 1.148 x 12 = 13.77 gives 13 points, and in the
        // wide case 1.282 x 12 = 15.38 gives 15.
        EXPECT_EQ(find("Label7")->font().pointSize(), static_cast<int>(std::floor(f * 12)));
        EXPECT_EQ(find("text1(0)")->font().pointSize(), static_cast<int>(std::floor(f * 12.75)));
        EXPECT_EQ(find("CommandFile")->font().pointSize(), static_cast<int>(std::floor(f * 9.75)));
        const QRect jog = find("Picture1(2)")->geometry();
        // Geometry scales each axis by its own ratio, whichever ratio the fonts follow.
        EXPECT_EQ(jog.left(), std::lround(rw * twips(120)));
        EXPECT_EQ(jog.width(), std::lround(rw * twips(8895)));
        EXPECT_EQ(jog.height(), std::lround(rh * twips(2985)));
        // Children keep their place inside their panel.
        EXPECT_EQ(find("homebutton")->x(), std::lround(rw * twips(4260)));
        EXPECT_EQ(find("homebutton")->y(), std::lround(rh * twips(240)));
    }
}

TEST_F(MainWindowTest, JogArrowsUseTheGlyphFontOnlyWhenItIsThere)
{
    // Without the font file: plain captions. (First, while the font is not yet registered.)
    open();
    const char* names[] = {"command9(0)", "command9(1)", "command9(2)", "command9(3)", "command9(10)"};
    const char* plain[] = {"/\\", "\\/", "<", ">", "X"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(find<QPushButton>(names[i])->text(), plain[i]) << names[i];
    // TearDown runs here so that the second open() starts over with the font file in place.
    TearDown();

    // With the font file in the program folder, the next window uses it and the arrows show its
    // letters instead.
    std::filesystem::copy_file(QUORLAN_DATA_DIR "/quorlan1.ttf", st.programFolder / "quorlan1.ttf");
    open();
    const char* glyphs[] = {"C", "D", "A", "B", "G"};
    for (int i = 0; i < 5; ++i) {
        auto* b = find<QPushButton>(names[i]);
        EXPECT_EQ(b->text(), glyphs[i]) << names[i];
        EXPECT_EQ(QFontInfo(b->font()).family(), "NewWGL4Font");
    }
}

TEST_F(MainWindowTest, BarsWriteTheSpeedsAndLabelsFollowTheThumb)
{
    open();
    auto* cut = find<QScrollBar>("VScroll1(1)");
    auto* label = find<QLabel>("Label5(1)");
    // Factory machine: inch tables, 156 entries, the fastest at the top.
    EXPECT_EQ(cut->maximum(), 156);
    EXPECT_TRUE(cut->invertedAppearance());
    EXPECT_EQ(label->text(), "20");
    const int lowTop = label->y();

    // The top value is the fastest entry, 130, and the label rides up with the thumb.
    cut->setValue(156);
    EXPECT_DOUBLE_EQ(st.run.feed.cut, 130);
    EXPECT_EQ(label->text(), "130");
    EXPECT_LT(label->y(), lowTop);
    // At the top, the label sits below the bar's top edge by 0.7 of the F3 hint's height.
    EXPECT_EQ(label->y(), static_cast<int>(cut->y() + 0.7 * find("F3")->height()));

    // Step index 3 shows 0.001 and also checks option3(1), the step jog mode.
    find<QScrollBar>("HScroll1(3)")->setValue(3);
    EXPECT_EQ(find<QLabel>("Label5(3)")->text(), "0.001");
    EXPECT_TRUE(find<QRadioButton>("option3(1)")->isChecked());

    auto* rpm = find<QScrollBar>("rpm");
    rpm->setValue(1500);
    EXPECT_EQ(find<QPushButton>("chgrpm(0)")->text(), "1500");
}

TEST_F(MainWindowTest, ReadoutsFollowThePositionOnTheTimer)
{
    open();
    // The readouts change only when posupdate ticks, so events must run first. X and Z print with
    // four decimals.
    st.pos.targetPosition = {1.5, 0, -2.25, 0};
    runEvents(30);
    EXPECT_EQ(find<QLineEdit>("text1(0)")->text(), "1.5000");
    EXPECT_EQ(find<QLineEdit>("text1(2)")->text(), "-2.2500");
}

TEST_F(MainWindowTest, FileChoosesAProgramAndEnablesStartAndPreview)
{
    const auto jobs = dir / "jobs";
    writeText(jobs / "SHAFT.NC", "G00 X1\n");
    // The remembered folder makes the chooser open in jobs, where SHAFT.NC is the only file.
    ASSERT_TRUE(rememberThisFolder(st, jobs.string()));
    st.program.chooserSearchRoot = jobs;
    open();

    // The chooser is modal, so this timer fires inside its event loop, picks the single file and
    // presses OK.
    QTimer::singleShot(50, [&] {
        auto* chooser = qobject_cast<QWidget*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->objectName(), "fileform");
        auto* files = chooser->findChild<QListWidget*>("File1");
        ASSERT_EQ(files->count(), 1);
        files->setCurrentRow(0);
        chooser->findChild<QPushButton*>("Command1")->click();
    });
    // The new settings file is announced in a message box; the operator reads it and presses OK.
    QString announced;
    // Polls every 20 ms, because the settings message box only comes up after OK, while the File
    // click is still running.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            announced = box->text();
            box->accept();
        }
    });
    boxes.start(20);
    // Returns only after the chooser and the message box have both closed.
    find<QPushButton>("CommandFile")->click();

    EXPECT_EQ(find<QLabel>("Label7")->text(), "SHAFT.NC");
    EXPECT_EQ(find("Label7")->property("tag").toString().toStdString(), (jobs / "SHAFT.NC").string());
    EXPECT_EQ(st.settings.programBasePath, (jobs / "SHAFT").string());
    // Choosing a program that has no settings file creates SHAFT.CFG beside it.
    EXPECT_TRUE(std::filesystem::exists(jobs / "SHAFT.CFG"));
    EXPECT_TRUE(announced.startsWith("A new  SHAFT.CFG  file was created")) << announced.toStdString();
    for (const char* name : {"Command1", "Command5", "Command2", "Command6", "Command3"})
        EXPECT_TRUE(find<QPushButton>(name)->isEnabled()) << name;
    // Once a program is loaded, Command1 reads Setup instead of Configure Defaults.
    EXPECT_EQ(find<QPushButton>("Command1")->text(), "Set&up");
    EXPECT_EQ(find<QPushButton>("Command2")->text(), "&Start");
    EXPECT_EQ(find<QPushButton>("Command6")->text(), "Pre&view");
}

TEST_F(MainWindowTest, MarkerLinesLandInThePreviewArea)
{
    MainWindow& w = open();
    w.show();
    EXPECT_TRUE(find("Picture1(2)")->isVisible());
    EXPECT_FALSE(find("prev")->isVisible());
    st.ui.hideJogPanel(); // as a run or the preview does
    runEvents(10);
    EXPECT_FALSE(find("Picture1(2)")->isVisible());
    EXPECT_TRUE(find("prev")->isVisible());
    PreviewArea* prev = w.previewArea();
    // A window 15 wide from -12.5 and 5 high from -2.5, the same rectangle the activation test
    // expects to get back.
    st.ui.setPreviewWindow(-12.5, -2.5, 15, 5);
    st.manual.showToolMarker = true;
    st.pos.targetPosition = {0, 0, -5, 0}; // on the spindle axis, in the middle of the width
    runEvents(20);
    // A pixel near the tool tip at -5 is white from the marker, while one at -11, away from it,
    // stays black.
    const QPointF tip = prev->toPixels(-5, 0.5);
    EXPECT_EQ(QColor(prev->image().pixel(tip.toPoint())), QColor(Qt::white));
    const QPointF away = prev->toPixels(-11, 0.5);
    EXPECT_EQ(QColor(prev->image().pixel(away.toPoint())), QColor(Qt::black));
}

TEST_F(MainWindowTest, ActivationResetsThePreviewCoordinates)
{
    MainWindow& w = open();
    w.previewArea()->setWindow(-312.5, -62.5, 375, 125); // as a preview of a large part leaves it
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers the activation straight away, without going through the platform.
    QCoreApplication::sendEvent(&w, &activate);
    EXPECT_EQ(w.previewArea()->window(), QRectF(-12.5, -2.5, 15, 5));
}

} // namespace

// A bare X session has no window manager to hand the keys back when a dialog closes: the station
// does it, to the dialog under the closed one, else to the main window.
TEST_F(MainWindowTest, AClosedDialogHandsTheKeysBackToTheWindowUnderIt)
{
    MainWindow& w = open();
    w.show();
    // Two stacked modal dialogs: box is a child of editor, which is a child of the main window, as
    // with an editor with a message box on top.
    QDialog editor(&w), box(&editor);
    editor.setModal(true);
    box.setModal(true);
    editor.show();
    box.show();
    runEvents(20);

    QApplication::setActiveWindow(nullptr); // what no window manager does for us
    box.hide();
    // Running events gives the station its turn to move activation before the check.
    runEvents(50);
    EXPECT_EQ(QApplication::activeWindow(), &editor);

    QApplication::setActiveWindow(nullptr);
    editor.hide();
    runEvents(50);
    // With no dialog left open, the keys go back to the main window.
    EXPECT_EQ(QApplication::activeWindow(), &w);
}
