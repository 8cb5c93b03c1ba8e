#pragma once

#include "core/phase.h"
#include "core/preview_mark.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlan {

// Message-box answers, with the codes the station has always used (Yes = 6, No = 7).
enum Answer : int {
    AnswerOk = 1,
    AnswerCancel = 2,
    AnswerRetry = 4,
    AnswerYes = 6,
    AnswerNo = 7,
};

enum class Buttons { Ok, OkCancel, YesNo, RetryCancel, YesNoCancel };
enum class Icon { None, Information, Question, Warning };
// Panels of the main window that manual control disables and focuses.
enum class Panel { Status, Speed, Position, ProgramButtons, Quit, Jog };
// The main window's two 100 ms one-shot timers that act after a dialog has closed.
enum class TriggerTimer { HomeZero, Goto };

// Everything the core shows the operator or asks of them passes through this interface. The
// station implements it with Qt windows; tests and tools with ScriptedOperator, which records
// every call. Every call is pure, so that no implementation can silently drop a display.
class Operator {
public:
    virtual ~Operator() = default;

    // The main window's status line: set it and repaint it at once.
    virtual void showStatus(const std::string& text) = 0;
    virtual std::string statusText() const = 0;
    // True while the main window is the active window (status countdowns depend on it).
    virtual bool mainWindowActive() const = 0;

