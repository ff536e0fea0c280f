#pragma once
// The conversion of the inputs a merge plan names (ConformPlanInfo), before the copy: several at
// once, each decoded, resampled, channel-mapped and encoded into a temporary file of its own in
// the output's folder. The files have no name (they are unlinked from the start), so nothing is
// left behind however the job ends; the copy reads them through the descriptors handed back.

#include "formats/FileAccess.h"
#include "merge/MergePlan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace varnholt {

enum class ConversionsStatus { Done, Stopped, Failed };

struct ConversionsResultRec {
    ConversionsStatus Status = ConversionsStatus::Done;
    std::string FileName; // Failed: the input (or the folder) and why
    std::string Reason;
    // One per input of the plan, in list order: the converted frames, open for reading, of each
    // input that was converted; null for the others.
    std::vector<std::unique_ptr<TReadFile>> Files;
};

// Converts the inputs of `plan.Conform` (their ranges as planned, `plan.Infos`) into files in
// `folder`, on up to `threads` threads at once (0: one per core). `progress` is called on the
// calling thread with the input bytes worked through so far, whenever that count grows. A stop
// request ends every conversion within one block of each (Stopped); the first failure ends the
// others too (Failed, naming the input: one that cannot be opened, changed since the plan, or
// cannot be decoded).
ConversionsResultRec ConvertInputs(const MergePlan& plan, const std::string& folder,
                                   const std::stop_token& stop,
                                   const std::function<void(std::int64_t)>& progress,
                                   unsigned threads = 0);

} // namespace varnholt
