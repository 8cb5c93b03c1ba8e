// The program editor's window: its menus and shortcuts, typing, the clipboard, Save with its
// dialog, Exit and the close box, Open, Find; and the Edit path from the main window.
#include "tests/app/app_fixture.h"

#include "app/edit_form.h"
#include "core/scripted_operator.h"
#include "files/file_chooser.h"

#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace quorlan;
using namespace quorlan::test;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Types text into a widget as keys; '\n' is the Enter key.
// Hands the modal window of type W to `act` once it is up, looking every 20 ms: a loaded
// machine may take longer than any fixed delay to show it. After 20 s the test fails and every
// event loop is ended, so that a window that never came does not hang the suite.
template <class W, class Act> void whenModalShows(Act act, int waitedMs = 0)
{
    QTimer::singleShot(20, [act, waitedMs] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            act(w);
        } else if (waitedMs >= 20000) {
            ADD_FAILURE() << W::staticMetaObject.className() << " did not show";
            QCoreApplication::exit(1);
        } else {
            whenModalShows<W>(act, waitedMs + 20);
        }
    });
}

void typeKeys(QWidget* w, const QString& keys)
{
    const QStringList lines = keys.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClicks(w, lines[i]);
    }
}

// The editor on a loaded program, with the scripted operator answering its boxes and the save
// dialog and the file chooser played by the test.
struct EditFormTest : ::testing::Test {
    TempDir dir;
    SimClock clock;
    ScriptedOperator ui;
    FakeCard card;
    Station st{clock, ui, card, dir / "program"};
    QWidget mainWindow;
    fs::path program = dir / "jobs" / "SHAFT.NC";
    std::unique_ptr<EditForm> form;

    std::vector<std::string> saveAsked; // start paths of the save dialog
    QString saveAnswer;                 // the dialog's answer; empty: cancelled
    int chooserShown = 0;
    std::function<void()> chooser;      // what the operator does in the file chooser

    void SetUp() override
    {
        fs::create_directories(st.programFolder);
        ASSERT_TRUE(writeDefaultMachineFile(st));
        ASSERT_TRUE(writeDefaultDefaultsFile(st, "0"));
        st.servo.demoMode = true;
        writeText(program, "G00 X1\r\nG01 Z-1\r\n");
        chooseProgram(st, program.string(), "SHAFT.NC");
        ASSERT_TRUE(openChosenProgram(st));
        ui.messages.clear();
        mainWindow.resize(1000, 600);
        saveAnswer = QString::fromStdString(program.string());
    }

    EditForm& open()
    {
        form = std::make_unique<EditForm>(st, &mainWindow);
        form->askSaveName = [this](const QString& start) {
            saveAsked.push_back(start.toStdString());
            return saveAnswer;
        };
        form->showChooser = [this] {
            ++chooserShown;
            if (chooser)
                chooser();
        };
        EXPECT_TRUE(form->load());
        form->show();
        QApplication::setActiveWindow(form.get());
        form->textArea()->setFocus();
        return *form;
    }

    QAction* action(const char* menu, const char* text) const
    {
        for (QAction* a : form->findChild<QMenu*>(menu)->actions())
            if (a->text() == text)
                return a;
        ADD_FAILURE() << "no " << text;
        return nullptr;
    }

    // Puts the cursor at the end of the text and types there.
    void typeAtEnd(const QString& keys)
    {
        form->textArea()->moveCursor(QTextCursor::End);
        typeKeys(form->textArea(), keys);
    }

    void select(int start, int length)
    {
        QTextCursor c = form->textArea()->textCursor();
        c.setPosition(start);
        c.setPosition(start + length, QTextCursor::KeepAnchor);
        form->textArea()->setTextCursor(c);
    }
};

} // namespace

