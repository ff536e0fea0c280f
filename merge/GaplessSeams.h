#pragma once
// Gapless seams: at a seam between two Layer III inputs of one format whose LAME extensions give
// the encoder's delay and padding, the last frames of the left input and the first frames of the
// right one are decoded, the padding and the delay dropped, and the joined samples encoded again
// as new frames that take their place. The rest of both inputs stays byte for byte.

#include "merge/MergePlan.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace varnholt {

// One seam as the gapless splice leaves it.
struct GaplessSeamInfo {
    std::size_t Left = 0; // the inputs on either side, in list order
    std::size_t Right = 0;
    GaplessOutcome Outcome = GaplessOutcome::NotAsked; // Applied, or why the seam is as it was
    // Applied: the left input's frames are kept up to LeftEnd (a file offset), then come
    // LeftFrames, then RightFrames, then the right input's frames from RightStart on.
    // LeftFrames belong to the left input's play time, RightFrames to the right one's; the first
    // of each reads no main data before it, and RightFrames end with the main data the right
    // input's first kept frame reaches back for.
    std::int64_t LeftEnd = 0;
    std::int64_t RightStart = 0;
    std::vector<std::uint8_t> LeftFrames;
    std::vector<std::uint8_t> RightFrames;
    std::int64_t LeftFramesReplaced = 0; // frames of each input the new ones take the place of
    std::int64_t RightFramesReplaced = 0;
    std::int64_t LeftNewFrames = 0; // the frames in LeftFrames and RightFrames
    std::int64_t RightNewFrames = 0;
    // The largest change of speed (and pitch) in the new frames that fits the samples of the
    // replaced ones without the silence into whole frames, in percent.
    double StretchPercent = 0;
    // Samples the audio behind the seam plays earlier than the silence alone would have moved
    // it (the new frames hold that many more samples than they last); less than a frame.
    std::int64_t Shift = 0;
};

// The gapless splice of every seam between inputs of `plan` that have audio, in order: made from
// the files as the plan saw them (one changed since is left as it is). Seams whose inputs are
// converted, have no LAME extension, differ in format, are not Layer III, are too short, or
// whose frames are not those their header frame counts are left as they are, with a note. None
// is applied unless the plan walks the frames and rebuilds the header frame (`rebuildsHeader`).
// A stop request ends the work early; the seams not reached are left as they are.
std::vector<GaplessSeamInfo> PlanGaplessSeams(const MergePlan& plan, bool rebuildsHeader,
                                              const std::stop_token& stop = {});

// Makes the ranges of `plan` those the applied seams of `seams` leave: each left input's range
// ends at LeftEnd, each right input's starts at RightStart without a header frame, and neither
// gives its CRC of the audio any more; the last input's frame count for its padding follows the
// frames that replace its first ones, and the output's padding makes up for the seams' Shift.
void ApplyGaplessSeams(const std::vector<GaplessSeamInfo>& seams, MergePlan& plan);

// Marks the seams of a report with the gapless splice made at each (a gapless one adds no
// silence).
void MarkGaplessSeams(const std::vector<GaplessSeamInfo>& gapless, std::vector<SeamInfo>& seams);

} // namespace varnholt
