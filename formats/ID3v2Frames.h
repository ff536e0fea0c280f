#pragma once
// The layout of an ID3v2 tag that its readers and its writer share: the header's flags, the slots
// of the kept text frames, frame IDs and frame flags.

#include "formats/ByteReader.h"
#include "formats/ID3v2.h"

#include <cstddef>
#include <cstdint>

namespace varnholt {

class TByteSource;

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

FrameLayout LayoutOf(const TagInfo& tag, std::uint8_t formatFlags);

} // namespace varnholt
