#pragma once
// The pauses of a merge: silent frames in the stream's own format between every two inputs with
// audio (formats/SilentFrame.h), as many as make the silence the listener hears at the seam the
// one asked for, the silence the seam itself adds (its encoder padding and delay) counted.

#include "merge/SeamReport.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace varnholt {

// What one input brings to the pause in front of it and to the one behind it.
struct PauseSideInfo {
    bool HasAudio = false;
    bool HasHeader = false;               // its first audio frame's header is known
    std::array<std::uint8_t, 4> Header{}; // that header
    bool Converted = false;               // its frames are made anew in the output's format
    // With its ends trimmed: the silence its kept frames hold at the start and at the end
    // (SilenceTrimInfo), which counts towards the pauses beside it in place of its encoder's
    // delay and padding.
    std::optional<double> QuietStartMs;
    std::optional<double> QuietEndMs;
};

// The pause in front of one input.
struct PauseInfo {
    std::array<std::uint8_t, 4> Header{}; // of the silent frames, their bit rate included
    bool Asked = false;                   // a pause goes in front of the input
    std::int64_t Frames = 0;              // silent frames written; 0: none needed or possible
    std::int64_t Ticks = 0;               // their play time (formats/FrameWalker.h ticks)
    double SeamMs = 0; // the silence the seam adds by itself, counted towards the pause
    // The silence heard at the seam: the frames' play time and SeamMs.
    double Ms() const;
};

// One pause per input of `sides` (in list order), for `seconds` of silence between every two
// inputs with audio; none (Frames 0) in front of the first input with audio and of any input
// without. The frames take the format of the first audio frame of the input in front of the
// pause, or, where that one is converted, of the input behind it, or of the first input copied
// as it is; their bit rate is that frame's when `variable` is false (a constant-bit-rate join
// stays one), the lowest the format allows otherwise. Where the seam report knows the seam's own
// silence (`seams`, see ReportSeams), it counts towards the pause: its frames are the remaining
// play time rounded up to whole frames (so that the pause lasts at least as long as asked and
// less than one frame longer), none when the seam holds as much already. No pauses for
// `seconds` of 0 or less.
std::vector<PauseInfo> PlanPauses(double seconds, const std::vector<PauseSideInfo>& sides,
                                  const std::vector<SeamSideInfo>& seams, bool variable);

} // namespace varnholt
