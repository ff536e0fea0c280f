#pragma once
// The split of one MPEG audio file into pieces: where the cuts fall (the file's chapters, a CUE
// sheet, given times, a duration, a size), each at the frame boundary nearest its time; what each
// piece holds (its frames, the frames kept in front of them for the bit reservoir, its header
// frame's encoder delay and padding, its ID3v2 tag) and what it is called.

#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

enum class SplitWay { Chapters, CueSheet, At, Every, MaxSize };

// The pattern of the pieces' names when none is given, beside the source.
inline constexpr std::string_view DefaultSplitPattern = "{name} {n:02}.mp3";
// The most pieces one split makes.
inline constexpr std::size_t MaxSplitPieces = 999;

// What to split and how; both front ends fill it.
struct SplitRequestRec {
    std::string SourceName;
    SplitWay Way = SplitWay::Chapters;
    std::string CueSheetName;     // CueSheet
    std::vector<double> Times;    // At: seconds from the start, rising
    double Every = 0;             // Every: seconds
    std::int64_t MaxSize = 0;     // MaxSize: bytes a piece may take at most
    std::string NamePattern;      // empty: DefaultSplitPattern in the source's folder
    bool ReplaceExisting = false; // pieces may replace files of their names
};

// One piece. Frame numbers count the source's audio frames from 0 (a header frame not counted).
struct SplitPieceRec {
    std::size_t Number = 0; // from 1
    std::string FileName;
    std::string Title;
    std::int64_t FirstFrame = 0; // the piece's own frames: [FirstFrame, EndFrame)
    std::int64_t EndFrame = 0;
    // A first frame whose main data begins in earlier frames gets a lead-in, which the encoder
    // delay covers: the frame before it, kept, and in front of that a new silent frame (the
    // carrier) that holds the bytes of earlier frames both of them draw on. Every decoder finds
    // the main data it needs, and the kept frame makes the first one's overlap right.
    std::int64_t KeptFrames = 0;            // 0 or 1
    std::vector<std::uint8_t> CarrierFrame; // empty: none
    std::int64_t StartByte = 0;             // the source's bytes copied: [StartByte, EndByte)
    std::int64_t EndByte = 0;
    std::uint16_t EncoderDelay = 0;   // samples, in the piece's LAME extension
    std::uint16_t EncoderPadding = 0; // samples
    double StartSeconds = 0;          // the piece's own frames in the source's play time
    double EndSeconds = 0;
    TagPiecesRec Tag; // the piece's ID3v2.3 tag
};

struct SplitPlan {
    std::string Error; // why the split is refused; empty when it is not
    std::vector<SplitPieceRec> Pieces;
    // The source's header frame (Xing or "Info" with a LAME extension) that each piece's is
    // rewritten from; empty when it has none that can be, and the pieces get a new one.
    std::vector<std::uint8_t> SourceHeaderFrame;
    std::array<std::uint8_t, 4> AudioHeader{}; // the first audio frame's header
    bool HeaderFrames = false;                 // the pieces get a header frame
    std::int64_t HeaderFrameLength = 0;        // bytes of each piece's header frame
    bool DelayKept = false;                    // the header frames hold encoder delay and padding
    std::int64_t TotalBytes = 0;               // the bytes of all pieces' copies
    bool Ok() const { return Error.empty(); }
};

// A time as a split reads it: seconds ("90", "12.5") or [h:]mm:ss[.fff] ("1:30", "1:02:03.5");
// a negative or malformed time is none.
std::optional<double> ParseSplitTime(std::string_view text);
// A size in bytes, or with k, M or G behind it (1024-based: "700M"); nullopt for none or 0.
std::optional<std::int64_t> ParseSplitSize(std::string_view text);

// A field value as a piece's name holds it: '/' and control characters become '_', a name of
// dots alone gets '_' in front, and the text is cut to 200 bytes at a character's boundary.
std::string SafeNameField(std::string_view text);
// A piece's name from the pattern: {n} its number, {n:0W} the number W digits wide, {title},
// {name} the source's name without its extension. Unknown fields stay as written.
std::string PieceName(std::string_view pattern, std::size_t number, std::string_view title,
                      std::string_view name);

// Plans the split: analyses the source (one walk over its frames), reads the chapters or the
// CUE sheet, and fixes the pieces. Refused (Error set, no pieces): a source without audio, no
// chapters, a CUE sheet of another file or one that cannot be read, a time beyond the end, a cut
// that leaves a piece without frames, a size that holds no frame, more than MaxSplitPieces
// pieces, two pieces of one name, a piece named as the source.
SplitPlan PlanSplit(const SplitRequestRec& request);

} // namespace varnholt
