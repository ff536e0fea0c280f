/*
 * Runs the checks on an input one after another and records the first that fails: stat, the name,
 * the open, then the analysis. Whatever the outcome, the row and the merge record are built from
 * the caller's analyser, so it has to be cleared on each path that does not read the file.
 * InputTaken then weighs the recorded refusal against the caller's tolerance.
 */
#include "merge/InputCheck.h"

#include "formats/FileAccess.h"
#include "formats/MPEGaudio.h"
#include "merge/InputFiles.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace varnholt {

TMergeInfo MergeInfoOf(const std::string& fileName, const TMPEGaudio& analyser)
{
    TMergeInfo info;
    info.FileName = fileName;
    info.AudioStart = analyser.AudioStart();
    info.HasID3v1 = analyser.ID3v1().Exists();
    info.FileLength = analyser.FileLength();
    info.APEv2Size = analyser.APEv2().Size();
    info.Lyrics3Size = analyser.Lyrics3().Size();
    return info;
}

InputCheckRec CheckInput(const std::string& fileName, TMPEGaudio& analyser, bool checkName)
{
    InputCheckRec check;
    struct stat st {};
    const bool exists = ::stat(fileName.c_str(), &st) == 0;
    if (!exists) {
        check.Refusal = InputRefusal::Missing;
        // Any failure of stat counts as Missing, also a parent folder that may not be searched;
        // only this text tells the cases apart. errno must be read before another call can change
        // it.
        check.ErrorText = std::generic_category().message(errno);
    } else if (checkName && !HasMPEGExtension(fileName)) {
        check.Refusal = InputRefusal::NotMPEGName;
    }
    if (check.Refusal != InputRefusal::None) {
        // Without this, an analyser used for an earlier input would put that file's figures into
        // this row.
        analyser.Clear();
    } else if (TReadFile file; !file.Open(fileName)) {
        // A FIFO is opened without waiting for a writer and never read.
        check.Refusal = file.WrongKind() ? InputRefusal::NotAFile : InputRefusal::Unreadable;
        check.ErrorText = file.ErrorText();
        analyser.Clear();
    } else {
        analyser.LoadFromFile(file); // judged by Valid
        if (!analyser.Valid())
            check.Refusal = InputRefusal::NoValidAudio;
    }
    check.Row = MakeFileInfo(fileName, analyser, analyser.Lyrics3().Size());
    // A file without a frame leaves the analysis cleared, its length 0: the row shows the size
    // on disk all the same.
    if (exists && S_ISREG(st.st_mode))
        check.Row.FileLength = static_cast<std::int64_t>(st.st_size);
    check.Merge = MergeInfoOf(fileName, analyser);
    return check;
}

bool InputTaken(const InputCheckRec& check, Tolerance tolerance)
{
    // Missing, NotMPEGName and FolderUnreadable are refused at every tolerance.
    switch (check.Refusal) {
    case InputRefusal::None:
        return true;
    case InputRefusal::NoValidAudio:
        return tolerance != Tolerance::None;
    case InputRefusal::NotAFile:
    case InputRefusal::Unreadable:
        return tolerance == Tolerance::UnreadToo;
    case InputRefusal::Missing:
    case InputRefusal::NotMPEGName:
    case InputRefusal::FolderUnreadable:
        break;
    }
    return false;
}

} // namespace varnholt
