#include "formats/Lyrics3.h"

#include "formats/ByteReader.h"
#include "formats/FileAccess.h"
#include "formats/ID3v1.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace varnholt {

namespace {

// The end of a file, last bytes last:
//   version 1.00: "LYRICSBEGIN", at most 5100 bytes of lyrics, "LYRICSEND"
//   version 2.00: "LYRICSBEGIN", fields, six decimal digits (bytes in front of them), "LYRICS200"
//   then an optional ID3v1 tag starting with "TAG".
constexpr auto ID3v1Length = static_cast<std::int64_t>(ID3v1TagSize);
constexpr std::string_view ID3v1Identifier = "TAG";
constexpr std::string_view Version1Begin = "LYRICSBEGIN";
constexpr std::string_view Version1End = "LYRICSEND";
constexpr std::string_view Version2End = "LYRICS200";
constexpr std::int64_t MarkerLength = 9;
constexpr std::int64_t SizeFieldLength = 6;
constexpr std::int64_t Version1MaxLyrics = 5100;
// Size given to a version 1.00 block whose start marker cannot be found.
constexpr std::int64_t Version1UnmeasuredSize = 5100;
constexpr auto Version1MaxBlock = static_cast<std::int64_t>(Version1Begin.size()) +
                                  Version1MaxLyrics + static_cast<std::int64_t>(Version1End.size());

// The last bytes of a file held in memory, addressed by file offsets.
class TTail {
public:
    TTail(std::span<const std::uint8_t> bytes, std::int64_t fileLength)
        : m_bytes(bytes), m_start(fileLength - static_cast<std::int64_t>(bytes.size()))
    {
    }

    // The `count` bytes from file offset `offset`; nothing when they do not all lie in the tail.
    std::optional<std::span<const std::uint8_t>> At(std::int64_t offset, std::int64_t count) const
    {
        if (count < 0 || offset < m_start ||
            offset + count > m_start + static_cast<std::int64_t>(m_bytes.size()))
            return std::nullopt;
        return m_bytes.subspan(static_cast<std::size_t>(offset - m_start),
                               static_cast<std::size_t>(count));
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::int64_t m_start;
};

// The size field: its text up to the first NUL byte, read as a decimal number. Only digits
// count as a number; an empty text or any other character does not.
std::optional<std::int64_t> ParseSizeField(std::span<const std::uint8_t> field)
{
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (end == field.begin())
        return std::nullopt;
    std::int64_t value = 0;
    for (auto it = field.begin(); it != end; ++it) {
        if (*it < '0' || *it > '9')
            return std::nullopt;
        value = value * 10 + (*it - '0');
    }
    return value;
}

// Offset of the last "LYRICSBEGIN" in `window`, if any. The lyrics of a block cannot hold the
// start marker, so the last one in front of the end marker is the only one that begins a block.
std::optional<std::size_t> FindLastBegin(std::span<const std::uint8_t> window)
{
    const std::size_t width = Version1Begin.size();
    if (window.size() < width)
        return std::nullopt;
    for (std::size_t pos = window.size() - width + 1; pos-- > 0;)
        if (MatchesAt(window, pos, Version1Begin))
            return pos;
    return std::nullopt;
}

} // namespace

void TLyrics3::Clear()
{
    m_version.clear();
    m_exists = false;
    m_size = 0;
}

bool TLyrics3::LoadFromFile(const std::string& fileName)
{
    Clear();
    TReadFile file;
    if (!file.Open(fileName))
        return false;
    const std::int64_t length = file.Length();
    std::vector<std::uint8_t> tail(
        static_cast<std::size_t>(std::min<std::int64_t>(length, Lyrics3TailSize)));
    if (!file.ReadExact(length - static_cast<std::int64_t>(tail.size()), tail))
        return false;
    return LoadFromTail(tail, length);
}

bool TLyrics3::LoadFromTail(std::span<const std::uint8_t> tail, std::int64_t fileLength)
{
    Clear();
    if (fileLength < 0 || static_cast<std::int64_t>(tail.size()) > fileLength)
        return false;
    const TTail end(tail, fileLength);

    // The block sits in front of an ID3v1 tag when there is one, else at the very end.
    std::int64_t tagLength = 0;
    if (fileLength >= ID3v1Length) {
        const auto identifier = end.At(fileLength - ID3v1Length, 3);
        if (!identifier)
            return false;
        if (MatchesAt(*identifier, 0, ID3v1Identifier))
            tagLength = ID3v1Length;
    }
    const std::int64_t blockEnd = fileLength - tagLength;
    if (blockEnd < MarkerLength)
        return true;

    const auto marker = end.At(blockEnd - MarkerLength, MarkerLength);
    if (!marker)
        return false;

    if (MatchesAt(*marker, 0, Version1End)) {
        m_version = "1.0";
        m_exists = true;
        m_size = Version1UnmeasuredSize;
        // Measure the block from its start marker, looking back no further than the longest
        // block can reach.
        const std::int64_t windowStart = std::max<std::int64_t>(0, blockEnd - Version1MaxBlock);
        const auto window = end.At(windowStart, blockEnd - MarkerLength - windowStart);
        if (!window)
            return false;
        if (const auto begin = FindLastBegin(*window))
            m_size = blockEnd - (windowStart + static_cast<std::int64_t>(*begin));
        return true;
    }

    if (MatchesAt(*marker, 0, Version2End)) {
        // The size field counts the bytes in front of it. A field that would begin before the
        // start of the file, that is no decimal number (a sign, a space, a letter) or that
        // claims more bytes than stand in front of it makes no block: the marker is taken for
        // audio, as cutting a made-up length would cut real audio (or everything) off the range.
        const std::int64_t fieldStart = blockEnd - MarkerLength - SizeFieldLength;
        if (fieldStart < 0)
            return true;
        const auto field = end.At(fieldStart, SizeFieldLength);
        if (!field)
            return false;
        const std::optional<std::int64_t> size = ParseSizeField(*field);
        if (!size || *size > fieldStart)
            return true;
        m_version = "2.0";
        m_size = *size + SizeFieldLength + MarkerLength;
        m_exists = true;
        return true;
    }

    return true;
}

} // namespace varnholt
