#pragma once
// A small INI file reader and writer for the settings file: sections and keys compared without
// regard to case, values read as texts or integers, and writes that leave every other line of
// the file as it was. Standard library only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

// A settings file is never this large (1 MiB); a larger file is not read.
inline constexpr std::size_t MaxIniFileBytes = 1u << 20;

class TIniFile {
public:
    // Replaces the content with the file's lines. A missing or unreadable file, or one larger
    // than MaxIniFileBytes, gives an empty content; true when the file was read. Never throws
    // for a file that cannot be read.
    bool Load(const std::string& path);
    // Why the last Load could not read the file ("Is a directory", "Input/output error",
    // "larger than 1 MiB, not a settings file"); empty when it was read or does not exist.
    const std::string& LoadError() const { return m_loadError; }
    // The last Load did not read the file because it is larger than MaxIniFileBytes.
    bool LoadTooLarge() const { return m_loadTooLarge; }
    // Writes the content to `path` through a temporary file beside it that is then renamed over
    // it; missing folders are created. False on any failure, the old file then left as it was,
    // and why in `reason` when given ("Not a directory", "Permission denied").
    bool Save(const std::string& path, std::string* reason = nullptr) const;

    // The value of the first `key` in the first section that holds it, without surrounding blanks;
    // `defaultValue` when there is none.
    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& defaultValue) const;
    // The value as an integer, in decimal or with a leading "0x"/"0X" in hexadecimal, an optional
    // sign in front; `defaultValue` when the key is missing or its text is no integer in range.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;

    // Sets a key's value: in place when the key exists, otherwise as a new line at the end of its
    // section (a new section at the end of the file). False, nothing changed, for a name or value
    // that the file format cannot hold (line breaks, "=" in a key, "]" in a section name).
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int value);

    // The whole content as Save writes it.
    std::string Text() const;

private:
    struct KeyLine {
        std::size_t Line;
        std::size_t ValueStart; // offset of the value's first character in the line
    };
    std::optional<KeyLine> FindKey(std::string_view section, std::string_view key) const;

    std::vector<std::string> m_lines; // without line ends; a line may keep a '\r' of CR LF
    std::string m_lineEnd = "\n";     // the file's own line end, used for new lines
    bool m_finalLineEnd = true;       // whether the last line ends with a line end
    std::string m_loadError;          // see LoadError
    bool m_loadTooLarge = false;      // see LoadTooLarge
};

// Parses an integer as ReadInteger does; nullopt for a text that is no int.
std::optional<int> ParseIniInteger(std::string_view text);

} // namespace varnholt
