#pragma once
// Silence at the ends of an input: the whole frames at the start and at the end of its range
// whose decoded samples all stay below a level, found by decoding only as far into the range as
// the silence lasts, so that they can be left out of the copy.

#include "formats/FileAccess.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace varnholt {

// What is left out of one input.
struct SilenceTrimInfo {
    std::string FileName;         // the input's
    std::int64_t StartFrames = 0; // frames left out at the start
    std::int64_t EndFrames = 0;   // and at the end
    std::int64_t StartTicks = 0;  // their play time (formats/FrameWalker.h ticks)
    std::int64_t EndTicks = 0;
    std::int64_t Start = -1; // the range's new start and end in the file; -1: unchanged
    std::int64_t End = -1;
    // The silence the kept frames still hold at the start and at the end, in milliseconds, in
    // the terms of the seam report's encoder delay and padding (SeamSideInfo): QuietStartMs
    // counts from the decoder's own delay on (it may be below 0), QuietEndMs up to the end of
    // the last frame's samples with that delay added. Unknown where the search did not reach.
    std::optional<double> QuietStartMs;
    std::optional<double> QuietEndMs;

    double StartMs() const;
    double EndMs() const;
};

// The silence at the ends of the audio frames in [start, end) of `file` (the first frame header
// at `start`, the frames of one stream one behind the other), below `thresholdDb` dBFS.
//
// The decoder's samples for a frame are those it puts out once that frame is in (libmpg123:
// frame k gives samples [k * n, (k + 1) * n) of the stream, n its samples per frame). A frame's
// audio shows there some 529 samples late, so the frame whose audio holds the first sample
// at or above the level is the one of the sample 529 in front of it. It is kept, and so are
// the frames in front of it whose bytes the Layer III main data of it and of the frame behind it
// reaches back into: those frames are then silenced by the mend of the reservoir
// (formats/Layer3SideInfo.h), their bytes kept for the frames behind them, so that no frame
// that sounds is silenced.
// At the end, every frame behind the one whose samples hold the last sample at or above the
// level goes (the samples before it do not depend on them). The end is trimmed only when the
// frames reach `end` one behind the other (bytes behind the last whole frame go with the
// trimmed frames). An input whose samples all stay below the level is left as it is, and so
// is one that cannot be read or decoded. A stop request ends the search with nothing trimmed.
SilenceTrimInfo FindSilence(const TReadFile& file, std::int64_t start, std::int64_t end,
                            double thresholdDb, const std::stop_token& stop = {});

} // namespace varnholt
