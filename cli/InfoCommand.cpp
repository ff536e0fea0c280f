#include "cli/InfoCommand.h"

#include "cli/Console.h"
#include "cli/Report.h"

#include <string>

namespace varnholt::cli {

int RunInfo(const InfoArguments& options, std::FILE* out, std::FILE* err)
{
    int status = ExitOk;
    TOutput output(out);
    FileReport report;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    std::string chunk;
    bool first = true;

    if (options.Json)
        output.Write("[");
    for (const std::string& fileName : options.Files) {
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
