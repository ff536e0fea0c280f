/*
 * Steps through the frames of an ID3v2 tag, whose header the caller has already read. The
 * TFrameWalk constructor fixes where the frames end, sets up decoding for a tag that is
 * unsynchronised as a whole and passes the extended header. Each call of Next then reads one frame
 * header, settles its size and flags through SizeOf and LayoutOf, and moves on to the following
 * frame. Once the walk has ended, it stays ended.
 */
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
// The bits move between versions: 0x40 marks a group ID here but encryption in version 3, so a
// flag byte means nothing without its version.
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

// Tells whether a frame ending at `at` would leave the walk at a believable place: the exact end
// of the frames, a zero byte (padding) or another frame ID. With fewer than four bytes left, only
// padding passes.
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

FrameLayout LayoutOf(std::uint8_t majorVersion, std::uint8_t headerFlags, std::uint8_t formatFlags)
{
    FrameLayout layout;
    if (majorVersion == 3) {
        layout.Skip = (formatFlags & (V3Compressed | V3Encrypted)) != 0;
        layout.Prefix = (formatFlags & V3Grouped) != 0 ? 1u : 0u;
        return layout;
    }
    layout.Skip = (formatFlags & (V4Reserved | V4Compressed | V4Encrypted)) != 0;
    layout.DataLength = (formatFlags & V4DataLength) != 0;
    // The prefix counts the bytes before the data: flags 0x41 give 1 for the group ID plus 4 for
    // the data length, so 5.
    layout.Prefix = ((formatFlags & V4Grouped) != 0 ? 1u : 0u) + (layout.DataLength ? 4u : 0u);
    // The tag's flag means that every frame is unsynchronised.
    layout.Unsynchronised =
        (formatFlags & V4Unsynchronised) != 0 || (headerFlags & TagUnsyncFlag) != 0;
    return layout;
}

// Gives the bytes to pass between the tag header and the first frame: 0 without an extended
// header, nullopt when its size field is cut or its length cannot be right.
std::optional<std::size_t> ExtendedHeaderLength(Bytes sizeField, std::uint8_t majorVersion,
                                                std::uint8_t headerFlags, std::int64_t room,
                                                ExtendedHeaderCheck check)
{
    if (majorVersion < 3 || (headerFlags & TagExtendedFlag) == 0)
        return 0;
    if (sizeField.size() < 4)
        return std::nullopt;
    const bool plausible = check == ExtendedHeaderCheck::Plausible;
    // A frame ID in place of the size means the flag is set but no extended header follows, so the
    // frames start right here.
    if (plausible && IsFrameID(sizeField.first(4)))
        return 0;
    std::int64_t length = 0;
    if (majorVersion == 3) {
        // Version 3 does not count the size field itself, so a stored 6 means 10 bytes; version 4
        // counts it, so a stored 6 is the whole length.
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

// The end of the frames is the claimed size held to what the file has: a claim of 2000 in a file
// of 1500 bytes gives 1500. A file shorter than the tag header gives 10, which leaves no room for
// frames.
TFrameWalk::TFrameWalk(TByteSource& file, std::uint8_t majorVersion, std::uint8_t headerFlags,
                       std::int64_t claimedSize)
    : m_version(majorVersion), m_headerFlags(headerFlags),
      m_framesEnd(static_cast<std::int64_t>(TagHeaderLength) +
                  std::max<std::int64_t>(
                      0, std::min(claimedSize,
                                  file.Length() - static_cast<std::int64_t>(TagHeaderLength)))),
      m_area(file, m_framesEnd)
{
    const auto start = static_cast<std::int64_t>(TagHeaderLength);
    // In version 4 unsynchronisation is left to each frame's layout, so no decoder for the whole
    // tag is made.
    if (majorVersion <= 3 && (headerFlags & TagUnsyncFlag) != 0)
        m_decoder.emplace(file, start, m_framesEnd);
    std::array<std::uint8_t, 4> sizeField{};
    const std::size_t got = Frames().ReadAt(start, sizeField);
    const std::optional<std::size_t> extended =
        ExtendedHeaderLength(std::span(sizeField).first(got), majorVersion, headerFlags,
                             m_framesEnd - start, ExtendedHeaderCheck::Plausible);
    // An extended header that cannot be right ends the walk before its first frame, since the
    // start of the frames is unknown.
    m_ended = !extended;
    m_pos = start + static_cast<std::int64_t>(extended.value_or(0));
}

std::int64_t TFrameWalk::SizeOf(Bytes header, std::int64_t contentStart)
{
    if (m_version == 2)
        return *ReadU24BE(header, 3);
    const std::uint32_t plain = *ReadU32BE(header, 4);
    // A set top bit cannot occur in a synchsafe number, so such a size is taken as plain.
    if (m_version != 4 || (plain & 0x80808080u) != 0)
        return plain;
    const std::uint32_t synchsafe = *ReadSynchsafe28(header, 4);
    // Some writers store plain sizes in version 4 tags. Bytes 00 00 01 10 are 144 as synchsafe and
    // 272 as plain; plain wins only when 144 lands badly and 272 lands well. Sizes below 128 read
    // the same both ways and need no look ahead.
    if (plain != synchsafe && !LandsWell(Frames(), contentStart + synchsafe, m_framesEnd) &&
        LandsWell(Frames(), contentStart + plain, m_framesEnd))
        return plain;
    return synchsafe;
}

std::optional<FrameHeaderInfo> TFrameWalk::Next()
{
    const bool v22 = m_version == 2;
    const std::size_t headerLength = v22 ? 6 : 10;
    std::array<std::uint8_t, 10> header{};
    const Bytes h = std::span(header).first(headerLength);
    FrameHeaderInfo frame;
    frame.IDLength = v22 ? 3 : 4;
    // Only the first ID byte is tested here; a zero byte there is padding and ends the walk.
    if (m_ended || Frames().ReadAt(m_pos, std::span(header).first(headerLength)) < headerLength ||
        h[0] < 'A' || h[0] > 'Z') {
        m_ended = true;
        return std::nullopt;
    }
    std::copy_n(h.begin(), frame.IDLength, frame.ID.begin());
    frame.ContentStart = m_pos + static_cast<std::int64_t>(headerLength);
    // A decoder of the whole tag stands at the content now; a copy reads it forward while the
    // walk goes on to the frame's end.
    if (m_decoder)
        m_content.emplace(*m_decoder);
    frame.Size = SizeOf(h, frame.ContentStart);
    if (!v22)
        frame.Layout = LayoutOf(m_version, m_headerFlags, h[9]);
    // Whether the whole frame lies inside the frames: known by offsets in the tag, by reading its
    // last byte in a decoded tag. A frame that leaves them is the last one.
    std::array<std::uint8_t, 1> last{};
    // An empty frame has no last byte to read and counts as whole. By offsets, content at 20 with
    // size 30 is whole when the frames end at 50, and with size 31 it is not.
    frame.Whole = m_decoder ? frame.Size == 0 ||
                                  Frames().ReadAt(frame.ContentStart + frame.Size - 1, last) != 0
                            : frame.ContentStart + frame.Size <= m_framesEnd;
    // A cut frame is still handed out once, so callers must look at `Whole` before they use its
    // content; the next call gives nullopt.
    m_ended = !frame.Whole;
    m_pos = frame.ContentStart + frame.Size;
    return frame;
}

} // namespace varnholt
