#include "cli/EachFolder.h"

#include "cli/MergeChecks.h"
#include "cli/MergeRunner.h"
#include "formats/MPEGaudio.h"
#include "merge/BookFolders.h"
#include "merge/InputCheck.h"
#include "merge/InputFiles.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace varnholt::cli {

namespace {

namespace fs = std::filesystem;

// The output's extension: ".mp2" when the first of `files` with valid MPEG audio is Layer II,
// ".mp3" otherwise.
std::string OutputExtension(const std::vector<std::string>& files)
{
    TMPEGaudio analyser;
    for (const std::string& file : files) {
        const InputCheckRec check = CheckInput(file, analyser);
        if (check.Refusal == InputRefusal::None)
            return check.Row.Layer == "Layer II" ? ".mp2" : ".mp3";
    }
    return ".mp3";
}

// "1 output", "3 outputs".
std::string Outputs(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " output" : " outputs");
}

// A line of progress: no program name in front, as the progress bar has none.
void ProgressLine(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

// The reason books[index] cannot be joined before its merge starts, on stderr; false when it
// can. `firstNamed`: the index of the first book of each name.
bool BookRefused(const std::vector<BookInfo>& books, std::size_t index,
                 const std::map<std::string, std::size_t>& firstNamed)
{
    const BookInfo& book = books[index];
    for (const FolderErrorRec& error : book.Errors)
        Report(error.Path, error.Error.message());
    if (!book.Errors.empty())
        return true;
    if (book.Name.empty()) {
        Report(book.Folder, "no folder name to name the output after");
        return true;
    }
    if (const std::size_t first = firstNamed.at(book.Name); first != index) {
        Report(book.Folder,
               "the output would have the same name as that of " + books[first].Folder);
        return true;
    }
    if (book.Files.size() < 2) {
        Report(book.Folder, book.Files.empty()
                                ? "the folder holds no MP3 or MP2 files"
                                : "the folder holds one MP3 or MP2 file; a merge needs two");
        return true;
    }
    return false;
}

// The size of a file written, as ", 12.3 MB" or ", 36.8 kB" (of 10^6 and 10^3 bytes, as the
// progress bar's speed); empty when it cannot be looked up.
std::string SizeText(const std::string& fileName)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(fileName, ec);
    if (ec)
        return {};
    char text[32];
    const auto bytes = static_cast<double>(size);
    if (bytes < 1e6)
        std::snprintf(text, sizeof text, ", %.1f kB", bytes / 1e3);
    else
        std::snprintf(text, sizeof text, ", %.1f MB", bytes / 1e6);
    return text;
}

} // namespace

int RunEachFolder(const MergeArguments& options)
{
    const fs::path outputFolder(options.Output);
    std::error_code ec;
    const fs::file_status status = fs::status(outputFolder, ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
        Report(options.Output, "not a folder (--each-folder writes its outputs into a folder)");
        return ExitFailure;
    }
    const std::vector<BookInfo> books =
        ListBooks(options.Files, options.Output, EnvironmentTextCompare());
    if (!options.DryRun && !fs::exists(status)) {
        fs::create_directories(outputFolder, ec);
        if (ec) {
            Report(options.Output, "cannot make the folder: " + ec.message());
            return ExitFailure;
        }
    }

    // The first book of each name keeps it; a later one is refused, so that none replaces
    // another's output or CUE sheet.
    std::map<std::string, std::size_t> firstNamed;
    for (std::size_t i = 0; i < books.size(); ++i)
        firstNamed.emplace(books[i].Name, i);

    std::size_t written = 0;
    std::size_t failed = 0;
    int stopCode = 0;
    std::size_t tried = books.size();
    for (std::size_t i = 0; i < books.size() && stopCode == 0; ++i) {
        const BookInfo& book = books[i];
        const std::string counter =
            "[" + std::to_string(i + 1) + "/" + std::to_string(books.size()) + "] ";
        if (!options.Quiet)
            for (const std::string& folder : book.LeftOut)
                ReportLine("warning: " + folder +
                           ": left out, not a disc folder (CD 1, Disc 2, Part 3, ...)");
        if (BookRefused(books, i, firstNamed)) {
            ++failed;
            ProgressLine(counter + book.Name + ": not written");
            continue;
        }
        MergeArguments merge = options;
        merge.Files = book.Files;
        const std::string outputName = book.Name + OutputExtension(book.Files);
        merge.Output = (outputFolder / outputName).string();
        const int code = RunMerge(merge);
        const std::string what =
            counter + outputName + ": " + std::to_string(book.Files.size()) + " files";
        if (code == ExitOk) {
            ++written;
            if (!options.Quiet)
                ProgressLine(what + (options.DryRun ? ", would be written"
                                                    : SizeText(merge.Output) + ", written"));
        } else if (code > ExitUsage) {
            // Stopped by a signal: the merge has said what became of this output.
            stopCode = code;
            tried = i + 1;
            ProgressLine(what + ", interrupted");
        } else {
            ++failed;
            ProgressLine(what + ", not written");
        }
    }

    if (!options.Quiet || failed > 0 || stopCode != 0) {
        std::string summary =
            Outputs(written) + (options.DryRun ? " would be written" : " written");
        if (failed > 0)
            summary += ", " + std::to_string(failed) + " failed";
        if (stopCode != 0)
            summary += ", 1 interrupted, " + std::to_string(books.size() - tried) + " not tried";
        ProgressLine(summary);
    }
    if (stopCode != 0)
        return stopCode;
    return failed > 0 ? ExitFailure : ExitOk;
}

} // namespace varnholt::cli
