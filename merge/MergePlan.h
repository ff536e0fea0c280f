#pragma once
// The first step of a merge job, run on the worker's thread: from the request, each input
// analysed once (its range, its first frames, its tags for the CUE sheet's titles), the output's
// tags, the chapters' titles, the CUE sheet, and what the worker does with the frames it copies.

#include "codec/AudioFormat.h"

#include "formats/FileAccess.h"
#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "merge/CUEsheet.h"
#include "merge/MergeInfo.h"
#include "merge/MergeRequest.h"
#include "merge/OutputTags.h"
#include "merge/Pauses.h"
#include "merge/SeamReport.h"
#include "merge/SilenceTrim.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnholt {

// What becomes of the output's header frame.
enum class HeaderFrameMode {
    None,      // nothing: the ranges are joined as they are
    KeepFirst, // the first input's Xing or "Info" frame, copied first, is rewritten at the end
    Reserve,   // the copy starts behind room for a new header frame, written at the end
    IfMixed,   // a new header frame goes in front only when the frames have more than one bit
               // rate: the output is then moved up by its length
};

// What the worker does with the frames it copies besides copying them.
struct FrameWalkInfo {
    bool WalkFrames = false; // count frames and play time (forces the read/write copy)
    HeaderFrameMode HeaderMode = HeaderFrameMode::None;
    std::array<std::uint8_t, 4> AudioHeader{}; // header of the output's first audio frame
    std::int64_t ReservedBytes = 0;            // Reserve: the new header frame's length
    bool MusicCRC = false;            // the header frame's LAME extension gets the CRC of the audio
    std::uint16_t EncoderPadding = 0; // samples, for the LAME extension (the last input's)
    // The audio frames the last input's header frame counts: its padding belongs to the output
    // only when the walk counts exactly these for it (its last frame kept, none cut away before).
    std::optional<std::uint32_t> PaddingFrames;
    // The output's header frame is rebuilt: the bytes of an input behind its last whole frame
    // (a frame cut off, zeros, junk) are not kept. Needs the frames walked.
    bool DropTails = false;
    // The whole output's ReplayGain for the LAME extension of a rebuilt header frame, once the
    // inputs' loudness is known (StreamFiguresInfo).
    bool HasReplayGain = false;
    double ReplayPeak = 0;
    double RadioGainDB = 0;
};

// Finds the range of an input again, from the open file the copy then reads, when the input is
// no longer as the plan saw it (TMergeInfo::Identity). Called on the worker thread.
class IInputPlanner {
public:
    virtual ~IInputPlanner() = default;
    // Input `index` of `infos`, open as `file`, changed since it was planned: its record gets the
    // range found in `file` now, with the file's identity. While nothing has been copied
    // (`nothingCopied`), the records of the later inputs and `walk` become what a plan made now
    // would make them; afterwards `walk` keeps its header frame's plan, and only the figures the
    // end of the copy takes from the inputs follow.
    virtual void Replan(std::size_t index, const TReadFile& file, bool nothingCopied,
                        std::vector<TMergeInfo>& infos, FrameWalkInfo& walk) = 0;
    // Before anything is copied: input `index` is copied from `converted` (its frames only, no
    // tags) in place of its file. Its record becomes the whole of `converted` (the name kept),
    // and the records of the other inputs and `walk` what a plan of the inputs would make now.
    virtual void Converted(std::size_t index, const TReadFile& converted,
                           std::vector<TMergeInfo>& infos, FrameWalkInfo& walk) = 0;
};

// One input's audio as the conversion plan sees it.
struct InputAudioInfo {
    bool Valid = false; // audio was found in it
    AudioFormatRec Format;
    double Seconds = 0;        // play time
    std::uint16_t BitRate = 0; // kbit/s: the constant one, or the average of a variable one
    bool VariableBitRate = false;
};

