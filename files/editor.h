#pragma once

#include "core/operator.h"
#include "core/attempt.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quorlan {

struct Station;

// A program file as the editor holds it. The editor shows UTF-8 text with '\n' between lines;
// the file keeps its own bytes: its line end, and one character a byte when it is not UTF-8.
struct EditorFile {
    std::string path;     // full path, as the main window stores it
    std::string text;     // as shown when read or last saved
    std::string bytes;    // the file's bytes behind `text`
    std::string lineEnd = "\r\n"; // the first line end of the file; CR LF when it has none
    bool latin1 = false;  // not UTF-8: every byte is one character
};

// Reads a program for the editor; the failure gives the system's reason.
Attempt<EditorFile> readEditorFile(const std::string& path);
// The bytes that hold `text` in the file's own form. An untouched text gives the bytes as read.
std::string editorBytes(const EditorFile& file, const std::string& text);

// Writes `bytes` over `file` through a temporary file in its folder that is renamed over it, so
// that a failed write leaves the old file whole. A replaced file keeps its permissions; a file
// that may not be written is not replaced; a symbolic link is followed. A failure says why.
Attempt<> replaceFileBytes(const std::filesystem::path& file, const std::string& bytes);

// The editor's caption for a program path.
std::string editorCaption(const std::string& path);

// Typing: a lower-case letter a to z is entered in upper case, everything else as typed.
char32_t typedCharacter(char32_t c);

// The loaded program (the main window's stored path) for the editor. A program that cannot be
// read is reported and gives nullopt: no empty editor whose Save would wipe the file.
std::optional<EditorFile> readLoadedProgram(Station& st);

// "Save changes?" with Yes, No and Cancel: the answer.
Answer askSaveChanges(Station& st);

// The save dialog's answer names another existing file than the loaded program: asks whether to
// replace it. True when the save may go on.
bool mayReplace(Station& st, const std::string& chosenPath);

// Save to `chosenPath` (the save dialog's answer). On success the file becomes the loaded
// program of the main window (name and path); a program saved under a new name takes its
// settings file along (the current one is copied when the new program has none) and its
// settings are loaded. A failed write is reported, with its reason, and returns false.
[[nodiscard]] bool saveEditorFile(Station& st, EditorFile& file, const std::string& text,
                    const std::string& chosenPath);

// Find. Positions count UTF-16 units, as the text area counts them.
struct TextSelection {
    std::size_t start = 0;
    std::size_t length = 0;
};
// The input box is asked when there is no last search text or the selection's length differs
// from it; with a selection exactly that long, Find searches again without asking.
bool findAsksForText(const std::u16string& lastSearchText, const TextSelection& selection);
// Searches forward from the end of the selection, then from the start of the text, letter case
// ignored. nullopt when the text does not hold the needle (or the needle is empty).
std::optional<TextSelection> findNext(const std::u16string& text, const std::u16string& needle,
                                      const TextSelection& selection);
// The whole Find: the input box when asked, the search, and "Not found". Returns the selection
// to show; the remembered selection when nothing was found.
TextSelection editorFind(Station& st, std::u16string& lastSearchText, const std::u16string& text,
                         const TextSelection& selection);

std::u16string utf8ToUtf16(const std::string& s);
std::string utf16ToUtf8(const std::u16string& s);

} // namespace quorlan
