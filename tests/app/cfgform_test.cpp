// The setup dialog and the Tool Setup window as the operator uses them.
#include "tests/app/app_fixture.h"

#include "app/cfgform.h"
#include "app/tool_setup.h"
#include "core/scripted_operator.h"
#include "nc/program_display.h"
#include "servo/controller.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace quorlan;
using namespace quorlan::test;

namespace {

// Registers the environment, which gtest then owns, so a QApplication exists on the offscreen
// platform before any test builds a widget.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A station in demo mode with the scripted operator (message boxes are recorded, not shown), the
// factory settings and the shipped layout file, loaded as the main window loads it.
struct CfgFormTest : ::testing::Test {
    // Members are built in declaration order, so the folder, clock, operator and card exist before
    // the Station that takes them.
    TempDir dir;
    SimClock clock;
    // Records each message box instead of showing it; tests read `ui.messages`.
    ScriptedOperator ui;
    FakeCard card;
    Station st{clock, ui, card, dir / "program"};

    void SetUp() override
    {
        std::filesystem::create_directories(st.programFolder);
        EXPECT_TRUE(writeDefaultMachineFile(st));
        EXPECT_TRUE(writeDefaultDefaultsFile(st, "0"));
        // The form builds its rows from this layout file, so each test gets the shipped copy in
        // its program folder.
        std::filesystem::copy_file(std::filesystem::path(QUORLAN_DATA_DIR) / "cfgsetup.dat",
                                   st.programFolder / "cfgsetup.dat");
        st.servo.demoMode = true;
        // Loads the settings from the files just written before any form reads them.
        applyProgramSettings(st, LoadMode::Full);
    }
    std::filesystem::path defaults() const { return st.programFolder / "default.cfg"; }

    static RowBox* box(QWidget& form, int row)
    {
        // Each row's box is named "Text1(n)" after its row index, and its label "Label1(n)".
        return form.findChild<RowBox*>(QString("Text1(%1)").arg(row));
    }
    // Replaces a box's text as the operator would: select all, then type.
    static void retype(RowBox* b, const char* text)
    {
        // Selecting all and then Backspace empties the box. Typing key by key then sends every
        // character through the row's filter, as the operator's typing would.
        b->selectAll();
        QTest::keyClick(b, Qt::Key_Backspace);
        QTest::keyClicks(b, text);
    }
};

TEST_F(CfgFormTest, TabsRowsAndButtons)
{
    CfgForm form(st, "Configure Defaults");
    EXPECT_EQ(form.objectName(), "cfgform");
    EXPECT_EQ(form.windowTitle(), "Configure Defaults");
    // The dialog keeps a fixed size.
    EXPECT_EQ(form.size(), QSize(633, 450));
    auto* tabs = form.findChild<QTabWidget*>("SSTab1");
    ASSERT_NE(tabs, nullptr);
    // A single & marks the access key (Alt+E, Alt+H, Alt+N). A doubled && shows one literal
    // ampersand.
    const QStringList captions = {" Sp&eeds  ", " &Home && Offset ", " Spi&ndle && Tools  ",
                                  " Diags  ", " Advanced "};
    ASSERT_EQ(tabs->count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    EXPECT_EQ(form.findChild<QPushButton*>("Command1")->text(), "&Save Changes");
    EXPECT_EQ(form.findChild<QPushButton*>("Command2")->text(), "&Discard Changes");
    EXPECT_EQ(form.findChild<QPushButton*>("Command3")->text(), "&Retrieve\n   File");

    // Each row on its tab with its key as label and its file value; the lathe's hidden rows.
    struct Row {
        int row, tab;
        const char* value;
        bool hidden;
    };
    // Each entry is row index, tab index, expected text and whether the box is hidden. E.g. row 14
    // sits on tab 1 but is hidden, and row 19 holds an empty value.
    for (const Row& r : {Row{5, 0, "20", false}, Row{11, 0, "20", false}, Row{13, 1, "0.000", false},
                         Row{14, 1, "0.000", true}, Row{16, 2, "2", false}, Row{41, 2, "0.000", false},
                         Row{0, 4, "40640", false}, Row{1, 4, "0", true}, Row{3, 4, "1", true},
                         Row{19, 4, "", false}, Row{20, 4, "0", true}, Row{24, 4, "0", true}}) {
        RowBox* b = box(form, r.row);
        ASSERT_NE(b, nullptr) << r.row;
        EXPECT_TRUE(tabs->widget(r.tab)->isAncestorOf(b)) << r.row;
        EXPECT_EQ(b->text(), r.value) << r.row;
        EXPECT_EQ(b->isHidden(), r.hidden) << r.row;
    }
    EXPECT_EQ(form.findChild<QLabel*>("Label1(5)")->text(), "Cut Speed");
    // Tools: the X and Z boxes side by side, only the X row's label shown.
    form.show();
    tabs->setCurrentIndex(2);
    // Tool rows pair up: X offset box 30 and Z offset box 31 share a line, X on the left.
    EXPECT_EQ(box(form, 30)->y(), box(form, 31)->y());
    EXPECT_LT(box(form, 30)->x(), box(form, 31)->x());
    EXPECT_FALSE(form.findChild<QLabel*>("Label1(30)")->isHidden());
    EXPECT_TRUE(form.findChild<QLabel*>("Label1(31)")->isHidden());
}

TEST_F(CfgFormTest, AccessKeysAndCtrlTabChooseTabs)
{
    CfgForm form(st, "Configure Defaults");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* tabs = form.findChild<QTabWidget*>("SSTab1");
    box(form, 5)->setFocus();
    // Alt+N is the access key of " Spi&ndle && Tools  " (tab 2). Alt+H is that of " &Home &&
    // Offset " (tab 1).
    QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(tabs->currentIndex(), 2);
    QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    tabs->setCurrentIndex(4);
    // Keys go to the focused widget, as the operator's keys would, so Ctrl+Tab is checked where it
    // really lands.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0); // after the last comes the first
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), 4);
}

