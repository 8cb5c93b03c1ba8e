/*
 * Reads a program for the text editor, remembers its byte form, and writes edited text back in
 * that same form. readEditorFile decodes the bytes as UTF-8 or, failing that, as Latin-1, notes
 * the first line end and gives the editor text with "\n" line ends; editorBytes reverses those
 * steps, and saveEditorFile writes through replaceFileBytes before updating the EditorFile and the
 * station's chosen program. The editor works on UTF-16, so utf8ToUtf16 and utf16ToUtf8 convert at
 * its edge, and editorFind searches case-folded with wrap-around.
 */
#include "files/editor.h"

#include "config/settings.h"
#include "core/file_write.h"
#include "core/station.h"
#include "files/file_chooser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>


namespace fs = std::filesystem;

namespace quorlan {

namespace {

// Whether `s` is valid UTF-8; with `out`, its code points, U+FFFD for every byte that starts no
// valid sequence.
bool decodeUtf8(const std::string& s, std::u32string* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        int extra = 0;
        char32_t cp = 0;
        char32_t least = 0;
        // The lead byte gives the count of continuation bytes and the smallest code point that
        // length may encode; e.g. C3 A9 gives 0x03 << 6 | 0x29 = 0xE9, at least 0x80, so U+00E9.
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, least = 0x10000;
        } else {
            // A continuation byte in lead position, or a lead byte of 0xF8 and up, starts no
            // sequence.
            if (!out)
                return false;
            out->push_back(0xFFFD);
            ++i;
            continue;
        }
        // Every continuation byte must lie inside the string; the last is at i + extra.
        bool ok = i + static_cast<std::size_t>(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned d = p[i + static_cast<std::size_t>(k)];
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and surrogate
        // halves are refused.
        ok = ok && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            if (!out)
                return false;
            out->push_back(0xFFFD);
            // Only the lead byte is skipped, so the bytes after it are read again as fresh starts
            // and each bad one adds its own U+FFFD.
            ++i;
            continue;
        }
        if (out)
            out->push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        // Searching resumes after the inserted text, so a replacement that contains `from` ("\n"
        // to "\r\n") is not matched again and the loop ends.
        at += to.size();
    }
    return s;
}

// Letter case ignored for the letters of the Latin-1 range, as the program texts use them.
char16_t folded(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    // Latin-1 capitals 0xC0 to 0xDE shift down by 32 as ASCII ones do; 0xD7 is no letter and
    // stays.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 32);
    return c;
}

std::optional<std::size_t> findFolded(const std::u16string& text, const std::u16string& needle,
                                      std::size_t from)
{
    // An empty needle finds nothing; a start past the end makes the loop run no times.
    if (needle.empty() || needle.size() > text.size())
        return std::nullopt;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && folded(text[i + k]) == folded(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::nullopt;
}

} // namespace

