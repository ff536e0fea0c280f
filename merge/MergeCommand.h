#pragma once
// The steps of the merge command that need no window: the format check against the first row,
// filling the output tags from the stored values or from the first input, the CUE sheet with
// its three title modes, and the names derived from the output path.

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"
#include "merge/FileInfo.h"
#include "merge/MPEGmerge.h"
#include "merge/OutputNames.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnholt {

class TCueSheet;
class TMPEGaudio;

// The lines ("MP3s have different Bitrates.\r\n", ...) for every figure in which `row` differs
// from `reference`, in the fixed order; empty when they agree.
std::string FormatCheckLines(const TFileInfo& reference, const TFileInfo& row);

// The one warning of a run: "Warning!\r\n" + the lines of the first row (from row 1 on) that
// differs from row 0 + "Continue ?"; nullopt when every row agrees.
std::optional<std::string> FormatWarning(const std::vector<TFileInfo>& rows);

// The stored ID3v1 values of the tag editor.
struct ID3v1Values {
    std::string Title, Artist, Album, Year, Comment;
    std::int32_t Track = 0;
    std::int32_t GenreIndex = -1; // -1 = none chosen; a tag may bring 0 to 255
};

// The stored ID3v2 values of the tag editor; Genre is the text the command takes as genre.
struct ID3v2Values {
    std::string Title, Artist, Album, Year, Comment, Genre;
    std::int32_t Track = 0;
};

// The values of a tag as the tag editor stores them; the cleared values (genre -1) when the
// tag does not exist.
ID3v1Values StoredValuesOf(const TID3v1& tag);
ID3v2Values StoredValuesOf(const TID3v2& tag);

// Fills `out` from the first input's ID3v1 tag (when `fromFirstFile`; empty texts, track 0 and
// genre 0 when it has none) or from the stored values.
void FillOutputID3v1(TID3v1& out, bool fromFirstFile, const std::string& firstFileName,
                     const ID3v1Values& stored);
// The same for the ID3v2 tag.
void FillOutputID3v2(TID3v2& out, bool fromFirstFile, const std::string& firstFileName,
                     const ID3v2Values& stored);

enum class CueTitleMode { None, FileNames, ID3v1, ID3v2 };

// The path's file name without directory and without its last extension.
std::string TitleFromFileName(const std::string& path);
// The path's file name without directory.
std::string FileNamePart(const std::string& path);
// The output path with its extension replaced by ".cue" (appended when it has none).
std::string CueFileName(const std::string& outputPath);

// Clears and fills `sheet` for the output: one track per input, analysed with `analyser`
// (which afterwards holds the last input's analysis).
void BuildCueSheet(TCueSheet& sheet, const std::string& outputPath,
                   const std::vector<std::string>& inputNames, CueTitleMode mode,
                   TMPEGaudio& analyser);

// The chapter titles of the output: the titles of the CUE sheet's tracks when `sheet` was built
// for these inputs with a title mode other than None, else the file names without extension.
std::vector<std::string> ChapterTitles(const std::vector<std::string>& inputNames,
                                       CueTitleMode mode, const TCueSheet& sheet);

// One merge as a front end asks for it: the choices of the window or of the command line.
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
    bool CreateCue = false;
    CueTitleMode CueMode = CueTitleMode::None;
    bool FixVBRHeader = true; // one header frame that describes the whole output
    bool AddChapters = true;  // chapters in the ID3v2 tag
    // The user agreed to replace the output and its CUE sheet (--force, or "yes" to the
    // overwrite question); otherwise the job replaces no file, also none that appears meanwhile.
    bool ReplaceExisting = false;
};

// What a job is started with: the flags and tags of the output and its options (header frame,
// chapters with their titles, the CUE sheet's name and text).
struct PreparedMergeRec {
    TagFlags Tags = 0;
    TID3v1 OutputID3v1;
    TID3v2 OutputID3v2;
    OutputOptionsRec Options;
    // What the output will lack that the request asked for: one line per picture of the first
    // input that is too large to carry (see LeftOutPictureWarning).
    std::vector<std::string> Warnings;
};

// The warning for a picture of `fileName`'s tag that is not carried: "FILE: picture 2 (front
// cover, image/jpeg) is left out: its image data is larger than 16 MiB (N bytes)", or for fields
// beyond their limit "... is left out: its MIME type and description take more than 64 KiB".
std::string LeftOutPictureWarning(const std::string& fileName, const LeftOutPictureInfo& picture);

// Turns a request into the job's inputs: both tags filled (on every run), the CUE sheet built
// into `sheet` with `analyser` when asked (the analyser then holds the last input's analysis),
// the chapter titles those of the sheet's tracks or the file names without extension. When the
// ID3v2 tag is written it carries `FrontCover` when set, else with FirstID3v2 the first input's
// attached pictures unchanged (none when they cannot be read; those too large to carry are left
// out, each with a line in Warnings), else no picture.
PreparedMergeRec PrepareMerge(const MergeRequestRec& request, TMPEGaudio& analyser,
                              TCueSheet& sheet);

// The names the merge would replace that exist now: the output and, with a CUE sheet, the
// sheet's name. The overwrite question asks about these.
std::vector<std::string> ExistingOutputNames(const MergeRequestRec& request);

// CheckOutputNames of the request's output, its CUE sheet (when asked for) and its inputs. A front
// end checks this before it asks anything.
std::optional<OutputRefusalRec> CheckOutputNames(const MergeRequestRec& request);

} // namespace varnholt
