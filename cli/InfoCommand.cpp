/*
 * Measures loudness up front when asked, then analyses the files one at a time and writes each
 * report as soon as it is built. The report, the JSON object and the text chunk are reused from
 * file to file, and loudness results are matched to files by index. An unreadable file sets the
 * failure status but the loop goes on; a failed write ends it.
 */
#include "cli/InfoCommand.h"

#include "cli/Console.h"
#include "cli/LoudnessReport.h"
#include "cli/Report.h"
#include "merge/FileInfo.h"
#include "merge/MergeCommand.h"

#include <string>
#include <vector>

namespace varnholt::cli {

int RunInfo(const InfoArguments& options, std::FILE* out, std::FILE* err)
{
    int status = ExitOk;
    TOutput output(out);
    FileReport report;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    std::string chunk;
    bool first = true;
    // The format check over the valid files, reported with the last of several files.
    std::vector<TFileInfo> rows;
    std::vector<std::string> names;

    // The loudness of all files first, several at once; a file that fails is reported with it.
    InputsLoudnessRec loudness;
    if (options.Loudness) {
        std::vector<LoudnessRangeInfo> ranges;
        // One range per file in argument order, so that Inputs[i] and Failures[i] below belong to
        // Files[i].
        for (const std::string& fileName : options.Files)
            ranges.push_back(LoudnessRangeInfo{fileName, 0, -1, std::nullopt});
        loudness = MeasureInputs(ranges, {}, {}, 0, true);
    }

    if (options.Json)
        output.Write("[");
    for (std::size_t i = 0; i < options.Files.size(); ++i) {
        const std::string& fileName = options.Files[i];
        AnalyseFile(fileName, report);
        if (!report.ReadError.empty()) {
            // Flushing first keeps the error message after the earlier reports when both streams
            // share a terminal.
            output.Flush();
            std::fprintf(err, "%s: %s: %s\n", ProgramName, fileName.c_str(),
                         report.ReadError.c_str());
            status = ExitFailure;
        }
        chunk.clear();
        if (options.Json) {
            // The comma goes before each object but the first, so none is left hanging before the
            // closing bracket.
            chunk += first ? "\n" : ",\n";
            FillReportJson(report, object);
            if (options.Loudness)
                FillLoudnessJson(loudness.Inputs[i], object);
            if (options.Files.size() > 1) {
                // An invalid file joins neither list, so a row and its name keep the same index.
                if (report.Analysis.Valid()) {
                    rows.push_back(MakeFileInfo(fileName, report.Analysis, 0));
                    names.push_back(fileName);
                }
                // Tested outside the validity check: the last object carries the result even when
                // the last file is invalid.
                if (i + 1 == options.Files.size())
                    object["FormatCheck"] = FormatCheckJson(FormatDifferences(rows), names);
            }
            chunk += JsonText(object);
        } else {
            if (!first)
                chunk += "\n";
            chunk += ReportText(report);
            if (options.Loudness)
                chunk += "Loudness: " +
                         (loudness.Failures[i].empty() ? LoudnessText(loudness.Inputs[i])
                                                       : loudness.Failures[i]) +
                         "\n";
        }
        first = false;
        // Nobody reads the rest (a full disk, a closed pipe): the remaining files are not
        // analysed.
        if (!output.Write(chunk))
            break;
    }
    if (options.Json)
        output.Write("\n]\n");

    if (!output.Finish(err, "the report"))
        status = ExitFailure;
    return status;
}

} // namespace varnholt::cli