TEST_F(EditFormTest, WindowMenusAndTextArea)
{
    EditForm& f = open();
    EXPECT_EQ(f.objectName(), "EditForm");
    EXPECT_EQ(f.windowTitle().toStdString(), "Edit  -  [" + program.string() + "]");
    EXPECT_EQ(f.size(), QSize(900, 540));
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(f.textArea()->toPlainText(), "G00 X1\nG01 Z-1\n");
    EXPECT_FALSE(f.modified());

    // Every item between separators, also above the first and below the last.
    auto items = [&](const char* menu) {
        QStringList out;
        for (QAction* a : f.findChild<QMenu*>(menu)->actions())
            out << (a->isSeparator() ? QString("-") : a->text() + "|" + a->shortcut().toString());
        return out;
    };
    EXPECT_EQ(f.menuBar()->actions().at(0)->text(), "&File");
    EXPECT_EQ(f.menuBar()->actions().at(1)->text(), "&Edit");
    EXPECT_EQ(items("mnuFile"),
              QStringList({"-", "&Open|Ctrl+O", "-", "&Save...|Ctrl+S", "-", "E&xit|", "-"}));
    EXPECT_EQ(items("mnuEdit"), QStringList({"-", "Cu&t|", "-", "&Copy|", "-", "&Paste|", "-",
                                             "&Find|Ctrl+F", "-"}));

    // The text area keeps 120 twips (8 pixels) to the edges below the menu, and 500 twips at least.
    const int bar = f.menuBar()->height();
    EXPECT_EQ(f.textArea()->geometry(), QRect(8, bar + 8, 900 - 16, 540 - bar - 16));
    f.resize(40, 40 + bar);
    EXPECT_EQ(f.textArea()->size(), QSize(33, 33));
}

TEST_F(EditFormTest, TypedLettersGoInUpperCasePastedTextAsItIs)
{
    EditForm& f = open();
    f.textArea()->clear();
    f.textArea()->document()->setModified(false);
    QTest::keyClicks(f.textArea(), "g01 x1.5");
    EXPECT_EQ(f.textArea()->toPlainText(), "G01 X1.5");
    EXPECT_TRUE(f.modified());

    QApplication::clipboard()->setText("g01");
    action("mnuEdit", "&Paste")->trigger();
    EXPECT_EQ(f.textArea()->toPlainText(), "G01 X1.5g01");

    select(0, 4);
    action("mnuEdit", "Cu&t")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "G01 ");
    EXPECT_EQ(f.textArea()->toPlainText(), "X1.5g01");
    select(0, 4);
    action("mnuEdit", "&Copy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "X1.5");
    select(4, 3);
    action("mnuEdit", "&Paste")->trigger();
    EXPECT_EQ(f.textArea()->toPlainText(), "X1.5X1.5");
}

TEST_F(EditFormTest, CtrlSSavesThroughTheDialogKeepingTheFilesLineEnds)
{
    EditForm& f = open();
    typeAtEnd("m30\n");
    QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saveAsked, std::vector<std::string>{program.string()});
    EXPECT_EQ(readText(program), "G00 X1\r\nG01 Z-1\r\nM30\r\n");
    EXPECT_FALSE(f.modified());
    EXPECT_TRUE(ui.messages.empty());

    // Cancelled dialog: nothing written, still modified.
    typeAtEnd("x");
    saveAnswer.clear();
    QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saveAsked.size(), 2u);
    EXPECT_TRUE(f.modified());
    EXPECT_EQ(readText(program), "G00 X1\r\nG01 Z-1\r\nM30\r\n");
}

TEST_F(EditFormTest, AFailedSaveSaysWhyAndKeepsModifiedAndCaption)
{
    EditForm& f = open();
    const QString caption = f.windowTitle();
    typeAtEnd("m30");
    saveAnswer = QString::fromStdString((dir / "nowhere" / "SHAFT.NC").string());
    action("mnuFile", "&Save...")->trigger();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("No such file or directory"), std::string::npos);
    EXPECT_TRUE(f.modified());
    EXPECT_EQ(f.windowTitle(), caption);
    EXPECT_EQ(ui.programPath, program.string());
}

TEST_F(EditFormTest, SaveUnderANewNameMovesTheCaptionAndTheMainWindow)
{
    EditForm& f = open();
    typeAtEnd("m30");
    const fs::path copy = dir / "jobs" / "SHAFT2.NC";
    saveAnswer = QString::fromStdString(copy.string());
    action("mnuFile", "&Save...")->trigger();
    EXPECT_EQ(readText(copy), "G00 X1\r\nG01 Z-1\r\nM30");
    EXPECT_EQ(f.windowTitle().toStdString(), "Edit  -  [" + copy.string() + "]");
    EXPECT_EQ(ui.programName, "SHAFT2.NC");
    EXPECT_EQ(ui.programPath, copy.string());
    EXPECT_TRUE(fs::exists(dir / "jobs" / "SHAFT2.CFG"));
    // The next Save starts from the new name.
    action("mnuFile", "&Save...")->trigger();
    EXPECT_EQ(saveAsked.back(), copy.string());
}

