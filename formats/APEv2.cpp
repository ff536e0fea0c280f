#include "formats/APEv2.h"

#include "formats/ByteReader.h"

#include <optional>
#include <string_view>

namespace varnholt {

namespace {

// Footer (and header) layout, numbers little-endian:
//   0  8  "APETAGEX"
//   8  4  version: 1000 or 2000
//  12  4  tag size in bytes: items and footer, not the header
//  16  4  item count
//  20  4  flags: bit 31 the tag has a header, bit 29 this block is the header
//  24  8  reserved
constexpr std::string_view Preamble = "APETAGEX";
constexpr std::size_t VersionAt = 8;
constexpr std::size_t SizeAt = 12;
constexpr std::size_t FlagsAt = 20;
constexpr std::uint32_t Version1 = 1000;
constexpr std::uint32_t Version2 = 2000;
constexpr std::uint32_t HasHeaderFlag = 0x80000000U;
constexpr std::uint32_t IsHeaderFlag = 0x20000000U;

} // namespace

void TAPEv2::Clear()
{
    m_exists = false;
    m_hasHeader = false;
    m_version = 0;
    m_size = 0;
}

void TAPEv2::LoadFromFooter(std::span<const std::uint8_t> footer, std::int64_t tagEnd)
{
    Clear();
    if (static_cast<std::int64_t>(footer.size()) != APEFooterSize)
        return;
    if (!MatchesAt(footer, 0, Preamble))
        return;
    const std::uint32_t version = ReadU32LE(footer, VersionAt).value_or(0);
    const std::uint32_t size = ReadU32LE(footer, SizeAt).value_or(0);
    const std::uint32_t flags = ReadU32LE(footer, FlagsAt).value_or(0);
    if (version != Version1 && version != Version2)
        return;
    // Version 1.000 knows no flags; in version 2.000 a block marked as the header ends no tag.
    const bool hasHeader = version == Version2 && (flags & HasHeaderFlag) != 0;
    if (version == Version2 && (flags & IsHeaderFlag) != 0)
        return;
    // The size counts the footer, so it is at least 32; the whole tag must stand in the file.
    const std::int64_t total = std::int64_t{size} + (hasHeader ? APEFooterSize : 0);
    if (size < APEFooterSize || total > tagEnd)
        return;
    m_version = version;
    m_size = total;
    m_hasHeader = hasHeader;
    m_exists = true;
}

void TAPEv2::CheckHeader(std::span<const std::uint8_t> header)
{
    if (!m_exists || !m_hasHeader)
        return;
    // The header repeats the footer's size; one that does not stand there (or says another
    // size) shows the footer's size to be wrong, and a wrong size would cut audio.
    const std::optional<std::uint32_t> size = ReadU32LE(header, SizeAt);
    if (header.size() != static_cast<std::size_t>(APEFooterSize) ||
        !MatchesAt(header, 0, Preamble) || !size || std::int64_t{*size} + APEFooterSize != m_size)
        Clear();
}

} // namespace varnholt
