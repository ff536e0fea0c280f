#pragma once
// One input's path and audio range, as the merge copies it.

#include "formats/FileAccess.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnholt {

struct TMergeInfo {
    std::string FileName;
    std::int64_t AudioStart = 0;
    bool HasID3v1 = false;
    std::int64_t FileLength = 0;
    std::int64_t Lyrics3Size = 0;
    std::int64_t APEv2Size = 0; // an APE tag in front of the Lyrics3 block, ID3v1 tag or end
    // With frames walked: a header frame of this many bytes at AudioStart is copied but holds no
    // audio (the first input's Xing, "Info" or VBRI frame).
    std::int64_t HeaderFrameLength = 0;
    // MusicCRC is the CRC-16 of the range behind that header frame, as the input's LAME
    // extension gives it for exactly these bytes; otherwise the worker computes it when needed.
    bool MusicCRCKnown = false;
    std::uint16_t MusicCRC = 0;
    // The file the range was found in, as it stood then (all zero when it could not be opened).
    // The worker checks it before the copy: an input that is another file now, or was written
    // since, has its range found again (IInputPlanner). Unset: the record is taken as it is.
    std::optional<FileIdentityRec> Identity = std::nullopt;
    // The range ends here, in front of its tags' start, when not -1 (silence left out behind it).
    std::int64_t CutEnd = -1;
};

// End offset of an input's copy range: FileLength - Lyrics3Size - ID3v1TagSize with an ID3v1 tag,
// FileLength without (a Lyrics3 block without an ID3v1 tag is copied); an APE tag that ends where
// the range ends is left out as well.
std::int64_t MergeRangeEnd(const TMergeInfo& info);

// The bytes of the input's range, 0 when it holds none.
std::int64_t MergeRangeBytes(const TMergeInfo& info);

} // namespace varnholt
