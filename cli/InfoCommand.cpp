/*
 * Handles the files one after another and writes each report before the next file is analysed, so
 * a file that cannot be read does not hold back the rest. One report and one JSON object are
 * reused throughout, and the status moves only from success to failure.
 */
#include "cli/InfoCommand.h"

#include "cli/Report.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace varnholt::cli {

namespace {

void Write(std::FILE* out, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace

int RunInfo(const InfoArguments& options, std::FILE* out, std::FILE* err)
{
    int status = ExitOk;
    FileReport report;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    std::string chunk;
    bool first = true;

    if (options.Json)
        Write(out, "[");
    for (const std::string& fileName : options.Files) {
        AnalyseFile(fileName, report);
        if (!report.ReadError.empty()) {
            // Pushes out the earlier reports first, so the message follows them when both streams
            // share a terminal.
            std::fflush(out);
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
        Write(out, chunk);
    }
    if (options.Json)
        Write(out, "\n]\n");

    // Buffered text may fail only at this flush, while ferror still remembers an earlier failed
    // write.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        std::fprintf(err, "%s: cannot write the report: %s\n", ProgramName, std::strerror(errno));
        status = ExitFailure;
    }
    return status;
}

} // namespace varnholt::cli
