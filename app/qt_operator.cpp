/*
 * Implements the Operator interface on Qt by forwarding each display call to the MainWindow given
 * to setMainWindow; with no main window set, each call does nothing or returns an empty or
 * negative value. Messages, text input, the password, setup, tool setup and splash windows run as
 * modal dialogs, each parented to the active window or else the main window. While the password
 * and setup dialogs run their loops they are held in password_ and setup_, so closeSetupWindows
 * can reject them from code that runs inside those loops. Text crosses between std::string and
 * QString through qs and ss.
 */
#include "app/qt_operator.h"

#include "app/cfgform.h"
#include "app/first_run_window.h"
#include "app/main_window.h"
#include "app/password_window.h"
#include "app/preview_area.h"
#include "app/splash_window.h"
#include "app/tool_setup.h"
#include "core/station.h"
#include "station/run_log.h"

#include <QApplication>
#include <QEventLoop>
#include <QInputDialog>
#include <QMessageBox>

namespace quorlan {

// The active window comes first, so a dialog opened from another dialog stacks over it; without
// one the parent is main_, which can be null and then gives a top-level dialog.
QWidget* QtOperator::parentWindow() const
{
    if (QWidget* w = QApplication::activeWindow())
        return w;
    return main_;
}

// An empty title falls back to the main window's title, or to MainWindow::kCaption before a main
// window exists.
QString QtOperator::caption(const std::string& title) const
{
    if (!title.empty())
        return qs(title);
    return main_ ? main_->windowTitle() : QString::fromLatin1(MainWindow::kCaption);
}

void QtOperator::showStatus(const std::string& text)
{
    // status_ is written even when a main window exists, so the last text is kept for statusText
    // while main_ is null.
    status_ = text;
    if (main_)
        main_->setStatusText(qs(text));
}

// With a main window, the text is read back from the window itself, so text set there by other
// code is seen too.
std::string QtOperator::statusText() const { return main_ ? ss(main_->statusText()) : status_; }

bool QtOperator::mainWindowActive() const
{
    return main_ && QApplication::activeWindow() == main_;
}

Answer QtOperator::message(const std::string& text, Buttons buttons, Icon icon,
                           const std::string& title)
{
    // No box is shown while the station is closing, and each button set gets a fixed answer: Ok
    // for Ok, No for YesNo, and Cancel for OkCancel, RetryCancel and YesNoCancel.
    if (main_ && closing(main_->station())) {
        // The window is gone: an operation returning after the close tells nothing.
        switch (buttons) {
        case Buttons::Ok: return AnswerOk;
        case Buttons::YesNo: return AnswerNo;
        default: return AnswerCancel;
        }
    }
    // This runs before the box opens, so the text is noted whatever the operator answers.
    if (main_)
        noteRunMessage(main_->station(), text); // the run log's message field
    QMessageBox box(parentWindow());
    box.setWindowTitle(caption(title));
    box.setText(qs(text));
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    }
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // exec blocks in a nested event loop. Any result not listed, such as a close with no button,
    // falls to the default: No for a YesNo box, which has no Cancel button, and Cancel for the
    // others.
    switch (box.exec()) {
    case QMessageBox::Ok: return AnswerOk;
    case QMessageBox::Retry: return AnswerRetry;
    case QMessageBox::Yes: return AnswerYes;
    case QMessageBox::No: return AnswerNo;
    default: return buttons == Buttons::YesNo ? AnswerNo : AnswerCancel;
    }
}

std::optional<std::string> QtOperator::input(const std::string& prompt, const std::string& title,
                                             const std::string& proposal)
{
    // ok stays false when the dialog is cancelled, so a cancel gives nullopt while an accepted
    // empty field gives an empty string.
    bool ok = false;
    const QString v = QInputDialog::getText(parentWindow(), caption(title), qs(prompt),
                                            QLineEdit::Normal, qs(proposal), &ok);
    if (!ok)
        return std::nullopt;
    return ss(v);
}

void QtOperator::processEvents()
{
    // User input is handled too, so a click can run its handler inside the caller's own work.
    QCoreApplication::processEvents();
}

