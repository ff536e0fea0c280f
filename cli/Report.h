#pragma once
// What `varnholt-cli info` reports of one file: the analysis made as the file list makes it,
// and its two forms, a readable text block and a JSON object.

#include "formats/MPEGaudio.h"
#include "merge/MergeCommand.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace varnholt::cli {

// One analysed file. Reused from file to file, so nothing is allocated anew for each.
struct FileReport {
    std::string FileName;
    std::string ReadError; // why the file could not be opened; empty when it could
    TMPEGaudio Analysis;
};

// Why the file cannot be read: the system's reason when it cannot be opened for reading, "Is a
// directory", or "not a regular file" (a FIFO or device is opened without blocking and never
// read). Empty for a readable regular file.
std::string FileReadError(const std::string& fileName);

// Analyses the file with the file list's check, whatever its name. A path that is not a regular
// file is not read; it, and a file that cannot be opened, get ReadError and a cleared analysis.
void AnalyseFile(const std::string& fileName, FileReport& report);

// The readable block: the path, the file list's column texts, the details panel's lines; for a
// file that could not be read, the path and the reason.
std::string ReportText(const FileReport& report);

// The JSON object: the analyser's fields under their own names. FrameCount is null unless the
// file is Valid. Encoder, VBR.HeaderID and VBR.Vendor are raw bytes, read as ISO-8859-1.
nlohmann::ordered_json ReportJson(const FileReport& report);
// The same into an object that may hold the previous file's report: its members are
// overwritten in place, so a loop over many files builds no new tree.
void FillReportJson(const FileReport& report, nlohmann::ordered_json& object);

// The format check as JSON: per differing figure (harmful ones first) its key, whether it is
// harmful, and its values with the files that have them, `names` by row:
// [{"Field": "SampleRate", "Harmful": true, "Values": [{"Value": "44100", "Files": [...]}]}].
nlohmann::ordered_json FormatCheckJson(const std::vector<FormatDifferenceRec>& differences,
                                       const std::vector<std::string>& names);

// The one place JSON becomes text: compact, UTF-8 kept as it is (no \u escapes beyond control
// characters), invalid UTF-8 replaced by U+FFFD instead of failing.
std::string JsonText(const nlohmann::ordered_json& value);

} // namespace varnholt::cli
