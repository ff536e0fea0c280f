/*
 * Keeps an INI file in memory as its raw lines, so that a change to one key leaves the other lines
 * as they were. Load splits the file into m_lines and notes in m_lineEnd and m_finalLineEnd how
 * its lines end; Text joins them again byte for byte, and Save puts that text on disk. Nothing is
 * indexed: reads and writes scan the lines anew through FindKey, whose line number and offset hold
 * only until the lines change. WriteString works on memory alone, so a change reaches the file
 * with the next Save.
 */
#include "ui/IniFile.h"

#include "formats/AsciiCase.h"
#include "formats/FileAccess.h"
#include "formats/FileReplacement.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <system_error>

namespace varnholt {

namespace {

// '\r' is not among them: Content takes it off a line before the line is trimmed.
constexpr std::string_view Blanks = " \t";
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

// The line as parsed: without the '\r' of a CR LF ending and, on the first line, without a
// UTF-8 byte-order mark.
std::string_view Content(const std::string& line, bool firstLine)
{
    // The view points into `line`, so a caller can subtract the two data pointers to learn how
    // many bytes were skipped in front: 3 with the mark, otherwise 0.
    std::string_view view = line;
    if (!view.empty() && view.back() == '\r')
        view.remove_suffix(1);
    if (firstLine && view.substr(0, Utf8Bom.size()) == Utf8Bom)
        view.remove_prefix(Utf8Bom.size());
    return view;
}

bool IsComment(std::string_view trimmed)
{
    return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// The name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view content)
{
    const std::string_view trimmed = Trim(content);
    if (trimmed.empty() || trimmed.front() != '[')
        return std::nullopt;
    std::string_view name = trimmed.substr(1);
    // The closing bracket may be missing, and text behind it is ignored: "[ Main ] x" and "[Main"
    // both give "Main". "[]" gives an empty name, which still counts as a section header.
    const auto close = name.find(']');
    if (close != std::string_view::npos)
        name = name.substr(0, close);
    return Trim(name);
}

bool HasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Reads a regular file whole with plain system calls, which report a failed read by their
// result (a folder, an I/O error) rather than by an exception. `error` stays empty when the
// file does not exist and otherwise says why it could not be read; a file larger than
// MaxIniFileBytes is not read at all, and sets `tooLarge`.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error, bool& tooLarge)
{
    TReadFile file;
    if (!file.Open(path)) {
        // ENOTDIR comes when a part of the path is a file instead of a folder. Load then returns
        // false with an empty LoadError, just as for a missing file.
        if (file.Error() != ENOENT && file.Error() != ENOTDIR) // no such file: not an error
            error = file.ErrorText();
        return false;
    }
    const std::string tooLargeText =
        "larger than " + std::to_string(MaxIniFileBytes >> 20) + " MiB, not a settings file";
    if (file.Length() > static_cast<std::int64_t>(MaxIniFileBytes)) {
        error = tooLargeText;
        tooLarge = true;
        return false;
    }
    // Read up to the end, also when the file has grown since it was opened (up to the limit).
    std::array<std::uint8_t, 16384> buffer{};
    for (std::int64_t offset = 0;;) {
        const std::int64_t got = file.ReadAt(offset, buffer);
        // What was read so far is dropped, so a failure never hands a part of the file to Load.
        if (got < 0) {
            error = std::strerror(errno);
            text.clear();
            return false;
        }
        text.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got));
        if (text.size() > MaxIniFileBytes) {
            error = tooLargeText;
            tooLarge = true;
            text.clear();
            return false;
        }
        // A read that does not fill the buffer marks the end: 20000 bytes take reads of 16384 and
        // 3616, and exactly 16384 bytes take a second read of 0.
        if (got < std::ssize(buffer))
            return true;
        offset += got;
    }
}

} // namespace

std::optional<int> ParseIniInteger(std::string_view text)
{
    text = Trim(text);
    bool negative = false;
    // Sign and "0x" are taken off by hand, as from_chars accepts neither a '+' nor a base prefix.
    // Just one sign goes; the unsigned parse below rejects another, as in "--5" or "0x-5".
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, magnitude, base);
    // ec catches a text without digits and a value beyond 64 bits; ptr catches trailing text, as
    // in "12px", where the parse stops after 12.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    if (negative) {
        // The negative range reaches one further: "-2147483648" has the magnitude limit + 1 and is
        // accepted, "2147483648" is not. Negating in 64 bits keeps that case from overflowing.
        if (magnitude > limit + 1)
            return std::nullopt;
        return static_cast<int>(-static_cast<std::int64_t>(magnitude));
    }
    if (magnitude > limit)
        return std::nullopt;
    return static_cast<int>(magnitude);
}

bool TIniFile::Load(const std::string& path)
{
    // Reset before reading, so that a failed load leaves no lines or error of an earlier one
    // behind.
    m_lines.clear();
    m_lineEnd = "\n";
    m_finalLineEnd = true;
    m_loadError.clear();
    m_loadTooLarge = false;

    std::string text;
    if (!ReadWholeFile(path, text, m_loadError, m_loadTooLarge))
        return false;

    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        // "a\nb" gives the lines "a" and "b" and clears m_finalLineEnd; "a\n" gives "a" alone and
        // leaves it set.
        if (end == std::string::npos) {
            m_lines.push_back(text.substr(start));
            m_finalLineEnd = false;
            break;
        }
        m_lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The first line decides for lines added later; in a file with mixed ends the others still
    // keep their own '\r'.
    if (!m_lines.empty() && !m_lines.front().empty() && m_lines.front().back() == '\r')
        m_lineEnd = "\r\n";
    return true;
}

