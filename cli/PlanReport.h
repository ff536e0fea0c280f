#pragma once
// What `varnholt-cli merge --dry-run` prints of a merge's plan: each input's range and
// conversion, and the seams between the inputs, as a readable table or as one JSON object.

#include "merge/MergeCommand.h"
#include "merge/MergeLoudness.h"
#include "merge/MergePlan.h"
#include "merge/SeamReport.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace varnholt::cli {

// The plan as the dry run reports it.
struct PlanReportRec {
    std::string OutputName;
    const MergePlan* Plan = nullptr;
    std::vector<SeamInfo> Seams;
    std::vector<std::int64_t> Mended; // frames mended per input
    std::vector<FormatDifferenceRec> FormatDifferences;
    const MergeLoudnessRec* Loudness = nullptr; // with loudness matching: the measures
};

// The table: a line per input (its number, range, bytes, frames mended, name and conversion),
// then a line per seam.
std::string PlanText(const PlanReportRec& report);

// {"Output": ..., "Inputs": [{"FileName", "AudioStart", "AudioEnd", "Bytes", "Converted"?}],
//  "Seams": [{"Left", "Right", "GapMs", "ReservoirMended", "Gapless"?, "GaplessNote"?}],
//  "FormatCheck": [...]}: Left and Right index Inputs, GapMs is null when not known, rounded to
// 0.01 ms otherwise, and Converted, the reason, is there only for an input that is converted;
// with gapless seams asked for, Gapless says whether the seam is made gapless, and GaplessNote
// why not. With loudness matching each input has "LoudnessLUFS" and "GainDB", and "Loudness"
// (MergeLoudnessJson) follows "Inputs".
nlohmann::ordered_json PlanJson(const PlanReportRec& report);

} // namespace varnholt::cli