TEST_F(EditFormTest, ExitAndTheCloseBoxAskSaveChanges)
{
    EditForm& f = open();
    // Untouched: Exit closes at once.
    action("mnuFile", "E&xit")->trigger();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(ui.messages.empty());

    // Yes saves and keeps the editor open; a second Exit closes it.
    open();
    typeAtEnd("m30");
    ui.answers = {AnswerYes};
    action("mnuFile", "E&xit")->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(readText(program), "G00 X1\r\nG01 Z-1\r\nM30");
    action("mnuFile", "E&xit")->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Save changes?"});

    // The close box and Esc ask as well: Cancel stays, No closes without saving.
    open();
    typeAtEnd("x");
    ui.messages.clear();
    ui.answers = {AnswerCancel, AnswerCancel, AnswerNo};
    form->close();
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>(3, "Save changes?"));
    EXPECT_EQ(readText(program), "G00 X1\r\nG01 Z-1\r\nM30");
}

TEST_F(EditFormTest, OpenAsksBeforeDroppingEditsAndReloadsFromDisk)
{
    EditForm& f = open();
    typeAtEnd("x");
    ui.answers = {AnswerCancel};
    QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(chooserShown, 0);
    EXPECT_TRUE(f.modified());

    // No: the chooser, cancelled there, and the program read again from disk.
    ui.answers = {AnswerNo};
    QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(chooserShown, 1);
    EXPECT_EQ(f.textArea()->toPlainText(), "G00 X1\nG01 Z-1\n");
    EXPECT_FALSE(f.modified());

    // Another program chosen: its text and its caption.
    const fs::path other = dir / "jobs" / "PIN.NC";
    writeText(other, "G00 Z5\n");
    chooser = [&] { chooseProgram(st, other.string(), "PIN.NC"); };
    action("mnuFile", "&Open")->trigger();
    EXPECT_EQ(f.textArea()->toPlainText(), "G00 Z5\n");
    EXPECT_EQ(f.windowTitle().toStdString(), "Edit  -  [" + other.string() + "]");
    EXPECT_EQ(st.settings.programBasePath, (dir / "jobs" / "PIN").string());

    // A chosen program that cannot be read closes the editor instead of showing it empty.
    ui.messages.clear();
    chooser = [&] { chooseProgram(st, (dir / "jobs" / "GONE.NC").string(), "GONE.NC"); };
    action("mnuFile", "&Open")->trigger();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Rejected);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("cannot be read"), std::string::npos);
}

TEST_F(EditFormTest, AProgramThatCannotBeReadOpensNoEditor)
{
    fs::remove(program);
    EditForm f(st, &mainWindow);
    EXPECT_FALSE(f.load());
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(EditFormTest, CtrlFFindsWrapsAndRepeats)
{
    EditForm& f = open();
    ui.inputs = {std::string("z")};
    QTest::keyClick(&f, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(f.textArea()->textCursor().selectedText(), "Z");
    EXPECT_EQ(f.textArea()->textCursor().selectionStart(), 11);
    // Again: no box, it wraps round to the same Z.
    QTest::keyClick(&f, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(f.textArea()->textCursor().selectionStart(), 11);
    EXPECT_EQ(ui.prompts.size(), 1u);
    EXPECT_FALSE(f.modified());
}

// The main window's Edit path: QtOperator::showEditor opens EditForm on the loaded program,
// typed text saved with Ctrl+S through the real save dialog lands in the file.
TEST_F(AppFixture, ShowEditorOpensTheLoadedProgramAndCtrlSSavesIt)
{
    const fs::path program = dir / "jobs" / "SHAFT.NC";
    writeText(program, "G00 X1\r\n");
    open();
    chooseProgram(st, program.string(), "SHAFT.NC");

    std::string caption, shown;
    whenModalShows<EditForm>([&](EditForm* editor) {
        caption = editor->windowTitle().toStdString();
        shown = editor->textArea()->toPlainText().toStdString();
        editor->textArea()->moveCursor(QTextCursor::End);
        typeKeys(editor->textArea(), "g01 z-1\n");
        whenModalShows<QFileDialog>([&, editor](QFileDialog* dialog) {
            EXPECT_EQ(dialog->selectedFiles().value(0).toStdString(), program.string());
            QMetaObject::invokeMethod(dialog, "accept");
            QTimer::singleShot(0, editor, [editor] { editor->exitClicked(); });
        });
        // Shortcuts reach the active window only; the offscreen platform activates a new window
        // when it gets round to it.
        QApplication::setActiveWindow(editor);
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    });
    ui.showEditor();

    EXPECT_EQ(caption, "Edit  -  [" + program.string() + "]");
    EXPECT_EQ(shown, "G00 X1\n");
    EXPECT_EQ(readText(program), "G00 X1\r\nG01 Z-1\r\n");
}
