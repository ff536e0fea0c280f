#pragma once
// The loudness step of a merge job, between its plan and its copy: each input's range measured,
// its gain chosen, and the plan made to carry them: the output's ReplayGain tags and the LAME
// extension's gain, the gain of each input that is converted, and the music CRC computed anew
// for each input whose frames change.

#include "merge/InputLoudness.h"
#include "merge/MergePlan.h"
#include "merge/MergeRequest.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnholt {

// What the step found, per input in list order.
struct MergeLoudnessRec {
    LoudnessStatus Status = LoudnessStatus::Done;
    std::string FileName; // Failed: the input and why
    std::string Reason;
    std::optional<double> Level; // the level the inputs are brought to
    std::vector<LoudnessRec> Inputs;
    std::vector<InputGainInfo> Gains;
    std::optional<OutputLoudnessInfo> Output; // after the gains
};

// The ranges of `plan`'s inputs to measure: those with audio; a converted input's as it will be
// decoded.
std::vector<LoudnessRangeInfo> LoudnessRanges(const MergePlan& plan);

// Measures the inputs of `plan` (LoudnessRanges) and chooses their gains for `request`'s mode;
// `progress` as MeasureInputs gives it.
MergeLoudnessRec MeasureMergeInputs(const MergeRequestRec& request, const MergePlan& plan,
                                    const std::stop_token& stop,
                                    const std::function<void(std::int64_t)>& progress = {});

// Reserves the room of the ReplayGain tags in the plan's ID3v2 tag, before the output's room is
// set: with the request's loudness matching and an ID3v2 tag.
void ReserveLoudnessTags(const MergeRequestRec& request, MergePlan& plan);

// Puts what `loudness` found into `plan`: the ReplayGain tags, the LAME extension's gain, the
// converted inputs' gain, and each changed input's music CRC marked unknown.
void ApplyLoudness(const MergeLoudnessRec& loudness, MergePlan& plan);

} // namespace varnholt
