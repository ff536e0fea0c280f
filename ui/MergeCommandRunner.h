#pragma once
// The part of the merge command that follows the user's answers: fill the output's two tags
// from the stored values or from the first input, write the CUE sheet when asked, and list the
// inputs for the job. Owns the objects the job borrows (tags, CUE sheet, input names).

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "merge/CUEsheet.h"
#include "merge/FileInfo.h"
#include "merge/MPEGmerge.h"
#include "merge/MergeCommand.h"

#include <string>
#include <vector>

namespace varnholt {

class TMPEGaudio;

// The options of the "Settings" page the command reads.
struct MergeOptions {
    bool AddID3v1 = false;
    bool AddID3v2 = false;
    bool FirstID3v1 = false; // ticked and enabled
    bool FirstID3v2 = false; // ticked and enabled
    bool CreateCue = false;
    CueTitleMode CueMode = CueTitleMode::None;
    bool FixVBRHeader = true; // one header frame that describes the whole output
    bool AddChapters = true;  // ticked and enabled: chapters in the ID3v2 tag
};

class TMergeCommandRunner {
public:
    // Whether the command goes on at all: two rows or more and an output name.
    static bool CanMerge(std::size_t rowCount, const std::string& outputName);

    // Fills OutputID3v1 and OutputID3v2 (both on every run), writes the CUE sheet beside the
    // output when asked (with `analyser`, which then holds the last input's analysis), fills
    // MergeFiles in list order and OutputOptions (the chapter titles those of the CUE sheet's
    // tracks, or the file names without extension) and returns the flags of the tags to write.
    TagFlags Prepare(const MergeOptions& options, const std::vector<TFileInfo>& rows,
                     const std::string& outputName, const ID3v1Values& storedID3v1,
                     const ID3v2Values& storedID3v2, TMPEGaudio& analyser);

    TID3v1 OutputID3v1;
    TID3v2 OutputID3v2;
    TCueSheet CueSheet;
    std::vector<std::string> MergeFiles;
    OutputOptionsRec OutputOptions;
};

} // namespace varnholt