    // A modal message box; returns the Answer of the button pressed. An empty title means the
    // main window's caption.
    virtual Answer message(const std::string& text, Buttons buttons = Buttons::Ok,
                           Icon icon = Icon::None, const std::string& title = {}) = 0;
    // A one-line input box; nullopt when cancelled.
    virtual std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                             const std::string& proposal) = 0;

    // Let pending window events run (button presses set request flags meanwhile).
    virtual void processEvents() = 0;
    // Let only the display run: timers, socket notifiers and painting. Presses, keys and the
    // mouse stay queued until the next processEvents.
    virtual void processDisplayEvents() = 0;

    // The main window shows a phase of the station: its program buttons' captions, access keys
    // and enabled states, from the window's own table.
    virtual void showPhase(Phase phase) = 0;

    // The splash window: shown modally; on its first activation it runs `work`, then closes.
    virtual void runSplash(const std::function<void()>& work) = 0;

    // The password window (passform), captioned "Password Required", its box emptied, shown
    // modally: the text typed when OK (or Enter) closed it; nullopt for Cancel, Esc or the
    // close box.
    virtual std::optional<std::string> askPassword() = 0;

    // The setup dialog (cfgform), shown modally with its caption until the operator closes it.
    virtual void showSetupDialog(const std::string& caption) = 0;
    // The program editor (EditForm) on the loaded program, shown modally.
    virtual void showEditor() = 0;

    // The first-run window, shown without blocking while the first-run search runs. Ctrl+F12
    // in it sets *stopSearch.
    virtual void showFirstRunWindow(bool* stopSearch) = 0;
    virtual void closeFirstRunWindow() = 0;

    // The progress bar of the status panel, 0 to 100 percent.
    virtual void showProgress(double percent) = 0;

    // The three-line program display of the status panel, top line first.
    virtual void showProgramLines(const std::string& top, const std::string& middle,
                                  const std::string& bottom) = 0;
    // The loaded program: its file name on the main window, its full path behind it.
    virtual void showProgramName(const std::string& name, const std::string& path) = 0;

    // A speed bar of the main window (0 jog speed, 1 cut, 2 plunge, 3 jog step): its range, as
    // top/left end and bottom/right end, its position and its value label.
    virtual void showSpeedBar(int bar, int minimum, int maximum, int value,
                              const std::string& label) = 0;
    // The jog mode choice: Continuous or Step selected, its caption bold.
    virtual void showJogMode(bool continuous) = 0;
    // The spindle bar (minimum at the top) and the caption of the RPM button.
    virtual void showSpindleBar(int minimum, int maximum, int value, const std::string& caption) = 0;
    // The spindle's RPM button, disabled while the spindle operation it started runs.
    virtual void setRpmButtonEnabled(bool enabled) = 0;
    // A position readout (axis 0 or 2), repainted at once.
    virtual void showReadout(int axis, const std::string& text) = 0;

    // The preview area: its coordinate window (horizontal Z from left, vertical X from top,
    // growing downwards), a line in white or black, and clearing it to black.
    virtual void setPreviewWindow(double left, double top, double width, double height) = 0;
    virtual void previewLine(double x1, double y1, double x2, double y2, bool white) = 0;
    virtual void clearPreview() = 0;
    // The stock cut back at many marks in one go: for each, black from (z, x) to (z, shank) and
    // from (z, -x) to (z, -shank), what the continuous preview's marker leaves there. A window
    // draws it faster than the lines one by one, within a pixel of them.
    virtual void previewCutBack(const std::vector<PreviewMark>& marks, double shank)
    {
        for (const PreviewMark& m : marks) {
            previewLine(m.z, m.x, m.z, shank, false);
            previewLine(m.z, -m.x, m.z, -shank, false);
        }
    }
    // The preview area and the jog panel share one place: bring the preview area to the front
    // (runs, preview mode) or the jog panel (between runs).
    virtual void hideJogPanel() = 0;
    virtual void showJogPanel() = 0;

    // Manual control.
    // Enables or disables a whole panel (the controls in it keep their own states).
    virtual void setPanelEnabled(Panel panel, bool enabled) = 0;
    // Keyboard focus to a panel; a failure is ignored.
    virtual void focusPanel(Panel panel) = 0;
    // A jog button (command9 0 to 3, 10) shown pressed or released.
    virtual void showJogButtonDown(int index, bool down) = 0;
    // Closes the main window, which ends the station; false when the close was refused.
    virtual bool closeMainWindow() = 0;
    // Arms one of the trigger timers; its tick calls homezerotriggertimer_Timer or
    // gototriggertimer_Timer.
    virtual void armTriggerTimer(TriggerTimer timer) = 0;
    // The axis chooser (HZDialog) captioned "HOME" or "ZERO", shown modally: the choice of the
    // button chosen ("X", "Z", "ALL" or "Cancel"), empty when it closed without a choice.
    virtual std::string showHZDialog(const std::string& caption) = 0;
    // The goto dialog (GotoForm), its boxes opening on `x` and `z`, shown modally: the two texts
    // (X, Z) when the operator chose to go, nullopt for Cancel.
    virtual std::optional<std::array<std::string, 2>> showGotoForm(const std::string& x,
                                                                 const std::string& z) = 0;

    // --- runs and the preview ---
    // The stock: a rectangle filled in pure red between two corners of the preview area.
    virtual void previewFillRed(double x1, double y1, double x2, double y2) = 0;
    // The approach to a start line: a line between two points of the preview area in a colour
    // of its own.
    virtual void previewApproachLine(double x1, double y1, double x2, double y2) = 0;
    // The position display's timer; stopped while the preview draws and during a synchronised
    // thread pass.
    virtual void setPositionTimer(bool running) = 0;
    // The File button; disabled while a run or the preview is on.
    virtual void setFileButtonEnabled(bool enabled) = 0;
    virtual bool fileButtonEnabled() const = 0;
    virtual void beep() = 0;
    // Closes the setup dialog and the password window when either is open (the machine is being
    // stopped); their edits are discarded.
    virtual void closeSetupWindows() = 0;
    // The Tool Setup window (Form5), shown modally with its caption until the operator closes it.
    virtual void showToolSetup(const std::string& caption) = 0;
    // The Home, Zero and Goto buttons of the jog panel, disabled while a service test runs.
    virtual void setHomeZeroGotoEnabled(bool enabled) = 0;
};

} // namespace quorlan