TEST_F(CfgFormTest, TypingAndPastingGoThroughTheRowFilter)
{
    CfgForm form(st, "Configure Defaults");
    RowBox* cut = box(form, 5);
    // Letters are dropped as they are typed, while digits, the point and the minus are kept,
    // giving "1.5-".
    retype(cut, "a1b.5-");
    EXPECT_EQ(cut->text(), "1.5-");
    cut->selectAll();
    // A refused key does not replace the selection, so the text stays as it was.
    QTest::keyClick(cut, Qt::Key_A); // refused: the selection stays
    EXPECT_EQ(cut->text(), "1.5-");
    QTest::keyClick(cut, Qt::Key_End);
    QTest::keyClick(cut, Qt::Key_Backspace);
    EXPECT_EQ(cut->text(), "1.5");

    RowBox* flag = box(form, 7);
    // On this row "x" is refused and "y" is taken as "Y".
    retype(flag, "xy");
    EXPECT_EQ(flag->text(), "Y");

    QClipboard* clip = QGuiApplication::clipboard();
    struct Paste {
        int row;
        const char* clipboard;
        const char* result;
    };
    // Each entry is row, clipboard text and expected result. "1,5" is refused as a whole and the
    // box keeps its factory "20". Line ends and a leading tab are taken off, and "n" becomes "N"
    // as on the flag row.
    for (const Paste& p : {Paste{5, "1,5", "20"}, Paste{5, "35\r\n", "35"}, Paste{5, "\t-2.5", "-2.5"},
                           Paste{19, "/Home/Jobs\n", "/Home/Jobs"}, Paste{7, "n", "N"}}) {
        RowBox* b = box(form, p.row);
        // Every paste starts from the row's factory value, so a refused paste leaves a known text.
        b->setValue(qs(std::string(kDefaultsFactory[static_cast<size_t>(p.row)].value)));
        b->selectAll();
        clip->setText(p.clipboard);
        QTest::keyClick(b, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(b->text(), p.result) << p.clipboard;
    }
    // The folder keeps the letters as typed.
    RowBox* folder = box(form, 19);
    // Unlike the flag row, the folder row keeps lower case.
    retype(folder, "/mnt/Jobs");
    EXPECT_EQ(folder->text(), "/mnt/Jobs");
}

TEST_F(CfgFormTest, SaveWritesTheRowsAndCloses)
{
    CfgForm form(st, "Configure Defaults");
    retype(box(form, 5), "35");
    form.findChild<QPushButton*>("Command1")->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    const auto lines = *readLines(defaults());
    ASSERT_EQ(lines.size(), 42u);
    EXPECT_EQ(lines[5], "Cut Speed=35");
    // Saving also updates the live settings and the cut speed bar's label, and raises no message.
    EXPECT_EQ(st.settings.cutSpeed, 35);
    EXPECT_EQ(ui.bars[BarCutSpeed].label, "35");
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CfgFormTest, RefusedSaveKeepsTheDialogAndTheEdits)
{
    CfgForm form(st, "Configure Defaults");
    form.show();
    const std::string before = readText(defaults());
    auto* tabs = form.findChild<QTabWidget*>("SSTab1");
    tabs->setCurrentIndex(4);
    retype(box(form, 5), "35");
    // Emptying row 31 on tab 2 while tab 4 shows makes the save fail. The dialog stays open, the
    // file keeps its text and the edit on row 5 survives.
    retype(box(form, 31), "");
    form.findChild<QPushButton*>("Command1")->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(readText(defaults()), before);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("Tool 3 Z Offset is empty"), std::string::npos);
    EXPECT_EQ(tabs->currentIndex(), 2); // the row at fault is shown
    EXPECT_EQ(box(form, 5)->text(), "35");

    // A message box closing activates the dialog again: nothing is read over the edits.
    QEvent activate(QEvent::WindowActivate);
    // Sent by hand, as a closing message box would send it, to show that activation does not
    // reread the file over the edits.
    QApplication::sendEvent(&form, &activate);
    EXPECT_EQ(box(form, 5)->text(), "35");

    // Discard rejects the dialog and leaves the file as it was before.
    form.findChild<QPushButton*>("Command2")->click(); // Discard
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(readText(defaults()), before);
}

