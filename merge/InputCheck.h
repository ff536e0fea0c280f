#pragma once
// The check every front end makes of an input before it lists or merges it: the file exists,
// is named .mp3 or .mp2, can be opened and holds valid MPEG audio. One open of the file gives the
// analysis, the figures of its row and the record of its range for the merge.

#include "merge/FileInfo.h"
#include "merge/MergeInfo.h"

#include <string>

namespace varnholt {

class TMPEGaudio;

// Why an input is not taken as it is.
enum class InputRefusal {
    None,
    Missing,          // no such file or folder (ErrorText: the system's reason)
    NotMPEGName,      // an extension other than ".mp3"/".mp2"
    NotAFile,         // a folder, a FIFO, a device: never read (ErrorText)
    Unreadable,       // a regular file that cannot be opened for reading (ErrorText)
    NoValidAudio,     // read, but no valid MPEG audio found
    FolderUnreadable, // a folder (or a subfolder) that could not be listed (see ExpandFolders)
};

struct InputCheckRec {
    InputRefusal Refusal = InputRefusal::None; // the first problem found
    std::string ErrorText;                     // Missing, NotAFile, Unreadable: why
    // The row's figures: those of the analysis, the file's size on disk as its length (also when
    // no audio was found in it), cleared when the file was not read.
    TFileInfo Row;
    TMergeInfo Merge; // the input's range, from the same analysis
};

// Checks and analyses one input; `analyser` holds the file's analysis afterwards (cleared when
// the file was not read). Without `checkName` any name is read.
InputCheckRec CheckInput(const std::string& fileName, TMPEGaudio& analyser, bool checkName = true);

// The record of an input's range from its analysis.
TMergeInfo MergeInfoOf(const std::string& fileName, const TMPEGaudio& analyser);

// Which problems a list lets pass when errors are tolerated.
enum class Tolerance {
    None,         // none: every problem refuses the input
    InvalidAudio, // a file read without valid MPEG audio
    UnreadToo,    // that, and a file that cannot be read (its row shows cleared figures)
};

// Whether an input with this check is taken.
bool InputTaken(const InputCheckRec& check, Tolerance tolerance);

} // namespace varnholt