void QtOperator::processDisplayEvents()
{
    // Runs everything except user input, so the window repaints and updates while the operator's
    // clicks and keys wait in the queue.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtOperator::showPhase(Phase phase)
{
    if (main_)
        main_->showPhase(phase);
}

std::optional<std::string> QtOperator::askPassword()
{
    // password_ is set only while ask() runs, so a closeSetupWindows call made during that loop
    // can reject the window and make ask() return.
    PasswordWindow w(parentWindow());
    password_ = &w;
    auto typed = w.ask();
    password_ = nullptr;
    return typed;
}

void QtOperator::showSetupDialog(const std::string& caption)
{
    if (!main_)
        return;
    // The setup form needs the station, so it is not shown without a main window; setup_ is set
    // only while exec runs.
    CfgForm form(main_->station(), qs(caption), parentWindow());
    setup_ = &form;
    form.exec();
    setup_ = nullptr;
}

void QtOperator::closeSetupWindows()
{
    // Rejecting ends the dialog's exec, so askPassword or showSetupDialog returns; when neither
    // dialog is open both pointers are null and nothing happens.
    if (password_)
        password_->reject();
    if (setup_)
        setup_->reject();
}

void QtOperator::showToolSetup(const std::string& caption)
{
    if (!main_)
        return;
    // This dialog is not held in setup_, so closeSetupWindows does not close it.
    ToolSetupWindow w(main_->station(), qs(caption), parentWindow());
    w.exec();
}

void QtOperator::showEditor()
{
    if (main_)
        main_->openEditor();
}

void QtOperator::runSplash(const std::function<void()>& work)
{
    // Blocks until the splash has run the work and accepted itself.
    SplashWindow splash(work);
    splash.exec();
}

void QtOperator::showFirstRunWindow(bool* stopSearch)
{
    // The window is neither modal nor parented, and the flag pointer goes to it. The processEvents
    // call lets it appear before this call returns to the caller's work.
    auto* w = new FirstRunWindow(stopSearch);
    w->show();
    firstRun_ = w;
    QCoreApplication::processEvents();
}

void QtOperator::closeFirstRunWindow()
{
    // Deleting a null pointer does nothing, so a close without a show, or a second close, has no
    // effect.
    delete firstRun_;
    firstRun_ = nullptr;
}

void QtOperator::showProgress(double percent)
{
    if (main_)
        main_->showProgress(percent);
}

void QtOperator::showProgramLines(const std::string& top, const std::string& middle,
                                  const std::string& bottom)
{
    if (main_)
        main_->showProgramLines(qs(top), qs(middle), qs(bottom));
}

void QtOperator::showProgramName(const std::string& name, const std::string& path)
{
    if (main_)
        main_->showProgramName(qs(name), qs(path));
}

void QtOperator::showSpeedBar(int bar, int minimum, int maximum, int value,
                              const std::string& label)
{
    if (main_)
        main_->showSpeedBar(bar, minimum, maximum, value, qs(label));
}

void QtOperator::showJogMode(bool continuous)
{
    if (main_)
        main_->showJogMode(continuous);
}

void QtOperator::showSpindleBar(int minimum, int maximum, int value, const std::string& caption)
{
    if (main_)
        main_->showSpindleBar(minimum, maximum, value, qs(caption));
}

void QtOperator::showReadout(int axis, const std::string& text)
{
    if (main_)
        main_->showReadout(axis, qs(text));
}

void QtOperator::setRpmButtonEnabled(bool enabled)
{
    if (main_)
        main_->setRpmButtonEnabled(enabled);
}

void QtOperator::setPreviewWindow(double left, double top, double width, double height)
{
    if (main_)
        main_->previewArea()->setWindow(left, top, width, height);
}

void QtOperator::previewLine(double x1, double y1, double x2, double y2, bool white)
{
    if (main_)
        main_->previewArea()->line(x1, y1, x2, y2, white);
}

void QtOperator::previewCutBack(const std::vector<PreviewMark>& marks, double shank)
{
    if (main_)
        main_->previewArea()->cutBack(marks, shank);
}

void QtOperator::clearPreview()
{
    if (main_)
        main_->previewArea()->clear();
}

void QtOperator::hideJogPanel()
{
    if (main_)
        main_->hideJogPanel();
}

void QtOperator::showJogPanel()
{
    if (main_)
        main_->showJogPanel();
}

void QtOperator::setPanelEnabled(Panel panel, bool enabled)
{
    if (main_)
        main_->setPanelEnabled(panel, enabled);
}

void QtOperator::focusPanel(Panel panel)
{
    if (main_)
        main_->focusPanel(panel);
}

void QtOperator::showJogButtonDown(int index, bool down)
{
    if (main_)
        main_->showJogButtonDown(index, down);
}

// False without a main window, or when the window refuses the close.
bool QtOperator::closeMainWindow() { return main_ && main_->close(); }

void QtOperator::armTriggerTimer(TriggerTimer timer)
{
    if (main_)
        main_->armTriggerTimer(timer);
}

std::string QtOperator::showHZDialog(const std::string& caption)
{
    // An empty string without a main window.
    return main_ ? main_->showHZDialog(caption) : std::string();
}

std::optional<std::array<std::string, 2>> QtOperator::showGotoForm(const std::string& x,
                                                                   const std::string& z)
{
    // nullopt without a main window, the same as a cancelled form.
    return main_ ? main_->showGotoForm(x, z) : std::nullopt;
}

void QtOperator::previewFillRed(double x1, double y1, double x2, double y2)
{
    if (main_)
        main_->previewArea()->fillRed(x1, y1, x2, y2);
}

void QtOperator::previewApproachLine(double x1, double y1, double x2, double y2)
{
    if (main_)
        main_->previewArea()->approachLine(x1, y1, x2, y2);
}

void QtOperator::setPositionTimer(bool running)
{
    if (main_)
        main_->setPositionTimer(running);
}

void QtOperator::setFileButtonEnabled(bool enabled)
{
    if (main_)
        main_->setFileButtonEnabled(enabled);
}

// False without a main window.
bool QtOperator::fileButtonEnabled() const { return main_ && main_->fileButtonEnabled(); }

// Needs no main window, unlike the forwarding calls.
void QtOperator::beep() { QApplication::beep(); }

void QtOperator::setHomeZeroGotoEnabled(bool enabled)
{
    if (main_)
        main_->setHomeZeroGotoEnabled(enabled);
}

} // namespace quorlan