TEST_F(CfgFormTest, LockOutDisablesSaveAtEveryShowing)
{
    // The lock is read each time a form is built. The inner block destroys the first form before
    // the second one reads the cleared flag.
    st.settings.lockOutSettingsChanges = true;
    {
        CfgForm form(st, "Configure Defaults");
        EXPECT_FALSE(form.findChild<QPushButton*>("Command1")->isEnabled());
    }
    st.settings.lockOutSettingsChanges = false;
    CfgForm form(st, "Configure Defaults");
    EXPECT_TRUE(form.findChild<QPushButton*>("Command1")->isEnabled());
}

TEST_F(CfgFormTest, ProgramLoadedGreysTheDefaultsOnlyRows)
{
    // With a program loaded, the form reads the program's own file, named from programBasePath
    // plus ".CFG". That file holds cut speed 7, while the defaults file holds home speed 55.
    st.settings.programBasePath = (dir / "Shaft").string();
    st.settings.programName = "Shaft.nc";
    auto lines = *readLines(defaults());
    lines[5] = "Cut Speed=7";
    writeText(dir / "Shaft.CFG", crlf(lines));
    auto defaultLines = *readLines(defaults());
    defaultLines[21] = "Home Speed=55";
    writeText(defaults(), crlf(defaultLines));
    CfgForm form(st, "Setup - [Shaft.nc]");
    EXPECT_EQ(box(form, 5)->text(), "7");
    // Row 21 is a defaults-only row: its box and label are greyed and show the defaults file's 55,
    // while row 5 stays editable and shows the program's 7.
    EXPECT_FALSE(box(form, 21)->isEnabled());
    EXPECT_FALSE(form.findChild<QLabel*>("Label1(21)")->isEnabled());
    EXPECT_EQ(box(form, 21)->text(), "55");
    EXPECT_TRUE(box(form, 5)->isEnabled());
}

TEST_F(CfgFormTest, RetrieveFillsTheBoxes)
{
    auto lines = *readLines(defaults());
    lines[5] = "Cut Speed=44";
    writeText(dir / "Other.CFG", crlf(lines));
    CfgForm form(st, "Configure Defaults");
    // Retrieve is given the .nc path and reads Other.CFG beside it. The typed 90 on row 4 is
    // replaced by the file's value.
    retype(box(form, 4), "90");
    form.retrieve(qs((dir / "Other.nc").string()));
    EXPECT_EQ(box(form, 5)->text(), "44");
    EXPECT_EQ(box(form, 4)->text(), "100");
    ASSERT_EQ(ui.messages.size(), 1u);
    // The message box's title announces the retrieve and its text is the file read.
    EXPECT_EQ(ui.messages[0].title, "Configuration file retrieved.");
    EXPECT_EQ(ui.messages[0].text, (dir / "Other.CFG").string());
}

