#include "merge/OutputNames.h"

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
    file.Exists = ::stat(name.c_str(), &file.Status) == 0;
    return file;
}

bool SameFile(const NamedFileRec& a, const NamedFileRec& b)
{
    if (a.Path == b.Path)
        return true;
    return a.Exists && b.Exists && a.Status.st_dev == b.Status.st_dev &&
           a.Status.st_ino == b.Status.st_ino;
}

// The first input that is `file`, as a clash of `file` with `what` ("output", "CUE sheet").
std::optional<NameClashInfo> ClashWithInputs(const NamedFileRec& file, const std::string& what,
                                             NameClash kind,
                                             const std::vector<NamedFileRec>& inputs)
{
    for (const NamedFileRec& input : inputs) {
        if (!SameFile(file, input))
            continue;
        std::string reason = what + " is also an input";
        if (input.Name != file.Name)
            reason += " (" + input.Name + ")";
        return NameClashInfo{file.Name, reason, kind};
    }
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
            return NameClashInfo{outputName, "output and CUE sheet would be the same file",
                                 NameClash::OutputIsCueSheet};
    }
    if (auto clash = ClashWithInputs(output, "output", NameClash::OutputIsInput, inputs))
        return clash;
    if (cue)
        return ClashWithInputs(*cue, "CUE sheet", NameClash::CueSheetIsInput, inputs);
    return std::nullopt;
}

} // namespace varnholt
