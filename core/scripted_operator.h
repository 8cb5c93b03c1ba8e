#pragma once

#include "core/operator.h"

#include <array>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace quorlan {

// The operator of tests and command-line tools: records everything shown and answers questions
// from a queue. With the queue empty it gives each box's cancelling answer (OK, Cancel, No), so
// an unexpected question never hangs a test.
class ScriptedOperator : public Operator {
public:
    struct Shown {
        std::string text;
        Buttons buttons;
        Icon icon;
        std::string title;
    };

    std::vector<Shown> messages;          // every message box, in order
    std::vector<std::string> statusTrail; // every status-line text, in order
    std::deque<Answer> answers;           // answers for the next questions
    std::deque<std::optional<std::string>> inputs;
    std::vector<std::string> prompts; // every input box prompt
    std::vector<std::string> proposals; // ... and the answer it proposed
    // Answers of the password window, in order; with none left it is cancelled.
    std::deque<std::optional<std::string>> passwords;
    int passwordAsked = 0;
    std::vector<std::string> setupCaptions; // every showing of the setup dialog
    std::function<void()> onSetupDialog;    // what the operator does in it
    int editorShown = 0;
    bool active = true;               // main window active
    int eventPasses = 0;              // calls to processEvents
    int displayPasses = 0;            // calls to processDisplayEvents
    int splashRuns = 0;
    int firstRunShown = 0;
    int firstRunClosed = 0;
    bool* stopSearchFlag = nullptr;
    // Called on every processEvents: a test's way to press a key or a button mid-operation.
    std::function<void()> onEvents;
    // Called on every processDisplayEvents: a display timer of a test. No press lands there.
    std::function<void()> onDisplay;
    // Called as each message box is shown, before it is answered.
    std::function<void(const std::string& text)> onMessage;

    struct Button {
        std::string caption;
        bool enabled = false;
    };
    Button buttons[6];

