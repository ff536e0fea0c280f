#pragma once
// One merge as a front end asks for it: the inputs in list order, the output, and the choices of
// the window or of the command line. It is the only record of those choices from the front end
// to the worker: the merge command checks it, the job hands it to the worker, and the worker's
// plan turns it into what it writes (the output's tags, chapters and CUE sheet, the ranges).

#include "formats/ID3v2Pictures.h"
#include "merge/MergeInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnholt {

// Which tags go to the output: a set of these bits.
using TagFlags = std::uint8_t;
inline constexpr TagFlags TagFlagID3v1 = 1;
inline constexpr TagFlags TagFlagID3v2 = 2;

// The stored ID3v1 values of the tag editor.
struct ID3v1Values {
    std::string Title, Artist, Album, Year, Comment;
    std::int32_t Track = 0;
    std::int32_t GenreIndex = -1; // -1 = none chosen (written as genre 0); a tag may bring 0 to 255
};

// The stored ID3v2 values of the tag editor; Genre is the text the command takes as genre.
struct ID3v2Values {
    std::string Title, Artist, Album, Year, Comment, Genre;
    std::int32_t Track = 0;
};

enum class CueTitleMode { None, FileNames, ID3v1, ID3v2 };

// Loudness matching: none, every input to the same loudness, or the whole output to a target.
enum class LoudnessMode { Off, Match, Target };

struct MergeRequestRec {
    std::vector<std::string> InputNames; // in list order
    std::string OutputName;
    bool AddID3v1 = false;
    bool AddID3v2 = false;
    bool FirstID3v1 = false; // the output's ID3v1 tag from the first input's
    bool FirstID3v2 = false;
    ID3v1Values StoredID3v1; // otherwise these values
    ID3v2Values StoredID3v2;
    // The ID3v2 tag's only picture when set (a checked front cover, see BuildFrontCover), in
    // place of the first input's pictures.
    std::optional<PictureInfo> FrontCover;
    bool CreateCue = false; // a CUE sheet beside the output (CueFileName), its titles by CueMode
    CueTitleMode CueMode = CueTitleMode::None;
    bool FixVBRHeader = true; // one header frame that describes the whole output
    bool AddChapters = true;  // one chapter per input in the ID3v2 tag (when that is written)
    // At each seam between Layer III inputs of one format whose LAME tags give their delay and
    // padding, a few frames on either side are encoded again without that silence. Needs the
    // header frame rebuilt (FixVBRHeader); without it no seam is made gapless.
    bool Gapless = false;
    // The user agreed to replace the output and its CUE sheet (--force, or "yes" to the
    // overwrite question); otherwise the job replaces no file, also none that appears meanwhile.
    bool ReplaceExisting = false;
    // Inputs whose format (sampling rate, channels, MPEG version, layer) differs from the one most
    // of the audio has are converted to it; the others are copied as they are. Needs the plan's
    // own analysis: with KnownRanges nothing is converted.
    bool Conform = false;
    // The inputs' ranges as the caller found them already, one per input name and in the same
    // order; the plan then takes them as they are and reads only their first frames. Empty: the
    // plan analyses every input. (For a caller that knows exact ranges, as the copy's tests do.)
    std::vector<TMergeInfo> KnownRanges;
    // Seconds of silence between every two inputs with audio, made of silent frames in the
    // stream's own format (merge/Pauses.h); 0 for none.
    double PauseSeconds = 0;
    // Whole frames at the start and at the end of each input whose decoded samples all stay
    // below TrimThresholdDb (dBFS) are left out of its range (merge/SilenceTrim.h).
    bool TrimSilence = false;
    double TrimThresholdDb = -60;
    // Each input measured and its gain changed while it is copied (merge/InputLoudness.h); the
    // target in LUFS for LoudnessMode::Target.
    LoudnessMode Loudness = LoudnessMode::Off;
    double TargetLUFS = -18;

    TagFlags Tags() const
    {
        return static_cast<TagFlags>((AddID3v1 ? TagFlagID3v1 : 0) | (AddID3v2 ? TagFlagID3v2 : 0));
    }
    // The CUE sheet has a track per input: asked for, with titles.
    bool CueHasTracks() const { return CreateCue && CueMode != CueTitleMode::None; }
    // Chapters are written: asked for, and the ID3v2 tag that holds them is written.
    bool WritesChapters() const { return AddChapters && AddID3v2; }
    // The worker walks the frames: for the header frame, for the chapters' times, and for the CUE
    // sheet, whose INDEX times come from them too.
    bool WalksFrames() const { return FixVBRHeader || WritesChapters() || CreateCue; }
};

} // namespace varnholt
