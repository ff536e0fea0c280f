#pragma once
// The names a merge writes, checked against each other and against its inputs before anything is
// written: the output, its CUE sheet and every input must be different files, compared by device
// and inode where they exist and by their normalised paths otherwise.

#include <optional>
#include <string>
#include <vector>

namespace varnholt {

// Which names are one file.
enum class NameClash {
    OutputIsCueSheet, // the output and its CUE sheet
    OutputIsInput,
    CueSheetIsInput,
};

// A name the merge must not write, and why.
struct NameClashInfo {
    std::string FileName; // the output or the CUE sheet
    std::string Reason;   // "output is also an input (b.mp3)", ...
    NameClash Kind = NameClash::OutputIsInput;
};

// The first clash among the output, the CUE sheet (none when `cueName` is empty) and the inputs:
// the output and the sheet are the same file; the output is an input; the sheet is an input. An
// input named differently from the clashing name is named in the reason. Nullopt when there is
// none. A symbolic link counts as the file it leads to.
std::optional<NameClashInfo> FindNameClash(const std::string& outputName,
                                           const std::string& cueName,
                                           const std::vector<std::string>& inputNames);

} // namespace varnholt
