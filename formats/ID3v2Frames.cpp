#include "formats/ID3v2Frames.h"

#include "formats/ByteSource.h"
#include "formats/ID3v2Internal.h"

#include <algorithm>
#include <array>

namespace varnholt {

namespace {

// Frame format flags (second flag byte) of version 3: %ijk00000.
constexpr std::uint8_t V3Compressed = 0x80;
constexpr std::uint8_t V3Encrypted = 0x40;
constexpr std::uint8_t V3Grouped = 0x20;
// Version 4: %0h00kmnp. Bit 7 is reserved there; a frame with it set is skipped as in version 3.
constexpr std::uint8_t V4Reserved = 0x80;
constexpr std::uint8_t V4Grouped = 0x40;
constexpr std::uint8_t V4Compressed = 0x08;
constexpr std::uint8_t V4Encrypted = 0x04;
constexpr std::uint8_t V4Unsynchronised = 0x02;
constexpr std::uint8_t V4DataLength = 0x01;

} // namespace

bool IsFrameID(Bytes id)
{
    if (id.size() != 4 || id[0] < 'A' || id[0] > 'Z')
        return false;
    return std::all_of(id.begin(), id.end(), [](std::uint8_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

bool LandsWell(TByteSource& source, std::int64_t at, std::int64_t framesEnd)
{
    if (at == framesEnd)
        return true;
    if (at > framesEnd)
        return false;
    std::array<std::uint8_t, 4> id{};
    const auto room = static_cast<std::size_t>(std::min<std::int64_t>(4, framesEnd - at));
    const std::size_t got = source.ReadAt(at, std::span(id).first(room));
    if (got >= 1 && id[0] == 0)
        return true;
    return got == 4 && IsFrameID(id);
}

FrameLayout LayoutOf(const TagInfo& tag, std::uint8_t formatFlags)
{
    FrameLayout layout;
    if (tag.MajorVersion == 3) {
        layout.Skip = (formatFlags & (V3Compressed | V3Encrypted)) != 0;
        layout.Prefix = (formatFlags & V3Grouped) != 0 ? 1u : 0u;
        return layout;
    }
    layout.Skip = (formatFlags & (V4Reserved | V4Compressed | V4Encrypted)) != 0;
    layout.DataLength = (formatFlags & V4DataLength) != 0;
    layout.Prefix = ((formatFlags & V4Grouped) != 0 ? 1u : 0u) + (layout.DataLength ? 4u : 0u);
    // The tag's flag means that every frame is unsynchronised.
    layout.Unsynchronised =
        (formatFlags & V4Unsynchronised) != 0 || (tag.HeaderFlags & TagUnsyncFlag) != 0;
    return layout;
}

std::optional<std::size_t> ExtendedHeaderLength(Bytes sizeField, std::uint8_t majorVersion,
                                                std::uint8_t headerFlags, std::int64_t room,
                                                ExtendedHeaderCheck check)
{
    if (majorVersion < 3 || (headerFlags & TagExtendedFlag) == 0)
        return 0;
    if (sizeField.size() < 4)
        return std::nullopt;
    const bool plausible = check == ExtendedHeaderCheck::Plausible;
    if (plausible && IsFrameID(sizeField.first(4)))
        return 0;
    std::int64_t length = 0;
    if (majorVersion == 3) {
        length = 4 + std::int64_t{*ReadU32BE(sizeField, 0)};
    } else {
        constexpr std::int64_t SmallestV4 = 6;
        length = std::int64_t{*ReadSynchsafe28(sizeField, 0)};
        if (plausible && length < SmallestV4)
            return std::nullopt;
    }
    if (length > room)
        return std::nullopt;
    return static_cast<std::size_t>(length);
}

} // namespace varnholt
