#pragma once
// The names a merge writes, checked against each other and against its inputs before anything is
// written: the output, its CUE sheet and every input must be different files, compared by device
// and inode where they exist and by their normalised paths otherwise; an existing output or CUE
// sheet must be a file that can be replaced. One check and one wording for every front end and
// for the worker's check before it writes.

#include <optional>
#include <string>
#include <system_error>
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
    NameClash Kind = NameClash::OutputIsInput;
    std::string InputName; // the input it is, when that is named differently; else empty
};

// The first clash among the output, the CUE sheet (none when `cueName` is empty) and the inputs:
// the output and the sheet are the same file; the output is an input; the sheet is an input.
// Nullopt when there is none. A symbolic link counts as the file it leads to.
std::optional<NameClashInfo> FindNameClash(const std::string& outputName,
                                           const std::string& cueName,
                                           const std::vector<std::string>& inputNames);

// Why a name the merge would write cannot be written.
enum class OutputProblem {
    IsFolder,       // a folder
    NotRegularFile, // a FIFO, a device, a socket: not a regular file (or a link to one)
    IsInput,        // the same file as one of the inputs (by any name)
    IsCueSheet,     // the output would be its own CUE sheet
    CannotCheck,    // what the name leads to cannot be looked up (Error)
};

struct OutputRefusalRec {
    std::string FileName;
    OutputProblem Problem = OutputProblem::IsFolder;
    std::string InputName; // IsInput: the input it is, when that is named differently
    std::error_code Error; // CannotCheck: why
};

// The first clash of FindNameClash, or else the first existing name of the output and the CUE
// sheet (none when `cueName` is empty) that is not a regular file; nullopt when the merge may go
// on. A symbolic link that leads to no file is no refusal: it is replaced by name.
std::optional<OutputRefusalRec> CheckOutputNames(const std::string& outputName,
                                                 const std::string& cueName,
                                                 const std::vector<std::string>& inputNames);

// What the refusal says of its file, to follow the file's name: "is a folder", "is one of the
// files to merge", ... Each front end puts it in its own form.
std::string OutputRefusalText(const OutputRefusalRec& refusal);

// The path's file name without directory.
std::string FileNamePart(const std::string& path);
// The path's file name without directory and without its last extension.
std::string TitleFromFileName(const std::string& path);
// The output path with its extension replaced by ".cue" (appended when it has none).
std::string CueFileName(const std::string& outputPath);

} // namespace varnholt
