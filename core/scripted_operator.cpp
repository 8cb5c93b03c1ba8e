/*
 * Implements the Operator for tests and tools by recording each call into public fields and
 * answering questions from queues filled beforehand. Each question pops the front of its queue
 * (answers, inputs, passwords, hzChoices, gotoChoices); with that queue empty it gives a fixed
 * cancelling reply. Hooks such as onMessage, onEvents, onDisplay, onSetupDialog, onHZDialog and
 * drawPhase let a test act while a call is under way, before the reply returns.
 */
#include "core/scripted_operator.h"

namespace quorlan {

void ScriptedOperator::showStatus(const std::string& text)
{
    status_ = text;
    statusTrail.push_back(text);
}

Answer ScriptedOperator::message(const std::string& text, Buttons b, Icon icon,
                                 const std::string& title)
{
    // The box is recorded and onMessage runs before an answer is chosen, so a hook sees the text
    // even when the queue supplies the reply.
    messages.push_back({text, b, icon, title});
    if (onMessage)
        onMessage(text);
    if (!answers.empty()) {
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    // Queue empty: OK for an Ok box, No for Yes/No, Cancel for every box that offers it.
    switch (b) {
    case Buttons::Ok: return AnswerOk;
    case Buttons::OkCancel:
    case Buttons::RetryCancel:
    case Buttons::YesNoCancel: return AnswerCancel;
    case Buttons::YesNo: return AnswerNo;
    }
    return AnswerCancel;
}

std::optional<std::string> ScriptedOperator::input(const std::string& prompt, const std::string&,
                                                   const std::string& proposal)
{
    // Prompt and proposal are recorded even when nothing is queued; a queued nullopt and an empty
    // queue both give nullopt, as a cancelled box.
    prompts.push_back(prompt);
    proposals.push_back(proposal);
    if (inputs.empty())
        return std::nullopt;
    auto v = inputs.front();
    inputs.pop_front();
    return v;
}

std::optional<std::string> ScriptedOperator::askPassword()
{
    // Counted before the queue is checked, so each asking shows up, answered or cancelled.
    ++passwordAsked;
    if (passwords.empty())
        return std::nullopt;
    auto v = passwords.front();
    passwords.pop_front();
    return v;
}

void ScriptedOperator::showSetupDialog(const std::string& caption)
{
    setupCaptions.push_back(caption);
    if (onSetupDialog)
        onSetupDialog();
}

void ScriptedOperator::processEvents()
{
    ++eventPasses;
    if (onEvents)
        onEvents();
}

void ScriptedOperator::processDisplayEvents()
{
    ++displayPasses;
    if (onDisplay)
        onDisplay();
}

void ScriptedOperator::showPhase(Phase phase)
{
    phaseTrail.push_back(phase);
    if (drawPhase)
        drawPhase(*this, phase);
}

void ScriptedOperator::setProgramButton(int number, const std::string& caption, bool enabled)
{
    // Numbers 1 to 5 index the six-element array directly, so element 0 is never written; any
    // other number is ignored and reads back as an empty caption, disabled.
    if (number >= 1 && number <= 5)
        buttons[number] = {caption, enabled};
}

std::string ScriptedOperator::programButtonCaption(int number) const
{
    return number >= 1 && number <= 5 ? buttons[number].caption : std::string();
}

bool ScriptedOperator::programButtonEnabled(int number) const
{
    return number >= 1 && number <= 5 && buttons[number].enabled;
}

void ScriptedOperator::runSplash(const std::function<void()>& work)
{
    ++splashRuns;
    work();
}

void ScriptedOperator::showFirstRunWindow(bool* stopSearch)
{
    ++firstRunShown;
    // The pointer is only kept, for a test to set the flag while the window counts as open;
    // closing drops it.
    stopSearchFlag = stopSearch;
}

void ScriptedOperator::closeFirstRunWindow()
{
    ++firstRunClosed;
    stopSearchFlag = nullptr;
}

std::vector<std::string> ScriptedOperator::messageTexts() const
{
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(m.text);
    return out;
}

void ScriptedOperator::showProgramLines(const std::string& top, const std::string& middle,
                                        const std::string& bottom)
{
    programLines[0] = top;
    programLines[1] = middle;
    programLines[2] = bottom;
}

void ScriptedOperator::showProgramName(const std::string& name, const std::string& path)
{
    programName = name;
    programPath = path;
}

void ScriptedOperator::showSpeedBar(int bar, int minimum, int maximum, int value,
                                    const std::string& label)
{
    // Bars 0 to 3 only; another index changes nothing.
    if (bar >= 0 && bar < 4)
        bars[bar] = {minimum, maximum, value, label};
}

void ScriptedOperator::showSpindleBar(int minimum, int maximum, int value,
                                      const std::string& caption)
{
    spindleBar = {minimum, maximum, value, caption};
}

void ScriptedOperator::showReadout(int axis, const std::string& text)
{
    if (axis >= 0 && axis < 3)
        readouts[axis] = text;
    // Counted on every call, also for an axis outside 0 to 2 that changes no readout.
    ++readoutWrites;
}

void ScriptedOperator::previewLine(double x1, double y1, double x2, double y2, bool white)
{
    previewLines.push_back({x1, y1, x2, y2, white});
}

void ScriptedOperator::setPanelEnabled(Panel panel, bool enabled)
{
    panels[panel] = enabled;
    // The names must stay in the order of the Panel enumerators, since the cast indexes them;
    // entries read like "Jog off".
    static const char* const names[] = {"Status", "Speed", "Position", "ProgramButtons", "Quit", "Jog"};
    panelTrail.push_back(std::string(names[static_cast<int>(panel)]) + (enabled ? " on" : " off"));
}

void ScriptedOperator::showJogButtonDown(int index, bool down)
{
    jogButtonTrail.push_back(std::to_string(index) + (down ? " down" : " up"));
}

bool ScriptedOperator::closeMainWindow()
{
    ++closeRequests;
    return allowClose;
}

std::string ScriptedOperator::showHZDialog(const std::string& caption)
{
    hzCaptions.push_back(caption);
    if (onHZDialog)
        onHZDialog();
    // With no choice queued the chooser answers "Cancel".
    if (hzChoices.empty())
        return "Cancel";
    std::string choice = hzChoices.front();
    hzChoices.pop_front();
    return choice;
}

std::optional<std::array<std::string, 2>> ScriptedOperator::showGotoForm(const std::string& x,
                                                                         const std::string& z)
{
    gotoOpened.push_back({x, z});
    // nullopt means Cancel, both when queued and when the queue is empty.
    if (gotoChoices.empty())
        return std::nullopt;
    auto choice = gotoChoices.front();
    gotoChoices.pop_front();
    return choice;
}

} // namespace quorlan
