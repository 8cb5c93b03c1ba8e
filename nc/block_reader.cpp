#include "nc/block_reader.h"

#include "config/settings.h"
#include "core/station.h"
#include "core/text.h"
#include "manual/speed_bars.h"
#include "nc/interpreter.h"
#include "nc/program_display.h"
#include "nc/word.h"
#include "preview/preview_drawing.h"
#include "servo/spindle.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string_view>

namespace quorlan {

namespace {

bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix of a number run that reads as a decimal number: sign, digits, point,
// digits. "1.2.3" gives 1.2, "1-2" gives 1, "--5" gives 0; no digit at all gives 0. `used` is
// the prefix's length, 0 without a digit.
double leadingNumber(std::string_view run, size_t& used)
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
    used = digits == 0 ? 0 : i;
    if (digits == 0)
        return 0;
    // The prefix is plain decimal text, which from_chars reads exactly and without a locale;
    // it takes no plus sign.
    const size_t from = run[0] == '+' ? 1 : 0;
    double v = 0;
    std::from_chars(run.data() + from, run.data() + i, v);
    return v;
}

// A pre-flight pass notes a word the reader could only guess at; the guesses of one line make
// one finding.
void noteGuess(Station& st, const std::string& what)
{
    RunState& r = st.run;
    if (!r.findings.empty() && r.findings.back().kind == PreflightFinding::Kind::Guess &&
        r.findings.back().line == r.lineNumber) {
        r.findings.back().text += "; " + what;
        return;
    }
    PreflightFinding f;
    f.kind = PreflightFinding::Kind::Guess;
    f.line = r.lineNumber;
    f.text = what;
    r.findings.push_back(std::move(f));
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
    while (!r.blockText.empty() && !lineCut(st)) {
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
                const std::string before = r.blockText;
                takeWord(st, c);
                if (r.checking)
                    noteGuess(st, "\"" + before.substr(0, before.size() - r.blockText.size()) +
                                      "\" is taken by no code and ignored");
                break;
            }
            r.currentGWord = st.modal.motionCode;
            executeGWord(st);
            break;
        case 'S': {
            Word v = takeWord(st, 'S');
            if (v && spindleModeOf(s) == SpindleMode::Program && linePolicy(st).spindleWords) {
                setSpindleRpm(st, *v, false);
                st.manual.selectedRpm = *v;
                showSelectedRpm(st);
            }
            break;
        }
        case 'F': {
            const Word v = takeWord(st, 'F');
            if (v && !s.overrideSpd) {
                if (codeNumber(st.modal.motionCode) == 0) {
                    s.rapidSpeed = clampSpeed(s, *v);
                } else {
                    s.cutSpeed = clampSpeed(s, *v);
                    s.plungeSpeed = clampSpeed(s, *v);
                    showSpeedSetting(st, BarCutSpeed, s.cutSpeed);
                    showSpeedSetting(st, BarPlungeSpeed, s.plungeSpeed);
                }
            }
            // The blank after an F word goes with it; anything else stays ("F100X5" keeps X5).
            if (!r.blockText.empty() && r.blockText.front() == ' ')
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
            if (linePolicy(st).executesMCodes)
                executeMWord(st);
            break;
        case '(':
        case '/':
        case '*':
            r.blockText.clear();
            break;
        case '\\':
        case '\'':
            if (linePolicy(st).backslashEndsLine)
                r.blockText.clear();
            else
                r.blockText.erase(0, 1);
            break;
        default:
            r.blockText.erase(0, 1);
            break;
        }
    }
    r.blockText.clear();
}

} // namespace

bool openProgramFile(ProgramFile& file, const std::filesystem::path& path)
{
    closeProgramFile(file);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    file.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        file.text.clear();
        return false;
    }
    file.open = true;
    return true;
}

void closeProgramFile(ProgramFile& file)
{
    file.open = false;
    file.text.clear();
    file.readOffset = 0;
}

bool programFileAtEnd(const ProgramFile& file)
{
    return !file.open || file.readOffset >= file.text.size();
}

bool readProgramLine(ProgramFile& file, std::string& line)
{
    if (programFileAtEnd(file))
        return false;
    const std::string& text = file.text;
    const size_t begin = file.readOffset;
    const size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) {
        line = text.substr(begin);
        file.readOffset = text.size();
        return true;
    }
    line = text.substr(begin, end - begin);
    file.readOffset = end + 1;
    if (text[end] == '\r' && file.readOffset < text.size() && text[file.readOffset] == '\n')
        ++file.readOffset;
    return true;
}

