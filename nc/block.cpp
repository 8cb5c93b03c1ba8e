#include "nc/block.h"

#include "core/text.h"

#include <algorithm>
#include <charconv>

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

// The letters a G code takes, in the order it takes them.
std::string_view gLetters(int g)
{
    switch (g) {
    case 0: return "XYZF";
    case 1: return "XYZFS";
    case 2:
    case 3: return "XYZIJKFSR";
    case 4: return "/";
    case 33:
    case 74: return "XIZFKASU";
    case 92: return "XYZ";
    default: return isDrillingCycle(g) ? "XYZIJDBRF" : "";
    }
}

// The letters an M code takes: the speed of a spindle start, the tool of a change.
std::string_view mLetters(int m)
{
    switch (m) {
    case 3:
    case 4:
    case 13:
    case 14: return "S";
    case 6: return "T";
    default: return "";
    }
}

// The codes that become the modal motion.
bool isMotionCode(int g) { return g == 0 || g == 1 || g == 2 || g == 3 || isDrillingCycle(g); }

// The modal motion takes this letter when a group of axis words starts with it. Only the drilling
// cycles read B; no motion code reads A outside its own threading block.
bool modalMotionTakes(std::string_view motion, char letter)
{
    if (letter != 'A' && letter != 'B')
        return true;
    return letter == 'B' && isDrillingCycle(codeNumber(motion));
}

void takeWords(std::string& text, BlockItem& item, std::string_view letters)
{
    for (const char letter : letters)
        item.take(letter, takeWord(text, letter, item.code, &item.guesses));
}

} // namespace

Word BlockItem::word(char letter) const
{
    for (const BlockWord& w : taken())
        if (w.letter == letter)
            return w.value;
    return std::nullopt;
}

int BlockItem::number() const { return codeNumber(code); }

bool isDrillingCycle(int g)
{
    return g == 81 || g == 82 || g == 83 || g == 84 || g == 87 || g == 88;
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

Word takeWord(std::string& text, char letter, std::string_view code,
              std::vector<std::string>* guesses)
{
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
        if (guesses && (begin != p + 1 || used == 0 || used != e - begin))
            guesses->push_back("\"" + text.substr(p, e - p) + "\" is read as " +
                               std::string(1, letter) + generalNumber(v));
        text.erase(p, e - p);
        return v;
    }
    // An arc or threading code without its I, J or K words has them at 0.
    if ((letter == 'I' || letter == 'J' || letter == 'K') && code < std::string_view("G80"))
        return 0;
    return std::nullopt;
}

std::string takeCode(std::string& text)
{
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

int codeNumber(std::string_view code)
{
    int n = 0;
    for (size_t i = 1; i < code.size() && i < 3 && isDigit(code[i]); ++i)
        n = n * 10 + (code[i] - '0');
    return n;
}

Block readBlock(std::string_view line, std::string_view motionCode)
{
    Block block;
    block.items.reserve(4);
    bool runEnded = false;
    bool threadMarkers = false;
    std::string motion(motionCode);
    std::string text(line);
    while (!text.empty()) {
        const char c = text.front();
        BlockItem item;
        switch (c) {
        case 'X':
        case 'Y':
        case 'Z':
        case 'A':
        case 'B':
            if (!modalMotionTakes(motion, c)) {
                // No code of this line takes the word; it is read and dropped.
                const std::string before = text;
                item.kind = BlockItem::Kind::Drop;
                item.take(c, takeWord(text, c, "", &item.guesses));
                item.guesses.push_back("\"" + before.substr(0, before.size() - text.size()) +
                                       "\" is taken by no code and ignored");
                break;
            }
            item.kind = BlockItem::Kind::Modal;
            item.code = motion;
            takeWords(text, item, gLetters(codeNumber(motion)));
            break;
        case 'S':
            item.kind = BlockItem::Kind::S;
            takeWords(text, item, "S");
            break;
        case 'F':
            item.kind = BlockItem::Kind::F;
            takeWords(text, item, "F");
            // The blank after an F word goes with it; anything else stays ("F100X5" keeps X5).
            if (!text.empty() && text.front() == ' ')
                text.erase(0, 1);
            break;
        case 'N':
            takeCode(text);
            continue;
        case 'G': {
            item.kind = BlockItem::Kind::Code;
            item.code = takeCode(text);
            const int g = item.number();
            takeWords(text, item, gLetters(g));
            if (g == 33 || g == 74) {
                threadMarkers = true;
                // The markers count only outside comments: "(THREAD FOR BOLT)" asks for no
                // finishing pass.
                const std::string rest = outsideComments(text);
                item.finishOnly = rest.find_first_of("Oo") != std::string::npos;
                item.wideRange = rest.find('Q') != std::string::npos;
            }
            if (isMotionCode(g))
                motion = item.code;
            else if (g == 80)
                motion.clear();
            break;
        }
        case 'M':
            item.kind = BlockItem::Kind::M;
            item.code = takeCode(text);
            takeWords(text, item, mLetters(item.number()));
            break;
        case '(':
        case '/':
        case '*':
            text.clear();
            continue;
        case '\\':
        case '\'':
            if (!runEnded)
                block.runItems = block.items.size();
            runEnded = true;
            text.erase(0, 1);
            continue;
        default:
            // After a threading code, O and Q are its markers.
            if (!runEnded && c >= 'A' && c <= 'Z' && c != 'O' && !(c == 'Q' && threadMarkers)) {
                size_t e = 1;
                while (e < text.size() && isNumberChar(text[e]))
                    ++e;
                block.unusedWords.push_back(text.substr(0, e));
            }
            text.erase(0, 1);
            continue;
        }
        block.items.push_back(std::move(item));
    }
    if (!runEnded)
        block.runItems = block.items.size();
    return block;
}

} // namespace quorlan
