// The settings files' line format: key=value lines, looked up by key, written with CR LF.
#include "config/settings.h"

#include "core/file_write.h"
#include "core/text.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quorlan {

namespace {

// The key of a line (text before its first "="), or nullopt for a line without "=".
std::optional<std::string_view> keyOf(std::string_view line)
{
    auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return line.substr(0, eq);
}

} // namespace

// The whole text before the first '=' must equal the key apart from letter case. Blanks are not
// trimmed, so "Max Speed =5" does not match "Max Speed".
bool keyMatches(std::string_view line, std::string_view key)
{
    auto k = keyOf(line);
    return k && toLower(*k) == toLower(key);
}

// The first matching line wins. Its value is everything after the first '=', untrimmed and
// possibly empty: the line "A=B=C" gives "B=C" for key A.
std::optional<std::string> findSetting(const std::vector<std::string>& lines, std::string_view key)
{
    for (const auto& line : lines)
        if (keyMatches(line, key))
            return line.substr(line.find('=') + 1);
    return std::nullopt;
}

LinesRead readSettingsLines(const std::filesystem::path& file)
{
    // Reads the whole file with open and read, retrying reads broken by a signal. The failing
    // errno comes back with no lines, ENOENT when the file is absent.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {std::nullopt, errno};
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // errno is saved before close, which could change it.
            const int err = errno;
            ::close(fd);
            return {std::nullopt, err};
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR, LF and CR LF each end a line, and empty lines inside are kept: "a\r\n\nb" gives
            // "a", "", "b".
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            cur += c;
        }
    }
    // A last line without an ending is kept only when it is not empty, so "a\n" gives one line.
    if (!cur.empty())
        lines.push_back(cur);
    return {std::move(lines), 0};
}

std::optional<std::vector<std::string>> readLines(const std::filesystem::path& file)
{
    return readSettingsLines(file).lines;
}

std::optional<std::string> readSetting(const std::filesystem::path& file, std::string_view key)
{
    auto lines = readLines(file);
    if (!lines)
        return std::nullopt;
    return findSetting(*lines, key);
}

// Every line, the last one too, ends with CR LF before replaceFile writes the text with the given
// mode.
Attempt<> writeLinesAtomically(const std::filesystem::path& file, const std::vector<std::string>& lines,
                               std::optional<mode_t> newFileMode)
{
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    return replaceFile(file, text, newFileMode);
}

} // namespace quorlan
