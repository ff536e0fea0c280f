#pragma once
// The seams of a merge: between each input with audio and the next one with audio, the silence
// the join adds there (the left input's encoder padding and the right input's encoder delay, as
// their LAME extensions give them) and the frames at the right input's start whose main data
// would have begun in the left input's bytes, made to decode as silence.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnholt {

struct MergePlan;

// What one input brings to the seams beside it.
struct SeamSideInfo {
    bool HasAudio = false;            // its range holds anything
    bool DelayKnown = false;          // its LAME extension gives the encoder's delay and padding
    std::uint16_t EncoderDelay = 0;   // samples in front of its audio
    std::uint16_t EncoderPadding = 0; // samples behind it
    std::uint32_t SampleRate = 0;     // Hz of its first audio frame; 0 when none was found
    std::optional<std::uint32_t> HeaderFrames; // the audio frames its header frame counts
};

// What became of a seam asked to be gapless (MergeRequestRec::Gapless).
enum class GaplessOutcome {
    NotAsked,
    Applied,
    HeaderNotRebuilt, // the output's header frame is not rebuilt
    DelayUnknown,     // a side has no LAME extension
    Converted,        // a side is converted
    FormatsDiffer,    // sampling rate, channels or MPEG version differ
    NotLayerIII,
    FramesNotCounted, // a side's frames are not those its header frame counts (or cannot be read)
    TooShort,         // a side has too few frames to take up the silence
    NoRoom,           // the new frames cannot hold the main data the next frame reaches back for
    CodecFailed,      // decoding or encoding failed
    Paused,           // a pause goes between the two sides
    Stopped,
};

// Why a seam is not gapless, for a report: "no LAME tag on both sides"; empty for NotAsked and
// Applied.
std::string GaplessOutcomeText(GaplessOutcome outcome);

struct SeamInfo {
    std::size_t Left = 0; // the inputs on either side, in list order
    std::size_t Right = 0;
    // The silence the seam adds: the left input's padding and the right input's delay, each at
    // its own sampling rate. A decoder's own delay (529 samples for Layer III) shifts both sides
    // alike and adds nothing at a seam; lame's padding already counts it, so the decoded gap is
    // this figure. Unknown when either side has no LAME extension or was converted.
    std::optional<double> GapMs;
    std::int64_t ReservoirMended = 0; // frames mended at the right input's start
    // Asked for gapless seams: whether this one was made gapless (its GapMs is then 0), or
    // why not.
    GaplessOutcome Gapless = GaplessOutcome::NotAsked;
};

// The seams between the inputs of `sides` that have audio, in order; `mended` holds the frames
// mended per input (missing entries count as none).
std::vector<SeamInfo> ReportSeams(const std::vector<SeamSideInfo>& sides,
                                  const std::vector<std::int64_t>& mended);

// What the seams add up to.
struct SeamTotalsInfo {
    double KnownMs = 0;      // the silence of the seams whose gap is known
    std::size_t Unknown = 0; // seams whose gap is not known
    std::int64_t Mended = 0; // frames mended at the seams
};
SeamTotalsInfo SeamTotals(const std::vector<SeamInfo>& seams);

// The frames a merge of `plan` would mend at the start of each input, found as the worker finds
// them from the first few KiB of each range (none without frames walked, none for an input that
// is converted). Reads the inputs; writes nothing.
std::vector<std::int64_t> PlannedMends(const MergePlan& plan);

} // namespace varnholt