TEST_F(CfgFormTest, RightClickOffersTheLastJogPosition)
{
    // The last jog position is three comma-separated values. Row 15's menu offers "-3.5" from it.
    writeText(st.programFolder / "jog.pos", "1.25,0,-3.5\r\n");
    CfgForm form(st, "Configure Defaults");
    form.show();
    QStringList shown;
    // The popup runs its own event loop, so the timer fires inside it. It records the items,
    // checks the box is disabled while the menu is up, and picks an item by keys.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            shown << a->text();
        EXPECT_FALSE(box(form, 15)->isEnabled()); // the box is off while the menu shows
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), box(form, 15)->mapToGlobal(QPoint(5, 5)));
    // The context event is sent straight to row 15's box, as a right click at (5,5) would deliver
    // it.
    QApplication::sendEvent(box(form, 15), &click);
    EXPECT_EQ(shown, (QStringList{"Last Jog Position", "-3.5", "Cancel"}));
    EXPECT_EQ(box(form, 15)->text(), "-3.5");
    EXPECT_TRUE(box(form, 15)->isEnabled());
    EXPECT_EQ(form.jogMenuCaption(14), "0.000");
    std::filesystem::remove(st.programFolder / "jog.pos");
    // Once jog.pos is gone, the caption is empty.
    EXPECT_EQ(form.jogMenuCaption(13), "");
}

TEST_F(CfgFormTest, DiagnosticsRunOnlyWhileTheirTabShows)
{
    // The checked and unchecked control boxes expected below follow from this control image.
    st.servo.controlImage = 0x06;
    CfgForm form(st, "Configure Defaults");
    auto* tabs = form.findChild<QTabWidget*>("SSTab1");
    EXPECT_FALSE(form.diagnosticsRunning());
    tabs->setCurrentIndex(CfgForm::kDiagsTab);
    // Diagnostics run only while the Diags tab is current, and stop when another tab or a reject
    // takes over.
    EXPECT_TRUE(form.diagnosticsRunning());
    tabs->setCurrentIndex(0);
    EXPECT_FALSE(form.diagnosticsRunning());
    tabs->setCurrentIndex(CfgForm::kDiagsTab);
    // The control boxes show the outputs as they stand; demo mode touches no register.
    EXPECT_TRUE(form.findChild<QCheckBox*>("CtrlReg(1)")->isChecked());
    EXPECT_TRUE(form.findChild<QCheckBox*>("CtrlReg(2)")->isChecked());
    EXPECT_FALSE(form.findChild<QCheckBox*>("CtrlReg(3)")->isChecked());
    EXPECT_EQ(form.findChild<QCheckBox*>("TimerTick")->text(), "Timer tick");
    EXPECT_EQ(form.findChild<QLineEdit*>("Position(0)")->text(), "0.0000");
    // After 30 ms of events with diagnostics running, a demo-mode station has made no card call.
    card.calls.clear();
    AppFixture::runEvents(30);
    EXPECT_TRUE(card.calls.empty());
    form.reject();
    EXPECT_FALSE(form.diagnosticsRunning());
}

