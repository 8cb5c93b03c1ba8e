/*
 * Tests the program file chooser window: its size and font scaled from the main window, picking a
 * program from the Find search list and taking it with OK, switching Find off to land back in the
 * folder it was switched on in, and answering an unreadable folder with Retry and then Cancel. The
 * first two tests take their Station and main window from AppFixture. The last builds its own
 * Station from a temp folder, a clock, a scripted operator and a fake card, and gives the chooser
 * no parent window.
 */
#include "tests/app/app_fixture.h"

#include "app/file_chooser_window.h"
#include "core/scripted_operator.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

using namespace quorlan;
using namespace quorlan::test;

namespace {

using FileChooserTest = AppFixture;

TEST_F(FileChooserTest, SizedFromTheMainWindowWithTheSearchListOverTheFileList)
{
    MainWindow& w = open();
    // Twice the design width of 610 and 1.5 times the design height of 390, so the two ratios
    // differ.
    w.resize(610 * 2, 390 * 3 / 2);
    FileChooserWindow chooser(st, &w);
    EXPECT_EQ(chooser.objectName(), "fileform");
    EXPECT_EQ(chooser.windowTitle(), "File");
    // Design width 7560 twips times the width ratio 2 is 15120, and at 15 twips a pixel that is
    // 1008 pixels.
    EXPECT_EQ(chooser.width(), 7560 * 2 / 15);
    // Design height 4620 twips times 1.5 is 6930, or 462 pixels.
    EXPECT_EQ(chooser.height(), 4620 * 3 / 2 / 15);
    auto* files = chooser.findChild<QListWidget*>("File1");
    auto* found = chooser.findChild<QListWidget*>("List1");
    auto* folders = chooser.findChild<QListWidget*>("Dir1");
    // The search list sits exactly over the file list, so the two share one place in the window.
    EXPECT_EQ(found->geometry(), files->geometry());
    EXPECT_EQ(folders->height(), files->height());
    EXPECT_GT(files->width(), twips(3660)); // grew with the window
    EXPECT_EQ(chooser.findChild<QPushButton*>("Command3")->text(), "&Remember this Folder");
    // A wide window: fonts follow the height ratio, 6.75 x 1.5.
    EXPECT_EQ(chooser.findChild<QPushButton*>("Command3")->font().pointSize(), 10);
}

TEST_F(FileChooserTest, FindShowsTheSearchAndOkTakesItsEntry)
{
    const auto jobs = dir / "jobs";
    writeText(jobs / "deep" / "SHAFT.NC", "G00 X1\n");
    writeText(jobs / "EMPTY.NC", "");
    st.program.chooserSearchRoot = jobs;
    MainWindow& w = open();
    FileChooserWindow chooser(st, &w);
    EXPECT_EQ(chooser.folder(), st.programFolder); // empty Toolpath Dir
    chooser.show();
    runEvents(50); // the timer's first tick runs the search
    auto* found = chooser.findChild<QListWidget*>("List1");
    // Of the two .NC files, only SHAFT.NC under deep is listed; EMPTY.NC is not.
    ASSERT_EQ(found->count(), 1);

    auto* find = chooser.findChild<QPushButton*>("Check1");
    find->click();
    EXPECT_TRUE(found->isVisible());
    found->setCurrentRow(0);
    // Clicking a found entry moves the chooser into that entry's folder.
    emit found->itemClicked(found->item(0));
    EXPECT_EQ(chooser.folder(), jobs / "deep");
    chooser.findChild<QPushButton*>("Command1")->click();
    // OK clears the search flag, accepts the dialog and writes the chosen path into
    // st.program.path.
    EXPECT_EQ(chooser.searchFlag(), 0);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(st.program.path, (jobs / "deep" / "SHAFT.NC").string());

    // Find off again: back in the folder it was switched on in.
    FileChooserWindow again(st, &w);
    // The folder the chooser opens in; Find is switched on here and switched off after setFolder,
    // and must come back to it.
    const auto start = again.folder();
    again.show();
    runEvents(50);
    again.findChild<QPushButton*>("Check1")->click();
    again.setFolder(jobs);
    again.findChild<QPushButton*>("Check1")->click();
    EXPECT_EQ(again.folder(), start);
}

TEST(FileChooserBrowsing, UnreadableFolderAsksRetryOrCancel)
{
    TempDir dir;
    MonotonicClock clock;
    ScriptedOperator ui;
    FakeCard card;
    Station st(clock, ui, card, dir.path());
    // Two queued answers: Retry makes the chooser try the folder again, and Cancel gives up.
    ui.answers = {AnswerRetry, AnswerCancel};
    FileChooserWindow chooser(st, nullptr);
    const auto before = chooser.folder();
    EXPECT_EQ(before, dir.path());

    auto* folders = chooser.findChild<QListWidget*>("Dir1");
    auto* item = new QListWidgetItem("gone", folders);
    // A folder entry carries its full path under Qt::UserRole; this one names a folder that was
    // never made.
    item->setData(Qt::UserRole, QString::fromStdString((dir / "gone").string()));
    emit folders->itemClicked(item);
    ASSERT_EQ(ui.messages.size(), 2u); // Retry tried again, Cancel gave up
    EXPECT_EQ(ui.messages[0].buttons, Buttons::RetryCancel);
    EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
    EXPECT_EQ(chooser.folder(), before);
}

} // namespace