    void showStatus(const std::string& text) override;
    std::string statusText() const override { return status_; }
    bool mainWindowActive() const override { return active; }
    Answer message(const std::string& text, Buttons buttons, Icon icon,
                   const std::string& title) override;
    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& proposal) override;
    void processEvents() override;
    void processDisplayEvents() override;
    // Every phase shown, in order. `drawPhase` draws one on `buttons` as the window would
    // (tests/support/window_buttons.h); empty, the buttons stay as they are.
    std::vector<Phase> phaseTrail;
    std::function<void(ScriptedOperator&, Phase)> drawPhase;
    void showPhase(Phase phase) override;
    // The program buttons 1 to 5 as a test sets and reads them.
    void setProgramButton(int number, const std::string& caption, bool enabled);
    std::string programButtonCaption(int number) const;
    bool programButtonEnabled(int number) const;
    std::optional<std::string> askPassword() override;
    void showSetupDialog(const std::string& caption) override;
    void showEditor() override { ++editorShown; }
    void runSplash(const std::function<void()>& work) override;
    void showFirstRunWindow(bool* stopSearch) override;
    void closeFirstRunWindow() override;

    // The main window's displays as last shown.
    struct Bar {
        int minimum = 0, maximum = 0, value = 0;
        std::string label;
    };
    Bar bars[4];
    Bar spindleBar;
    bool jogContinuous = false;
    std::string readouts[3];
    int readoutWrites = 0;
    struct Line {
        double x1, y1, x2, y2;
        bool white;
    };
    std::vector<Line> previewLines;
    std::string programLines[3];
    std::string programName, programPath;
    double progress = -1;
    bool rpmButtonEnabled = true;
    struct Window {
        double left = 0, top = 0, width = 0, height = 0;
    };
    Window previewWindow;
    int previewClears = 0;
    bool jogPanelInFront = true; // the jog panel, else the preview area, in front

    void showProgress(double percent) override { progress = percent; }
    void showProgramLines(const std::string& top, const std::string& middle,
                          const std::string& bottom) override;
    void showProgramName(const std::string& name, const std::string& path) override;
    void showSpeedBar(int bar, int minimum, int maximum, int value,
                      const std::string& label) override;
    void showJogMode(bool continuous) override { jogContinuous = continuous; }
    void showSpindleBar(int minimum, int maximum, int value, const std::string& caption) override;
    void showReadout(int axis, const std::string& text) override;
    void setRpmButtonEnabled(bool enabled) override { rpmButtonEnabled = enabled; }
    void setPreviewWindow(double left, double top, double width, double height) override
    {
        previewWindow = {left, top, width, height};
    }
    void previewLine(double x1, double y1, double x2, double y2, bool white) override;
    void clearPreview() override { ++previewClears; }
    void hideJogPanel() override { jogPanelInFront = false; }
    void showJogPanel() override { jogPanelInFront = true; }

    // Runs and the preview.
    struct Rect {
        double x1, y1, x2, y2;
    };
    std::vector<Rect> redRects;      // every filled red rectangle, in order
    bool positionTimerRunning = true;
    int positionTimerStops = 0;
    bool fileEnabled = true;
    int beeps = 0;

    void previewFillRed(double x1, double y1, double x2, double y2) override
    {
        redRects.push_back({x1, y1, x2, y2});
    }
    std::vector<Rect> approachLines; // the approach to a start line, leg by leg
    void previewApproachLine(double x1, double y1, double x2, double y2) override
    {
        approachLines.push_back({x1, y1, x2, y2});
    }
    void setPositionTimer(bool running) override
    {
        if (positionTimerRunning && !running)
            ++positionTimerStops;
        positionTimerRunning = running;
    }
    void setFileButtonEnabled(bool enabled) override { fileEnabled = enabled; }
    bool fileButtonEnabled() const override { return fileEnabled; }
    void beep() override { ++beeps; }
    int setupWindowsClosed = 0;
    void closeSetupWindows() override { ++setupWindowsClosed; }
    std::vector<std::string> toolSetupCaptions; // every showing of the Tool Setup window
    std::function<void()> onToolSetup;          // what the operator does in it
    void showToolSetup(const std::string& caption) override
    {
        toolSetupCaptions.push_back(caption);
        if (onToolSetup)
            onToolSetup();
    }
    bool homeZeroGotoEnabled = true;
    void setHomeZeroGotoEnabled(bool enabled) override { homeZeroGotoEnabled = enabled; }

    // Texts of all message boxes, for compact assertions.
    std::vector<std::string> messageTexts() const;

    // Manual control: the panels' states (all enabled at first), every change in order as
    // "Jog off" / "Jog on", the focus, the jog buttons shown pressed, the trigger timers armed.
    std::map<Panel, bool> panels{{Panel::Status, true},         {Panel::Speed, true},
                                 {Panel::Position, true},       {Panel::ProgramButtons, true},
                                 {Panel::Quit, true},           {Panel::Jog, true}};
    std::vector<std::string> panelTrail;
    Panel focused = Panel::Position;
    std::vector<std::string> jogButtonTrail; // "3 down", "3 up"
    int closeRequests = 0;
    bool allowClose = true;
    std::vector<TriggerTimer> armedTimers;
    // The chooser: captions shown, and the buttons the operator chooses, in order (with none
    // left: "Cancel"). `onHZDialog` runs while it is shown.
    std::vector<std::string> hzCaptions;
    std::deque<std::string> hzChoices;
    std::function<void()> onHZDialog;
    // The goto dialog: the texts it opened on, and what the operator leaves in the boxes when
    // going (nullopt: Cancel; with none left: Cancel).
    std::vector<std::array<std::string, 2>> gotoOpened;
    std::deque<std::optional<std::array<std::string, 2>>> gotoChoices;

    void setPanelEnabled(Panel panel, bool enabled) override;
    void focusPanel(Panel panel) override { focused = panel; }
    void showJogButtonDown(int index, bool down) override;
    bool closeMainWindow() override;
    void armTriggerTimer(TriggerTimer timer) override { armedTimers.push_back(timer); }
    std::string showHZDialog(const std::string& caption) override;
    std::optional<std::array<std::string, 2>> showGotoForm(const std::string& x,
                                                         const std::string& z) override;

private:
    std::string status_;
};

} // namespace quorlan
