#pragma once
// The layout of an ID3v2 tag that its readers and its writer share: the header's flags, the slots
// of the kept text frames, frame IDs and frame flags.

#include "formats/ByteReader.h"
#include "formats/ByteSource.h"
#include "formats/ID3v2.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace varnholt {

// Tag header: "ID3", major version, revision, flags, size behind the header (synchsafe).
inline constexpr std::size_t TagHeaderLength = 10;
inline constexpr std::size_t TagFooterLength = 10;
inline constexpr std::uint8_t TagUnsyncFlag = 0x80;   // all versions
inline constexpr std::uint8_t TagExtendedFlag = 0x40; // 2.3 and 2.4 (in 2.2: compression)
inline constexpr std::uint8_t TagFooterFlag = 0x10;   // 2.4

// Slots of the fields with a fallback slot, and the other slots by name (see FrameIDsV23).
enum Slot : std::size_t {
    SlotTitle = 0,
    SlotArtist = 1,
    SlotAlbum = 2,
    SlotTrack = 3,
    SlotYear = 4,
    SlotGenre = 5,
    SlotComment = 6,
    SlotComposer = 7,
    SlotEncodedBy = 8,
    SlotCopyright = 9,
    SlotLanguage = 10,
    SlotLink = 11,
    SlotRecordingTime = 12,
    SlotOriginalArtist = 13,
    SlotContentGroup = 14,
    SlotOriginalAlbum = 15,
};

// True when the header image starts with "ID3".
bool IsID3(const TagInfo& tag);

// Four characters from A-Z and 0-9, the first a letter.
bool IsFrameID(Bytes id);

// True when a frame that ends at `at` is followed by something a tag may hold there: a frame ID,
// padding (a zero byte) or the end of the frames.
bool LandsWell(TByteSource& source, std::int64_t at, std::int64_t framesEnd);

// How to take a frame's content from the bytes behind its header.
struct FrameLayout {
    bool Skip = false;        // compressed or encrypted: not readable here
    std::uint32_t Prefix = 0; // bytes in front of the data: group ID, data-length indicator
    bool DataLength = false;  // the last 4 prefix bytes are the synchsafe length of the data
    bool Unsynchronised = false;
};

// The layout of a frame of a tag of `majorVersion` (3 or later) with tag header flags
// `headerFlags`, by the frame's format flags (its second flag byte). Compressed and encrypted
// frames are skipped, and so is a version 4 frame with the reserved bit 7 set.
FrameLayout LayoutOf(std::uint8_t majorVersion, std::uint8_t headerFlags, std::uint8_t formatFlags);

// One frame as TFrameWalk finds it.
struct FrameHeaderInfo {
    std::array<std::uint8_t, 4> ID{};
    std::size_t IDLength = 4;
    std::int64_t ContentStart = 0; // behind the frame header, in TFrameWalk::Frames()
    std::int64_t Size = 0;         // the content's size as stored
    FrameLayout Layout;            // default in version 2.2, which has no frame flags
    bool Whole = true;             // false: the frame leaves the frames (and is the last one)

    Bytes IDBytes() const { return Bytes(ID).first(IDLength); }
};

// The frames of the ID3v2 tag at the start of a source (versions 2.2 to 2.4), one by one. The
// frames end where the tag's claimed size or the source ends; an extended header is stepped over
// (ExtendedHeaderCheck::Plausible: nothing is walked when its size cannot be right); in versions
// 2.2 and 2.3 the tag's unsynchronisation flag covers everything behind the tag header and is
// undone here, in version 2.4 it covers each frame (FrameLayout::Unsynchronised). Frame header:
// ID (4 bytes, 3 in 2.2), size (32 bits, synchsafe in 2.4, 24 bits in 2.2), two flag bytes (not
// in 2.2). A version 2.4 size is taken as synchsafe unless only its plain reading lands where a
// frame may end (some writers stored plain sizes). A frame ID starts with a capital letter; the
// walk ends at the first header that is cut off or starts otherwise (padding, garbage), and
// behind a frame that leaves the frames (FrameHeaderInfo::Whole). Reads stay inside the source,
// whatever the tag claims.
class TFrameWalk {
public:
    // The frames of a tag of `majorVersion` with header flags `headerFlags` that claims
    // `claimedSize` bytes behind its header.
    TFrameWalk(TByteSource& file, std::uint8_t majorVersion, std::uint8_t headerFlags,
               std::int64_t claimedSize);
    TFrameWalk(const TFrameWalk&) = delete;
    TFrameWalk& operator=(const TFrameWalk&) = delete;

    // The next frame; nothing where the frames end.
    std::optional<FrameHeaderInfo> Next();

    // The source the frame offsets count in: the tag's frames, decoded when the whole tag is
    // unsynchronised.
    TByteSource& Frames() { return m_decoder ? static_cast<TByteSource&>(*m_decoder) : m_area; }
    // The tag's bytes as stored, up to the frames' end.
    TByteSource& Area() { return m_area; }
    // A source over the same bytes as Frames() that stands at the last frame's content: it reads
    // that content forward without starting over.
    TByteSource& Content() { return m_content ? static_cast<TByteSource&>(*m_content) : m_area; }
    // True when Frames() undoes unsynchronisation (its offsets count decoded bytes).
    bool Decoding() const { return m_decoder.has_value(); }

private:
    std::int64_t SizeOf(Bytes header, std::int64_t contentStart);

    std::uint8_t m_version;
    std::uint8_t m_headerFlags;
    std::int64_t m_framesEnd;
    TLimitedSource m_area;
    std::optional<TUnsyncSource> m_decoder;
    std::optional<TUnsyncSource> m_content;
    std::int64_t m_pos = 0;
    bool m_ended = false;
};

// The content of a frame of `walk` behind its prefix (FrameLayout::Prefix), with the frame's own
// unsynchronisation undone: Source() reads it from Start() for Length() bytes.
class TFrameBody {
public:
    TFrameBody(TFrameWalk& walk, const FrameHeaderInfo& frame)
        : m_walk(walk), m_start(frame.ContentStart + frame.Layout.Prefix),
          m_length(frame.Size - frame.Layout.Prefix)
    {
        if (frame.Layout.Unsynchronised)
            m_unsync.emplace(walk.Area(), m_start, m_start + m_length);
    }

    TByteSource& Source()
    {
        return m_unsync ? static_cast<TByteSource&>(*m_unsync) : m_walk.Content();
    }
    std::int64_t Start() const { return m_start; }
    std::int64_t Length() const { return m_length; }
    // True when Source() undoes unsynchronisation, the tag's or the frame's.
    bool Decoding() const { return m_walk.Decoding() || m_unsync.has_value(); }

private:
    TFrameWalk& m_walk;
    std::int64_t m_start;
    std::int64_t m_length;
    std::optional<TUnsyncSource> m_unsync;
};

} // namespace varnholt
