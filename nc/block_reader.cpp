#include "nc/block_reader.h"

#include "config/settings.h"
#include "core/station.h"
#include "manual/speed_bars.h"
#include "nc/interpreter.h"
#include "nc/program_display.h"
#include "servo/spindle.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace quorlan {

namespace {

bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix of a number run that reads as a decimal number: sign, digits, point,
// digits. "1.2.3" gives 1.2, "1-2" gives 1, "--5" gives 0; no digit at all gives 0.
double leadingNumber(const std::string& run)
{
    size_t i = 0;
    if (i < run.size() && (run[i] == '-' || run[i] == '+'))
        ++i;
    size_t digits = 0;
    while (i < run.size() && isDigit(run[i]))
        ++i, ++digits;
    if (i < run.size() && run[i] == '.') {
        ++i;
        while (i < run.size() && isDigit(run[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    // The prefix is plain decimal text, so the C locale's reading is exact and locale-proof.
    std::istringstream in(run.substr(0, i));
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    return v;
}

bool readLine(Station& st, std::string& line)
{
    RunState& r = st.run;
    if (!r.programOpen || r.readOffset >= r.programText.size())
        return false;
    const size_t begin = r.readOffset;
    const size_t end = r.programText.find_first_of("\r\n", begin);
    if (end == std::string::npos) {
        line = r.programText.substr(begin);
        r.readOffset = r.programText.size();
        return true;
    }
    line = r.programText.substr(begin, end - begin);
    r.readOffset = end + 1;
    if (r.programText[end] == '\r' && r.readOffset < r.programText.size() &&
        r.programText[r.readOffset] == '\n')
        ++r.readOffset;
    return true;
}

// A letter the modal motion code takes when a group of axis words starts with it. Only the
// drilling cycles read B; no motion code reads A outside its own threading block.
bool modalMotionTakes(const Station& st, char letter)
{
    if (letter != 'A' && letter != 'B')
        return true;
    const int n = codeNumber(st.modal.motionCode);
    return letter == 'B' && isDrillingCycle(n);
}

void executeBlockText(Station& st)
{
    RunState& r = st.run;
    Settings& s = st.settings;
    // A stop request ends the line: nothing after a Halt may start the spindle or a move.
    while (!r.blockText.empty() && !r.stopRequested) {
        r.currentGWord.clear();
        r.currentMWord.clear();
        const char c = r.blockText.front();
        switch (c) {
        case 'X':
        case 'Y':
        case 'Z':
        case 'A':
        case 'B':
            if (!modalMotionTakes(st, c)) {
                // No code of this line takes the word; dropping it keeps the loop moving.
                takeWord(st, c);
                break;
            }
            r.currentGWord = st.modal.motionCode;
            executeGWord(st);
            break;
        case 'S': {
            double v = takeWord(st, 'S');
            if (v != absentMarker && s.spindleMode == 2) {
                setSpindleRpm(st, v, false);
                st.manual.selectedRpm = v;
                showSelectedRpm(st);
            }
            break;
        }
        case 'F': {
            const double v = takeWord(st, 'F');
            if (v != absentMarker && !s.overrideSpd) {
                if (codeNumber(st.modal.motionCode) == 0) {
                    s.rapidSpeed = clampSpeed(s, v);
                } else {
                    s.cutSpeed = clampSpeed(s, v);
                    s.plungeSpeed = clampSpeed(s, v);
                    showSpeedSetting(st, BarCutSpeed, s.cutSpeed);
                    showSpeedSetting(st, BarPlungeSpeed, s.plungeSpeed);
                }
            }
            // The character after an F word goes with it ("F100X5" loses its X).
            if (!r.blockText.empty())
                r.blockText.erase(0, 1);
            break;
        }
        case 'N':
            takeCode(st);
            break;
        case 'G':
            r.currentGWord = takeCode(st);
            executeGWord(st);
            break;
        case 'M':
            r.currentMWord = takeCode(st);
            executeMWord(st);
            break;
        case '(':
        case '/':
        case '*':
        case '\\':
        case '\'':
            r.blockText.clear();
            break;
        default:
            r.blockText.erase(0, 1);
            break;
        }
    }
    r.blockText.clear();
}

} // namespace

bool openProgram(Station& st, const std::filesystem::path& path)
{
    closeProgram(st);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    st.run.programText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    st.run.programOpen = true;
    st.run.readOffset = 0;
    st.run.lineNumber = 0;
    return true;
}

void closeProgram(Station& st)
{
    st.run.programOpen = false;
    st.run.programText.clear();
    st.run.readOffset = 0;
}

bool programAtEnd(const Station& st)
{
    return !st.run.programOpen || st.run.readOffset >= st.run.programText.size();
}

void showRunProgress(Station& st)
{
    showProgress(st, st.run.readOffset, st.run.programText.size());
}

void executeNextLine(Station& st)
{
    std::string line;
    if (!readLine(st, line))
        return;
    ++st.run.lineNumber;
    st.run.currentLine = line;
    st.run.blockText = line;
    showProgramLine(st, st.run.currentLine);
    showRunProgress(st);
    executeBlockText(st);
}

void executeLine(Station& st, const std::string& line)
{
    ++st.run.lineNumber;
    st.run.currentLine = line;
    st.run.blockText = line;
    executeBlockText(st);
}

double takeWord(Station& st, char letter)
{
    std::string& text = st.run.blockText;
    const size_t g = text.find('G');
    const size_t m = text.find('M');
    const size_t limit = std::min(g, m); // npos when neither is there
    const size_t p = text.find(letter);
    if (p != std::string::npos && p < limit) {
        size_t e = p + 1;
        while (e < text.size() && isNumberChar(text[e]))
            ++e;
        const double v = leadingNumber(text.substr(p + 1, e - p - 1));
        text.erase(p, e - p);
        return v;
    }
    // An arc or threading code without its I, J or K words has them at 0.
    if ((letter == 'I' || letter == 'J' || letter == 'K') && st.run.currentGWord < "G80")
        return 0;
    return absentMarker;
}

std::string takeCode(Station& st)
{
    std::string& text = st.run.blockText;
    size_t e = 1;
    while (e < text.size() && isDigit(text[e]))
        ++e;
    if (e < text.size() && text[e] == ' ')
        ++e;
    std::string code = text.substr(0, e);
    while (!code.empty() && code.back() == ' ')
        code.pop_back();
    if (code.size() == 2)
        code.insert(1, "0");
    text.erase(0, e);
    return code;
}

int codeNumber(const std::string& code)
{
    int n = 0;
    for (size_t i = 1; i < code.size() && i < 3 && isDigit(code[i]); ++i)
        n = n * 10 + (code[i] - '0');
    return n;
}

void reportBlockFault(Station& st, const std::string& what)
{
    if (st.run.lineReported == st.run.lineNumber)
        return;
    st.run.lineReported = st.run.lineNumber;
    st.ui.message("Line " + std::to_string(st.run.lineNumber) + ": " + what + "\r\n" +
                      st.run.currentLine,
                  Buttons::Ok, Icon::Warning);
}

} // namespace quorlan