void showFileProgress(Station& st, const ProgramFile& file)
{
    showProgress(st, file.readOffset, file.text.size());
}

bool openRunProgram(Station& st, const std::filesystem::path& path)
{
    st.run.lineNumber = 0;
    return openProgramFile(st.run.program, path);
}

void closeProgram(Station& st) { closeProgramFile(st.run.program); }

bool programAtEnd(const Station& st) { return programFileAtEnd(st.run.program); }

void showRunProgress(Station& st) { showFileProgress(st, st.run.program); }

namespace {
constexpr LinePolicy kRunPolicy{true, true, true, true, false};
constexpr LinePolicy kPreviewPolicy{false, false, false, false, false};
constexpr LinePolicy kCheckPolicy{false, false, true, false, true};
} // namespace

const LinePolicy& linePolicy(const Station& st)
{
    if (st.run.checking)
        return kCheckPolicy;
    return st.preview.drawing ? kPreviewPolicy : kRunPolicy;
}

void executeNextLine(Station& st)
{
    std::string line;
    if (!readProgramLine(st.run.program, line))
        return;
    ++st.run.lineNumber;
    st.run.currentLine = line;
    st.run.blockText = line;
    showProgramLine(st, st.run.currentLine);
    showRunProgress(st);
    executeBlockText(st);
}

void previewNextLine(Station& st)
{
    std::string line;
    if (!readProgramLine(st.preview.file, line))
        return;
    ++st.run.lineNumber;
    st.run.currentLine = line;
    st.run.blockText = line;
    showProgramLine(st, st.run.currentLine);
    st.preview.drawing = true;
    executeBlockText(st);
    st.preview.drawing = false;
}

void executeLine(Station& st, const std::string& line)
{
    ++st.run.lineNumber;
    st.run.currentLine = line;
    st.run.blockText = line;
    executeBlockText(st);
}

std::string outsideComments(const std::string& text)
{
    std::string out = text;
    bool inside = false;
    for (char& c : out) {
        if (c == '(')
            inside = true;
        const bool closing = inside && c == ')';
        if (inside)
            c = ' ';
        if (closing)
            inside = false;
    }
    return out;
}

Word takeWord(Station& st, char letter)
{
    std::string& text = st.run.blockText;
    // Most lines have no comment: then the text itself is what can be seen.
    const bool comment = text.find('(') != std::string::npos;
    const std::string blanked = comment ? outsideComments(text) : std::string();
    const std::string& seen = comment ? blanked : text;
    const size_t g = seen.find('G');
    const size_t m = seen.find('M');
    const size_t limit = std::min(g, m); // npos when neither is there
    const size_t p = seen.find(letter);
    if (p != std::string::npos && p < limit) {
        // A blank typed between the letter and its number does not lose the number.
        size_t b = p + 1;
        while (b < text.size() && (text[b] == ' ' || text[b] == '\t'))
            ++b;
        const size_t begin = b < text.size() && isNumberChar(seen[b]) ? b : p + 1;
        size_t e = begin;
        while (e < text.size() && isNumberChar(seen[e]))
            ++e;
        size_t used = 0;
        const double v = leadingNumber(std::string_view(text).substr(begin, e - begin), used);
        if (st.run.checking && (begin != p + 1 || used == 0 || used != e - begin))
            noteGuess(st, "\"" + text.substr(p, e - p) + "\" is read as " +
                              std::string(1, letter) + generalNumber(v));
        text.erase(p, e - p);
        return v;
    }
    // An arc or threading code without its I, J or K words has them at 0.
    if ((letter == 'I' || letter == 'J' || letter == 'K') && st.run.currentGWord < "G80")
        return 0;
    return std::nullopt;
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
    if (st.run.checking) {
        PreflightFinding f;
        f.kind = PreflightFinding::Kind::Block;
        f.line = st.run.lineNumber;
        f.text = what;
        st.run.findings.push_back(std::move(f));
        return;
    }
    st.ui.message("Line " + std::to_string(st.run.lineNumber) + ": " + what + "\r\n" +
                      st.run.currentLine,
                  Buttons::Ok, Icon::Warning);
}

} // namespace quorlan
