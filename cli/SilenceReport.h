#pragma once
// The pauses between the inputs and the silence trimmed at their ends, as the dry run's plan and
// the merge's end message tell them.

#include "merge/Pauses.h"
#include "merge/SilenceTrim.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace varnholt::cli {

// ", pause 2000.0 ms (76 silent frames)" for the pause in front of input `right`; empty when
// none was asked for there.
std::string PauseText(const std::vector<PauseInfo>& pauses, std::size_t right);
// Adds "PauseMs" (the silence heard at the seam, to 0.01 ms) and "PauseFrames" to a seam's
// object when a pause was asked for in front of input `right`.
void AddPauseJson(nlohmann::ordered_json& seam, const std::vector<PauseInfo>& pauses,
                  std::size_t right);

// "trimmed 2972 ms of silence at the start, 3004 ms at the end" for input `index`; empty when
// nothing was trimmed from it.
std::string TrimText(const std::vector<SilenceTrimInfo>& trims, std::size_t index);
// Adds "TrimmedStartMs" and "TrimmedEndMs" (to 0.01 ms) to an input's object when silence was
// looked for (`trims` holds one per input).
void AddTrimJson(nlohmann::ordered_json& input, const std::vector<SilenceTrimInfo>& trims,
                 std::size_t index);

} // namespace varnholt::cli
