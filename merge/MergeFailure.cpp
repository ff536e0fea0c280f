/*
 * Turns a failure record into the English sentence the command line prints. A failure is made from
 * a code and a detail, its maker sets the other fields where they apply, and the text is worked
 * out only when asked for, so the record itself stays free of wording.
 */
#include "merge/MergeFailure.h"

#include <utility>

namespace varnholt {

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a code added
// without words here. Codes whose text is fixed ignore Detail even when it is set.
std::string CodeText(const MergeFailureRec& failure)
{
    const std::string& detail = failure.Detail;
    const std::string what = failure.CueSheet ? "the CUE sheet" : "the merged output";
    switch (failure.Code) {
    case MergeFailure::None:
        return {};
    case MergeFailure::NotRegularFile:
        return "not a regular file";
    case MergeFailure::CannotOpen:
        return "cannot open: " + detail;
    case MergeFailure::ChangedSinceAnalysed:
        return "changed since it was analysed";
    case MergeFailure::NoAudioAnyMore:
        return "changed since it was analysed; no MPEG audio found in it now";
    case MergeFailure::ReadFailed:
        return "read failed: " + detail;
    case MergeFailure::WriteFailed:
        return "write failed: " + detail;
    case MergeFailure::InputShrank:
        return "input shrank";
    case MergeFailure::ChangedWhileCopied:
        return "changed while it was copied";
    case MergeFailure::TagTooLarge:
        return "cannot write the ID3v2 tag: it is too large";
    case MergeFailure::OutputRefused:
        // A record with this code but no Refusal gives an empty text rather than reading an empty
        // optional.
        return failure.Refusal ? OutputRefusalText(*failure.Refusal) : std::string();
    case MergeFailure::CannotCreateFolder:
        return "cannot create folder: " + detail;
    case MergeFailure::CannotCreate:
        return "cannot create: " + detail;
    case MergeFailure::CannotWriteCueSheet:
        return "cannot write the CUE sheet: " + detail;
    case MergeFailure::CannotReplaceCueSheet:
        return "cannot replace the CUE sheet: " + detail;
    case MergeFailure::CannotWriteID3v1:
        return "cannot write the ID3v1 tag: " + detail;
    case MergeFailure::ID3v2DoesNotFit:
        return "cannot write the ID3v2 tag: it does not fit";
    case MergeFailure::CannotWriteID3v2:
        return "cannot write the ID3v2 tag: " + detail;
    case MergeFailure::FolderReplaced:
        return "its folder was moved or replaced while merging; " + what + " was removed";
    case MergeFailure::CannotPutInPlace:
        return "cannot put " + what + " in place: " + detail;
    case MergeFailure::AppearedKept:
        // Detail is a file name here, not an error text: with CueSheet set and Detail "a.tmp" this
        // gives "appeared while merging; the CUE sheet is kept as a.tmp".
        return "appeared while merging; " + what + " is kept as " + detail;
    case MergeFailure::AppearedRemoved:
        return "appeared while merging; " + what + " was removed";
    case MergeFailure::ChangedKept:
        return "changed while merging; " + what + " is kept as " + detail;
    case MergeFailure::ChangedRemoved:
        return "changed while merging; " + what + " was removed";
    case MergeFailure::ConversionFailed:
        return detail;
    case MergeFailure::OutOfMemory:
        return "out of memory";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

} // namespace

// CueSheet, NoCueSheetWritten and Refusal keep their defaults, so a caller that needs them sets
// them on the returned record.
MergeFailureRec MakeFailure(MergeFailure code, std::string detail)
{
    MergeFailureRec failure;
    failure.Code = code;
    failure.Detail = std::move(detail);
    return failure;
}

std::string FailureText(const MergeFailureRec& failure)
{
    std::string text = CodeText(failure);
    if (failure.NoCueSheetWritten)
        text += " (no CUE sheet written)";
    return text;
}

} // namespace varnholt