TEST_F(CfgFormTest, ControlBoxesToggleBehindTheWarning)
{
    CfgForm form(st, "Configure Defaults");
    form.findChild<QTabWidget*>("SSTab1")->setCurrentIndex(CfgForm::kDiagsTab);
    form.show();
    auto* brake = form.findChild<QCheckBox*>("CtrlReg(2)");
    // A Ctrl-click toggles the box with no warning. A Shift-click on an output further down does
    // the same.
    QTest::mouseClick(brake, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(brake->isChecked()); // Ctrl held: no warning

    // Answers the modal warning 50 ms after it opens, inside its loop. It records the text, checks
    // that Cancel is the default button, then clicks the given button.
    auto answer = [](QMessageBox::StandardButton button, QString* text) {
        QTimer::singleShot(50, [button, text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            *text = box->text();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
            box->button(button)->click();
        });
    };
    QString warning;
    answer(QMessageBox::Cancel, &warning);
    // Cancel leaves the brake box as it was, and OK lets the click toggle it off.
    QTest::mouseClick(brake, Qt::LeftButton);
    EXPECT_TRUE(warning.startsWith("WARNING: Do not click on these"));
    EXPECT_TRUE(brake->isChecked());
    answer(QMessageBox::Ok, &warning);
    QTest::mouseClick(brake, Qt::LeftButton);
    EXPECT_FALSE(brake->isChecked());

    auto* chuck = form.findChild<QCheckBox*>("Outputs(2)");
    QTest::mouseClick(chuck, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(chuck->isChecked());
    // A checked output box shows its caption in red.
    EXPECT_EQ(chuck->palette().color(QPalette::WindowText), QColor(255, 34, 34));
}

TEST_F(CfgFormTest, ToolSetupSavesTheChosenTool)
{
    // In demo mode Tool Setup takes its offsets from the commanded start position.
    st.pos.startPosition[AxisX] = 0.5; // demo mode: the commanded position
    st.pos.startPosition[AxisZ] = -2;
    ToolSetupWindow w(st, "Tool Setup - Defaults");
    EXPECT_EQ(w.objectName(), "Form5");
    EXPECT_EQ(w.windowTitle(), "Tool Setup - Defaults");
    for (int i = 0; i < 8; ++i) {
        auto* o = w.findChild<QRadioButton*>(QString("Option1(%1)").arg(i));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->text(), QString("Tool %1").arg(i + 1));
        EXPECT_FALSE(o->isChecked());
    }
    auto* save = w.findChild<QPushButton*>("Command1");
    EXPECT_EQ(save->text(), "Save Tool Offset");
    const std::string before = readText(defaults());
    // With no tool chosen, Save refuses: the window is not accepted, the file is unchanged and one
    // message is recorded.
    save->click();
    EXPECT_NE(w.result(), QDialog::Accepted);
    EXPECT_EQ(save->text(), "Save Tool Offset");
    EXPECT_EQ(readText(defaults()), before);
    ASSERT_EQ(ui.messages.size(), 1u);

    w.findChild<QRadioButton*>("Option1(2)")->setChecked(true);
    save->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(save->text(), "SAVED");
    const auto lines = *readLines(defaults());
    // The saved numbers keep the short form seen here, ".5" and "-2.".
    EXPECT_EQ(lines[30], "Tool 3 Offset=.5");
    EXPECT_EQ(lines[31], "Tool 3 Z Offset=-2.");
}

// The Qt operator with the main window: the Tool button, and the machine stop closing the
// setup and password windows.
using SetupWindowsTest = AppFixture;

TEST_F(SetupWindowsTest, StoppingTheMachineClosesTheSetupAndPasswordWindows)
{
    open();
    QString seen;
    // The timer fires inside the setup dialog's modal loop. stopMachine there has to close the
    // dialog for showSetupDialog to return.
    QTimer::singleShot(50, [&] {
        if (QWidget* w = QApplication::activeModalWidget())
            seen = w->objectName();
        stopMachine(st);
    });
    ui.showSetupDialog("Configure Defaults");
    EXPECT_EQ(seen, "cfgform");

    QTimer::singleShot(50, [&] {
        if (QWidget* w = QApplication::activeModalWidget())
            seen = w->objectName();
        stopMachine(st);
    });
    // A password window closed by a machine stop answers with no password.
    EXPECT_EQ(ui.askPassword(), std::nullopt);
    EXPECT_EQ(seen, "passform");
}

TEST_F(SetupWindowsTest, ToolButtonOpensToolSetup)
{
    MainWindow& w = open();
    QString title;
    QTimer::singleShot(50, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            title = d->windowTitle();
            // On Tool Setup, Command2 is Close. Clicking it lets the click on the Tool button
            // return.
            d->findChild<QPushButton*>("Command2")->click(); // Close
        }
    });
    w.findChild<QPushButton*>("ToolButton")->click();
    EXPECT_EQ(title, "Tool Setup - Defaults");
}

} // namespace
