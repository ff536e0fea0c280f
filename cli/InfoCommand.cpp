#include "cli/InfoCommand.h"

#include "cli/Console.h"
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

    if (options.Json)
        output.Write("[");
    for (std::size_t i = 0; i < options.Files.size(); ++i) {
        const std::string& fileName = options.Files[i];
        AnalyseFile(fileName, report);
        if (!report.ReadError.empty()) {
            output.Flush();
            std::fprintf(err, "%s: %s: %s\n", ProgramName, fileName.c_str(),
                         report.ReadError.c_str());
            status = ExitFailure;
        }
        chunk.clear();
        if (options.Json) {
            chunk += first ? "\n" : ",\n";
            FillReportJson(report, object);
            if (options.Files.size() > 1) {
                if (report.Analysis.Valid()) {
                    rows.push_back(MakeFileInfo(fileName, report.Analysis, 0));
                    names.push_back(fileName);
                }
                if (i + 1 == options.Files.size())
                    object["FormatCheck"] = FormatCheckJson(FormatDifferences(rows), names);
            }
            chunk += JsonText(object);
        } else {
            if (!first)
                chunk += "\n";
            chunk += ReportText(report);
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
