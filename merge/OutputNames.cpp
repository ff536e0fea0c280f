/*
 * Compares the names a merge would write with each other and with its inputs, and looks at what
 * already exists under them. Each name is first turned into a record of its normalised path and
 * its stat result, and the comparisons work on these records. CheckOutputNames looks for a clash
 * first and examines the kind of file only when there is none. Nothing is opened or created, so an
 * answer holds for the moment of the call. The helpers at the end work on the path text alone.
 */
#include "merge/OutputNames.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace varnholt {

namespace {

namespace fs = std::filesystem;

// The path made absolute and without "." and ".." steps; the path as given when that fails.
fs::path NormalPath(const std::string& name)
{
    std::error_code ec;
    // A relative name is taken from the current directory: in /m, "x/../a.mp3" becomes "/m/a.mp3".
    // Links are not resolved here; the stat comparison deals with those.
    const fs::path absolute = fs::absolute(name, ec);
    return ec ? fs::path(name).lexically_normal() : absolute.lexically_normal();
}

// One name as the check compares it.
struct NamedFileRec {
    std::string Name;
    fs::path Path;
    bool Exists = false;
    struct stat Status {};
};

NamedFileRec Named(const std::string& name)
{
    NamedFileRec file;
    file.Name = name;
    file.Path = NormalPath(name);
    // stat follows links, so a link carries its target's device and inode. Status means something
    // only when Exists is true.
    file.Exists = ::stat(name.c_str(), &file.Status) == 0;
    return file;
}

bool SameFile(const NamedFileRec& a, const NamedFileRec& b)
{
    // Equal paths settle it even for a file that does not exist yet, which has no inode to
    // compare.
    if (a.Path == b.Path)
        return true;
    // Both must exist, or two failed lookups would match by their zeroed fields. Hard links to one
    // file also count as the same.
    return a.Exists && b.Exists && a.Status.st_dev == b.Status.st_dev &&
           a.Status.st_ino == b.Status.st_ino;
}

// The first input that is `file`, as a clash of kind `kind`.
std::optional<NameClashInfo> ClashWithInputs(const NamedFileRec& file, NameClash kind,
                                             const std::vector<NamedFileRec>& inputs)
{
    for (const NamedFileRec& input : inputs) {
        // InputName stays empty when both were spelled alike; for "a.mp3" against "/m/a.mp3" it
        // holds the input's spelling.
        if (SameFile(file, input))
            return NameClashInfo{file.Name, kind, input.Name != file.Name ? input.Name : ""};
    }
    return std::nullopt;
}

// Why an existing `name` cannot be replaced; nullopt when it can (a regular file, a link to one,
// or a link that leads to no file) or does not exist.
std::optional<OutputRefusalRec> KindProblem(const std::string& name)
{
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0)
        return std::nullopt;
    // lstat found the name itself; this call overwrites `st` with what the name leads to, so the
    // tests below judge a link by its target.
    if (::stat(name.c_str(), &st) != 0) {
        // The link's target is missing, or its links run in a circle. Other errors, such as
        // EACCES, leave the target unknown and are refused.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            return std::nullopt;
        return OutputRefusalRec{
            name, OutputProblem::CannotCheck, {}, std::error_code(errno, std::generic_category())};
    }
    if (S_ISDIR(st.st_mode))
        return OutputRefusalRec{name, OutputProblem::IsFolder, {}, {}};
    if (!S_ISREG(st.st_mode))
        return OutputRefusalRec{name, OutputProblem::NotRegularFile, {}, {}};
    return std::nullopt;
}

} // namespace

std::optional<NameClashInfo> FindNameClash(const std::string& outputName,
                                           const std::string& cueName,
                                           const std::vector<std::string>& inputNames)
{
    const NamedFileRec output = Named(outputName);
    std::vector<NamedFileRec> inputs;
    inputs.reserve(inputNames.size());
    for (const std::string& name : inputNames)
        inputs.push_back(Named(name));

    std::optional<NamedFileRec> cue;
    if (!cueName.empty()) {
        cue = Named(cueName);
        if (SameFile(output, *cue))
            return NameClashInfo{outputName, NameClash::OutputIsCueSheet, {}};
    }
    // The output is tested before the sheet, so when both are inputs the output's clash is the one
    // reported.
    if (auto clash = ClashWithInputs(output, NameClash::OutputIsInput, inputs))
        return clash;
    if (cue)
        return ClashWithInputs(*cue, NameClash::CueSheetIsInput, inputs);
    return std::nullopt;
}

std::optional<OutputRefusalRec> CheckOutputNames(const std::string& outputName,
                                                 const std::string& cueName,
                                                 const std::vector<std::string>& inputNames)
{
    // The clash test has to come first: an output that is also an input is normally an existing
    // regular file, which KindProblem would let pass.
    if (const std::optional<NameClashInfo> clash = FindNameClash(outputName, cueName, inputNames)) {
        if (clash->Kind == NameClash::OutputIsCueSheet)
            return OutputRefusalRec{clash->FileName, OutputProblem::IsCueSheet, {}, {}};
        // Covers the output and the sheet alike; FileName tells which of them is the input.
        return OutputRefusalRec{clash->FileName, OutputProblem::IsInput, clash->InputName, {}};
    }
    if (auto problem = KindProblem(outputName))
        return problem;
    if (!cueName.empty())
        return KindProblem(cueName);
    return std::nullopt;
}

std::string OutputRefusalText(const OutputRefusalRec& refusal)
{
    switch (refusal.Problem) {
    case OutputProblem::IsFolder:
        return "is a folder";
    case OutputProblem::NotRegularFile:
        return "is not a regular file and cannot be replaced";
    case OutputProblem::IsInput:
        return "is one of the files to merge";
    case OutputProblem::IsCueSheet:
        return "would be both the output and its CUE sheet";
    case OutputProblem::CannotCheck:
        return "cannot be looked up: " + refusal.Error.message();
    }
    // Reached only for a value outside the enumeration, as every named problem returns above.
    return {};
}

std::string FileNamePart(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

std::string TitleFromFileName(const std::string& path)
{
    // Only the last extension goes: "a.b.mp3" gives "a.b". A name such as ".mp3" has no extension
    // and stays whole.
    return std::filesystem::path(path).stem().string();
}

std::string CueFileName(const std::string& outputPath)
{
    // "mix.one.mp3" gives "mix.one.cue". An output already ending in ".cue" gives its own name,
    // which FindNameClash reports as OutputIsCueSheet.
    return std::filesystem::path(outputPath).replace_extension(".cue").string();
}

} // namespace varnholt