// An input to convert, and why.
struct ConversionInfo {
    std::size_t Index = 0; // in list order
    // The bytes decoded: the input's range with its header frame, whose encoder delay and
    // padding the decoder leaves out.
    std::int64_t Start = 0;
    std::int64_t End = 0;
    AudioFormatRec From;
    std::string Reason; // the fields that differ ("48000 Hz, not 44100 Hz; mono, not 2 channels")
    double GainDB = 0;  // the samples' gain in the conversion (loudness matching)
};

// With the request's Conform: the output's format and encoder settings, and the inputs to convert.
struct ConformPlanInfo {
    EncoderSettingsRec Encoder; // its Format is the output's
    std::vector<ConversionInfo> Inputs;
};

// The conversions for inputs of `audio` (in list order): the output takes the format most of the
// play time has (on a tie the earliest input's of those tied); every valid input of another
// format is converted. The encoder follows the inputs that are copied: for Layer III a constant
// bit rate, their most common one by play time, when none of them has a variable bit rate, and
// otherwise the VBR quality whose usual bit rate is nearest their average; for Layer II (and
// Layer I) their most common bit rate. No conversions when no input is valid.
ConformPlanInfo PlanConversions(const std::vector<InputAudioInfo>& audio);

struct MergePlan {
    std::vector<TMergeInfo> Infos; // one per input, in order; an empty range for one not read
    std::int64_t TotalKiB = 0;     // sum of the inputs' (range without ID3v1) div 1024
    FrameWalkInfo Walk;
    // The output's tags, filled whether or not they are written (MergeRequestRec::Tags).
    TID3v1 ID3v1Tag;
    TID3v2 ID3v2Tag;
    // With chapters (MergeRequestRec::WritesChapters), one title per input: the CUE sheet's
    // track titles when it is made with titles, else the file names without extension.
    std::vector<std::string> ChapterTitles;
    // With a CUE sheet (MergeRequestRec::CreateCue): one track per input when it has titles
    // (none with CueTitleMode::None), timed by the analysis; the worker times them again by the
    // frames it copies.
    TCueSheet CueSheet;
    // What the output will lack that the request asked for: the pictures too large to carry,
    // and the line of each (LeftOutPictureWarning).
    std::vector<LeftOutPictureNote> LeftOutPictures;
    std::vector<std::string> Warnings;
    // Finds the range of an input that changed before its copy again, as this plan would have
    // found it; for the worker. None for ranges the request brings.
    std::unique_ptr<IInputPlanner> Planner;
    // With the request's Conform (and the plan's own analysis): what is converted, and to what.
    ConformPlanInfo Conform;
    // One per input, in order: what it brings to the seams (its LAME extension's delay and
    // padding; not known for an input that is converted).
    std::vector<SeamSideInfo> SeamSides;
    // One per input, in order: the pause in front of it (none without the request's
    // PauseSeconds).
    std::vector<PauseInfo> Pauses;
    // With the request's TrimSilence, one per input, in order: the silence left out of its range
    // (its record's range is what is left).
    std::vector<SilenceTrimInfo> Trims;
    // The plan was cut short by a stop request.
    bool Stopped = false;
};

// Plans the merge of `request`: each input analysed once, from one open of it, with its range
// and the file's identity (an input that cannot be analysed gets an empty range), unless the
// request brings the ranges (KnownRanges). When the frames are walked, the first input's header
// frame is marked as no audio; with FixVBRHeader as well, the output gets one header frame that
// describes it: a header frame at the start of any later input is left out of its range; the
// first input's Xing or "Info" frame is kept for a rewrite when it has room for the whole layout,
// otherwise (VBRI, a short frame, none) a new frame goes in front, with room reserved when the
// inputs show more than one bit rate (a Xing or VBRI header, or first audio frames of different
// bit rates) and left to the worker to decide otherwise. Between inputs a stop request ends the
// planning (Stopped).
MergePlan PlanMerge(const MergeRequestRec& request, const std::stop_token& stop = {});

} // namespace varnholt
