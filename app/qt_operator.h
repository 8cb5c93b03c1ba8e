/*
 * Declares QtOperator, which carries out the core's Operator calls on Qt windows. Nearly every
 * call needs the MainWindow given to setMainWindow and falls back to doing nothing while there is
 * none. It also keeps the status text that is set before that window exists, and holds the
 * first-run window and the modal password and setup dialogs while they are open. qs and ss convert
 * strings between std::string and QString through the local 8-bit encoding, and every call that
 * passes text to the window uses them.
 */
#pragma once

#include "core/operator.h"

#include <QPointer>
#include <QString>

class QDialog;
class QWidget;

namespace quorlan {

class MainWindow;

// The operator interface on Qt windows.
class QtOperator final : public Operator {
public:
    // Passing nullptr puts every forwarding call back on its no-window path.
    void setMainWindow(MainWindow* w) { main_ = w; }

    void showStatus(const std::string& text) override;
    std::string statusText() const override;
    bool mainWindowActive() const override;
    Answer message(const std::string& text, Buttons buttons, Icon icon,
                   const std::string& title) override;
    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& proposal) override;
    void processEvents() override;
    void processDisplayEvents() override;
    void showPhase(Phase phase) override;
    std::optional<std::string> askPassword() override;
    void showSetupDialog(const std::string& caption) override;
    void showEditor() override;
    void runSplash(const std::function<void()>& work) override;
    void showFirstRunWindow(bool* stopSearch) override;
    void closeFirstRunWindow() override;
    void showProgress(double percent) override;
    void showProgramLines(const std::string& top, const std::string& middle,
                          const std::string& bottom) override;
    void showProgramName(const std::string& name, const std::string& path) override;
    void showSpeedBar(int bar, int minimum, int maximum, int value,
                      const std::string& label) override;
    void showJogMode(bool continuous) override;
    void showSpindleBar(int minimum, int maximum, int value, const std::string& caption) override;
    void showReadout(int axis, const std::string& text) override;
    void setRpmButtonEnabled(bool enabled) override;
    void setPreviewWindow(double left, double top, double width, double height) override;
    void previewLine(double x1, double y1, double x2, double y2, bool white) override;
    void previewCutBack(const std::vector<PreviewMark>& marks, double shank) override;
    void clearPreview() override;
    void hideJogPanel() override;
    void showJogPanel() override;
    void setPanelEnabled(Panel panel, bool enabled) override;
    void focusPanel(Panel panel) override;
    void showJogButtonDown(int index, bool down) override;
    bool closeMainWindow() override;
    void armTriggerTimer(TriggerTimer timer) override;
    std::string showHZDialog(const std::string& caption) override;
    std::optional<std::array<std::string, 2>> showGotoForm(const std::string& x,
                                                         const std::string& z) override;
    void previewFillRed(double x1, double y1, double x2, double y2) override;
    void previewApproachLine(double x1, double y1, double x2, double y2) override;
    void setPositionTimer(bool running) override;
    void setFileButtonEnabled(bool enabled) override;
    bool fileButtonEnabled() const override;
    void beep() override;

    // Rejects the password and setup dialogs if they are open; the other windows stay as they are.
    void closeSetupWindows() override;
    void showToolSetup(const std::string& caption) override;
    void setHomeZeroGotoEnabled(bool enabled) override;

private:
    QWidget* parentWindow() const;
    QString caption(const std::string& title) const;

    MainWindow* main_ = nullptr;
    std::string status_; // shown before the main window exists
    // The window made by showFirstRunWindow, owned here until closeFirstRunWindow deletes it.
    QWidget* firstRun_ = nullptr;
    // A QPointer becomes null when its dialog is destroyed, so closeSetupWindows never rejects a
    // dialog that no longer exists.
    QPointer<QDialog> setup_;    // the setup dialog while it is shown
    QPointer<QDialog> password_; // the password window while it is shown
};

// The byte count is passed explicitly, so zero bytes inside the string are kept and no terminator
// is needed.
inline QString qs(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string ss(const QString& s) { return s.toLocal8Bit().toStdString(); }

} // namespace quorlan