std::string TIniFile::Text() const
{
    std::string text;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        text += m_lines[i];
        if (i + 1 < m_lines.size() || m_finalLineEnd)
            text += '\n';
    }
    return text;
}

bool TIniFile::Save(const std::string& path, std::string* reason) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    const fs::path folder = target.parent_path();
    // A bare file name has an empty parent path, and no folder is created for it.
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            if (reason != nullptr)
                *reason = ec.message();
            return false;
        }
    }

    // A link in the settings file's place is replaced by the file, as an editor would.
    const std::string text = Text();
    return ReplaceFileContents(path,
                               std::span<const std::uint8_t>(
                                   reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                               reason, LinkRule::ReplaceLink);
}

std::optional<TIniFile::KeyLine> TIniFile::FindKey(std::string_view section,
                                                   std::string_view key) const
{
    // Lines before the first header never match, even for an empty section name. Each header sets
    // the flag anew, so a section that occurs twice is searched in both places.
    bool inSection = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const std::string_view content = Content(m_lines[i], i == 0);
        if (const auto name = SectionName(content)) {
            inSection = EqualAsciiNoCase(*name, section);
            continue;
        }
        if (!inSection || IsComment(Trim(content)))
            continue;
        // The first '=' splits the line, so a value may hold more of them: "a=b=c" has the value
        // "b=c".
        const auto equals = content.find('=');
        if (equals == std::string_view::npos ||
            !EqualAsciiNoCase(Trim(content.substr(0, equals)), key))
            continue;
        // The value starts behind the '=' and the blanks after it.
        std::size_t valueStart = equals + 1;
        // In "Volume = 5" the '=' is at 7 and the value starts at 9. Without a value the offset
        // stops in front of any '\r', where WriteString can then insert.
        while (valueStart < content.size() && Blanks.find(content[valueStart]) != Blanks.npos)
            ++valueStart;
        // Offsets count from the line's start, a byte-order mark included.
        valueStart += static_cast<std::size_t>(content.data() - m_lines[i].data());
        return KeyLine{i, valueStart};
    }
    return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& defaultValue) const
{
    const auto found = FindKey(section, key);
    if (!found)
        return defaultValue;
    const std::string_view content = Content(m_lines[found->Line], found->Line == 0);
    const auto offset = static_cast<std::size_t>(content.data() - m_lines[found->Line].data());
    return std::string(Trim(content.substr(found->ValueStart - offset)));
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const
{
    const auto found = FindKey(section, key);
    if (!found)
        return defaultValue;
    // An empty value parses to nullopt too, and so gives the default.
    return ParseIniInteger(ReadString(section, key, {})).value_or(defaultValue);
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string_view trimmedKey = Trim(key);
    // Each of these would read back as something else: a key starting with '[' as a header, one
    // starting with ';' or '#' as a comment, a line break as a further line. The key is tested
    // trimmed because parsing ignores the blanks before it.
    if (HasLineBreak(section) || section.find(']') != std::string_view::npos || HasLineBreak(key) ||
        key.find('=') != std::string_view::npos || trimmedKey.empty() ||
        trimmedKey.front() == '[' || IsComment(trimmedKey) || HasLineBreak(value))
        return false;

    // Lines are stored without '\n' but with their '\r', so a new line has to bring its own.
    const std::string cr = m_lineEnd == "\r\n" ? "\r" : "";
    if (const auto found = FindKey(section, key)) {
        std::string& line = m_lines[found->Line];
        const bool hadCr = !line.empty() && line.back() == '\r';
        // The key's spelling and the spacing around '=' survive, trailing blanks do not: "Volume =
        // 5  " set to 12 becomes "Volume = 12".
        line = line.substr(0, found->ValueStart) + std::string(value) + (hadCr ? "\r" : "");
        return true;
    }

    const std::string newLine = std::string(key) + "=" + std::string(value) + cr;
    // The key goes behind the last non-blank line of the section's first occurrence.
    std::optional<std::size_t> insertAfter;
    bool inSection = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const std::string_view content = Content(m_lines[i], i == 0);
        if (const auto name = SectionName(content)) {
            if (inSection)
                break;
            inSection = EqualAsciiNoCase(*name, section);
            // Starting at the header itself lets a section without lines take the key directly
            // below it.
            if (inSection)
                insertAfter = i;
            continue;
        }
        // Comments count as content, but blank lines do not, so the gap before the next header
        // stays behind the new key.
        if (inSection && !Trim(content).empty())
            insertAfter = i;
    }
    if (insertAfter) {
        const auto at = static_cast<std::ptrdiff_t>(*insertAfter + 1);
        m_lines.insert(m_lines.begin() + at, newLine);
        // The size already includes the new line: with 3 lines and insertAfter 2 it is 4, so the
        // new line is the last and gets a line end.
        if (*insertAfter + 2 == m_lines.size())
            m_finalLineEnd = true;
        return true;
    }

    // A blank line sets the new section apart, unless the file is empty or already ends with one.
    if (!m_lines.empty() && !Trim(Content(m_lines.back(), m_lines.size() == 1)).empty())
        m_lines.push_back(cr);
    m_lines.push_back("[" + std::string(section) + "]" + cr);
    m_lines.push_back(newLine);
    m_finalLineEnd = true;
    return true;
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

} // namespace varnholt
