#pragma once
// What the command line says of loudness: a file's measured loudness for `info --loudness`, and
// each input's loudness and gain for the dry run and the end of a merge.

#include "merge/MergeLoudness.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace varnholt::cli {

// "-20.31 LUFS, true peak -3.20 dBTP" (or "silent", "no audio decoded").
std::string LoudnessText(const LoudnessRec& loudness);

// Sets "LoudnessLUFS" and "TruePeakDBTP" of `object` (null where there is no figure).
void FillLoudnessJson(const LoudnessRec& loudness, nlohmann::ordered_json& object);

// A line per input ("  2  -30.12 LUFS, true peak -20.00 dBTP: gain +12.0 dB (8 steps), held
// back by its true peak"), after a line with the common level, then the output's loudness after
// the gains; `names` in list order.
std::string MergeLoudnessText(const MergeLoudnessRec& loudness,
                              const std::vector<std::string>& names);

// Sets "LoudnessLUFS" and "GainDB" (null when not measured) of input `index`'s object.
void FillInputLoudnessJson(const MergeLoudnessRec& loudness, std::size_t index,
                           nlohmann::ordered_json& object);
// {"LevelLUFS", "OutputLUFS", "TrackGainDB", "TrackPeak"}, null where there is no figure.
nlohmann::ordered_json MergeLoudnessJson(const MergeLoudnessRec& loudness);

} // namespace varnholt::cli
