/*
 * Handles the start-at-line key. startAtLineKey checks that Start may be pressed, proposes a line
 * and checks the operator's answer, then hands off to confirmStartAtLine. That function plans the
 * restart, draws the approach and asks for OK before startProgram runs from the plan's line. Both
 * check startAllowed, because confirmStartAtLine can also be called on its own.
 */
#include "station/start_line.h"

#include "config/settings.h"
#include "core/station.h"
#include "manual/jog.h"
#include "nc/block_reader.h"
#include "nc/restart.h"
#include "nc/run_control.h"
#include "preview/preview_drawing.h"
#include "station/phase_machine.h"
#include "station/program_buttons.h"

#include <cstdlib>

namespace quorlan {

namespace {

bool startAllowed(const Station& st)
{
    // Start needs the current phase to have a row whose press is Start, no run going, manual
    // control allowed and a program loaded.
    const auto row = phaseRow(currentPhase(st), 3);
    return row && row->press == Press::Start && !st.run.running && manualControlAllowed(st) &&
           !st.program.path.empty();
}

// The line after the last one the loaded program's last run completed; 1 when it ran none, ran
// to its end or another program ran last.
int proposedLine(const Station& st, int programLines)
{
    if (st.cycle.run.program != st.program.path)
        return 1;
    const int next = st.run.lineDone + 1;
    // E.g. with 40 lines, lineDone 12 proposes 13, and lineDone 40 gives 41, which falls back to
    // 1.
    return next > programLines ? 1 : next;
}

// Counts lines through readProgramLine itself, so the proposal's upper limit uses the same idea of
// a line as the reader.
int lineCount(const std::string& text)
{
    ProgramFile file;
    file.text = text;
    file.open = true;
    int lines = 0;
    std::string line;
    while (readProgramLine(file, line))
        ++lines;
    return lines;
}

// The approach as the preview draws it: horizontal Z, vertical X.
void drawApproach(Station& st, const RestartPlan& plan)
{
    st.ui.clearPreview();
    setPreviewScale(st);
    drawStock(st, -25);
    for (const ApproachLeg& leg : plan.approach)
        st.ui.previewApproachLine(leg.from[AxisZ], leg.from[AxisX], leg.to[AxisZ], leg.to[AxisX]);
    // The jog panel stays hidden while the approach is shown. confirmStartAtLine shows it again on
    // Cancel.
    st.ui.hideJogPanel();
}

} // namespace

bool startAtLineKey(Station& st)
{
    // False only when Start is not allowed. A failed open, a cancelled input or a bad number still
    // count as the key being handled.
    if (!startAllowed(st))
        return false;
    ProgramFile file;
    if (!openLoadedProgram(st, file))
        return true;
    const std::string proposal = std::to_string(proposedLine(st, lineCount(file.text)));
    const auto answer = st.ui.input("Start at line:", "Start at Line", proposal);
    if (!answer)
        return true;
    char* end = nullptr;
    const long line = std::strtol(answer->c_str(), &end, 10);
    // The end-pointer check refuses "12a". The upper bound keeps the value within int for the cast
    // below. "0" and "" are refused too.
    if (answer->empty() || *end != '\0' || line < 1 || line > 100000000) {
        st.ui.message("\"" + *answer + "\" is no line number: the program's lines count from 1.",
                      Buttons::Ok, Icon::Warning);
        return true;
    }
    confirmStartAtLine(st, static_cast<int>(line));
    return true;
}

void confirmStartAtLine(Station& st, int line)
{
    if (!startAllowed(st) || !settingsReadable(st))
        return;
    ProgramFile file;
    if (!openLoadedProgram(st, file))
        return;
    // The message and the start both use plan.line, not the line that was asked for.
    const RestartPlan plan = planRestart(st, file.text, line, true);
    if (!plan.ok()) {
        st.ui.message("The program cannot start at line " + std::to_string(line) + ": " + plan.why,
                      Buttons::Ok, Icon::Warning);
        return;
    }
    drawApproach(st, plan);
    std::string text;
    for (const std::string& item : restartText(st, plan))
        text += item + "\r\n";
    text += "\r\nOK runs the approach, then the program from line " + std::to_string(plan.line) +
            "; Cancel changes nothing.";
    // Anything but OK restores the jog panel that drawApproach hid. Nothing else changes.
    if (st.ui.message(text, Buttons::OkCancel, Icon::Question, "Start at Line") != AnswerOk) {
        st.ui.showJogPanel();
        return;
    }
    startProgram(st, plan.line);
}

} // namespace quorlan