std::u16string utf8ToUtf16(const std::string& s)
{
    std::u32string cps;
    decodeUtf8(s, &cps);
    std::u16string out;
    out.reserve(cps.size());
    for (char32_t cp : cps) {
        // Above U+FFFF a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving D83D (0xF600 >> 10
        // = 0x3D) and DE00 (low ten bits 0x200).
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(const std::u16string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

Attempt<EditorFile> readEditorFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return Failed{std::strerror(errno)};
    EditorFile file;
    file.path = path;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        file.bytes.append(buf, n);
    // errno is read before fclose, which may change it.
    const bool failed = std::ferror(f);
    const int err = errno;
    std::fclose(f);
    if (failed)
        return Failed{std::strerror(err)};

    std::string text;
    // Text that is not valid UTF-8 is taken as Latin-1: each byte becomes the code point of the
    // same value, and latin1 makes saving turn it back into single bytes.
    if (decodeUtf8(file.bytes, nullptr)) {
        text = file.bytes;
    } else {
        file.latin1 = true;
        for (unsigned char c : file.bytes)
            appendUtf8(text, c);
    }
    // The first line break decides the line end used when saving; a file with none leaves lineEnd
    // as it was.
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        file.lineEnd = text[end] == '\n'                                   ? "\n"
                       : end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n"
                                                                          : "\r";
    // "\r\n" must go first: replacing lone "\r" first would turn each "\r\n" into two line breaks.
    file.text = replaceAll(replaceAll(text, "\r\n", "\n"), "\r", "\n");
    return file;
}

std::string editorBytes(const EditorFile& file, const std::string& text)
{
    // Unchanged text gives back the exact bytes read, so mixed line ends or invalid bytes survive
    // an unedited save.
    if (text == file.text)
        return file.bytes;
    const std::string lines = file.lineEnd == "\n" ? text : replaceAll(text, "\n", file.lineEnd);
    if (!file.latin1)
        return lines;
    // A character the file's one-byte form cannot hold is written as '?'.
    std::u32string cps;
    decodeUtf8(lines, &cps);
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps)
        out += cp < 0x100 ? static_cast<char>(cp) : '?';
    return out;
}

Attempt<> replaceFileBytes(const fs::path& file, const std::string& bytes)
{
    // The operator edits what a link at the program's name points to; the link stays a link.
    std::error_code ec;
    fs::path target = file;
    // If the link cannot be resolved, the write goes to the given path itself.
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    return replaceFile(target, bytes);
}

std::string editorCaption(const std::string& path) { return "Edit  -  [" + path + "]"; }

// Only ASCII a to z are raised to capitals; every other character passes unchanged.
char32_t typedCharacter(char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; }

std::optional<EditorFile> readLoadedProgram(Station& st)
{
    const std::string& path = st.program.path;
    auto file = path.empty() ? Attempt<EditorFile>(Failed{"no program is loaded"}) : readEditorFile(path);
    if (!file) {
        st.ui.message("The program " + path + " cannot be read: " + file.why() + ".", Buttons::Ok,
                      Icon::Warning);
        return std::nullopt;
    }
    return std::move(*file);
}

Answer askSaveChanges(Station& st)
{
    return st.ui.message("Save changes?", Buttons::YesNoCancel, Icon::Question, "Save changes?");
}

bool mayReplace(Station& st, const std::string& chosenPath)
{
    std::error_code ec;
    const std::string& loaded = st.program.path;
    // No question when saving over the loaded program, by name or as the same file, or under a
    // name not yet taken; equivalent gives false if either path cannot be checked.
    if (loaded == chosenPath || !fs::exists(chosenPath, ec) || fs::equivalent(loaded, chosenPath, ec))
        return true;
    return st.ui.message(fs::path(chosenPath).filename().string() +
                             " already exists.\r\nDo you want to replace it?",
                         Buttons::YesNo, Icon::Warning, "Save") == AnswerYes;
}

bool saveEditorFile(Station& st, EditorFile& file, const std::string& text,
                    const std::string& chosenPath)
{
    const std::string bytes = editorBytes(file, text);
    // On a failed write the EditorFile is left as it was, so the text still counts as unsaved.
    if (const auto written = replaceFileBytes(chosenPath, bytes); !written) {
        st.ui.message("The program could not be saved as " + chosenPath + ": " + written.why() +
                          ".\r\nThe changes are not saved yet.",
                      Buttons::Ok, Icon::Warning);
        return false;
    }
    // Updated only after the write, so a later editorBytes sees the saved text as unchanged and
    // returns these bytes.
    file.text = text;
    file.bytes = bytes;
    file.path = chosenPath;

    std::error_code ec;
    const std::string& loaded = st.program.path;
    const bool same = loaded == chosenPath || fs::equivalent(loaded, chosenPath, ec);
    const std::string name = fs::path(chosenPath).filename().string();
    if (same || st.settings.programBasePath.empty()) {
        chooseProgram(st, chosenPath, name);
        return true;
    }
    // Under a new name: the program's settings go with it.
    const fs::path before = programSettingsPath(st);
    chooseProgram(st, chosenPath, name);
    const fs::path after = programSettingsPath(st);
    // An existing settings file under the new name is kept, not overwritten.
    if (!fs::exists(after, ec)) {
        // A failed copy is told there; the program itself is saved.
        if (const auto lines = readLines(before))
            static_cast<void>(writeLinesSafely(st, after, *lines));
    }
    static_cast<void>(openChosenProgram(st)); // the file was just written: it opens
    return true;
}

bool findAsksForText(const std::u16string& lastSearchText, const TextSelection& selection)
{
    // A selection as long as the last search text counts as its previous match, so Find goes on
    // without asking; e.g. after finding "G01" the selection length is 3 and the next Find
    // searches on.
    return lastSearchText.empty() || selection.length != lastSearchText.size();
}

std::optional<TextSelection> findNext(const std::u16string& text, const std::u16string& needle,
                                      const TextSelection& selection)
{
    // The search starts after the selection and wraps to the start of the text; the second pass
    // can find the selection's own match again.
    const std::size_t from = std::min(selection.start + selection.length, text.size());
    auto at = findFolded(text, needle, from);
    if (!at)
        at = findFolded(text, needle, 0);
    if (!at)
        return std::nullopt;
    return TextSelection{*at, needle.size()};
}

TextSelection editorFind(Station& st, std::u16string& lastSearchText, const std::u16string& text,
                         const TextSelection& selection)
{
    if (findAsksForText(lastSearchText, selection)) {
        // Clamped so substr cannot throw when the selection lies past the text's end.
        const std::size_t start = std::min(selection.start, text.size());
        const std::u16string proposal =
            selection.length > 0 ? text.substr(start, selection.length) : lastSearchText;
        const auto answer = st.ui.input("Enter search text:", "Find", utf16ToUtf8(proposal));
        // Cancel clears the search text, so the selection comes back unchanged.
        lastSearchText = answer ? utf8ToUtf16(*answer) : std::u16string();
    }
    if (lastSearchText.empty())
        return selection;
    if (const auto found = findNext(text, lastSearchText, selection))
        return *found;
    st.ui.message("Not found", Buttons::Ok);
    return selection;
}

} // namespace quorlan
