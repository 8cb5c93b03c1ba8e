#include "core/scripted_operator.h"

namespace quorlan {

void ScriptedOperator::showStatus(const std::string& text)
{
    status_ = text;
    statusTrail.push_back(text);
}

int ScriptedOperator::message(const std::string& text, Buttons b, Icon icon,
                              const std::string& title)
{
    messages.push_back({text, b, icon, title});
    if (!answers.empty()) {
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    switch (b) {
    case Buttons::Ok: return AnswerOk;
    case Buttons::OkCancel:
    case Buttons::RetryCancel: return AnswerCancel;
    case Buttons::YesNo: return AnswerNo;
    }
    return AnswerCancel;
}

std::optional<std::string> ScriptedOperator::input(const std::string& prompt, const std::string&,
                                                   const std::string&)
{
    prompts.push_back(prompt);
    if (inputs.empty())
        return std::nullopt;
    auto v = inputs.front();
    inputs.pop_front();
    return v;
}

void ScriptedOperator::processEvents()
{
    ++eventPasses;
    if (onEvents)
        onEvents();
}

void ScriptedOperator::setProgramButton(int number, const std::string& caption, bool enabled)
{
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

} // namespace quorlan
