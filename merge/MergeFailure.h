#pragma once
// Why a merge failed, as data: a code, the system's error text or a kept name, and which file
// it concerns. Each front end words it; FailureText gives the English words of the command line.

#include "merge/OutputNames.h"

#include <optional>
#include <string>

namespace varnholt {

// The English text of each code follows it; DETAIL is MergeFailureRec::Detail, WHAT "the merged
// output" or "the CUE sheet" (MergeFailureRec::CueSheet).
enum class MergeFailure {
    None,
    NotRegularFile,        // "not a regular file"
    CannotOpen,            // "cannot open: DETAIL"
    ChangedSinceAnalysed,  // "changed since it was analysed"
    NoAudioAnyMore,        // "changed since it was analysed; no MPEG audio found in it now"
    ReadFailed,            // "read failed: DETAIL"
    WriteFailed,           // "write failed: DETAIL"
    InputShrank,           // "input shrank"
    ChangedWhileCopied,    // "changed while it was copied"
    TagTooLarge,           // "cannot write the ID3v2 tag: it is too large"
    OutputRefused,         // OutputRefusalText of MergeFailureRec::Refusal
    CannotCreateFolder,    // "cannot create folder: DETAIL"
    CannotCreate,          // "cannot create: DETAIL"
    CannotWriteCueSheet,   // "cannot write the CUE sheet: DETAIL"
    CannotReplaceCueSheet, // "cannot replace the CUE sheet: DETAIL"
    CannotWriteID3v1,      // "cannot write the ID3v1 tag: DETAIL"
    ID3v2DoesNotFit,       // "cannot write the ID3v2 tag: it does not fit"
    CannotWriteID3v2,      // "cannot write the ID3v2 tag: DETAIL"
    FolderReplaced,        // "its folder was moved or replaced while merging; WHAT was removed"
    CannotPutInPlace,      // "cannot put WHAT in place: DETAIL"
    AppearedKept,          // "appeared while merging; WHAT is kept as DETAIL"
    AppearedRemoved,       // "appeared while merging; WHAT was removed"
    ChangedKept,           // "changed while merging; WHAT is kept as DETAIL"
    ChangedRemoved,        // "changed while merging; WHAT was removed"
    ConversionFailed,      // DETAIL: what the conversion or the loudness measure found
                           // ("cannot decode: ...")
    OutOfMemory,           // "out of memory"
};

struct MergeFailureRec {
    MergeFailure Code = MergeFailure::None;
    std::string Detail;             // the system's error text, or the name a file is kept as
    bool CueSheet = false;          // a commit failure of the CUE sheet, not the merged output
    bool NoCueSheetWritten = false; // the output's commit failed, so no sheet was written either
    std::optional<OutputRefusalRec> Refusal; // OutputRefused: the check's refusal
};

// A failure of `code` with `detail`.
MergeFailureRec MakeFailure(MergeFailure code, std::string detail = {});

// The English text: the code's words, then " (no CUE sheet written)" when that is so.
std::string FailureText(const MergeFailureRec& failure);

} // namespace varnholt
