#include "ui/MergeCommandRunner.h"

#include <algorithm>

namespace varnholt {

JoinedShareInfo JoinedShare(const MergeJobResult& result)
{
    JoinedShareInfo share;
    for (const std::int64_t bytes : result.Copy.InputBytes)
        ++(bytes > 0 ? share.WithAudio : share.WithoutAudio);
    share.WholeInputs = std::min(result.Copy.InputsJoined, result.Copy.InputBytes.size());
    // The worker's count runs through the ranges in order: what lies beyond the whole inputs
    // is of the next one.
    std::int64_t rest = result.Copy.BytesDone;
    for (std::size_t i = 0; i < share.WholeInputs; ++i)
        rest -= result.Copy.InputBytes[i];
    if (share.WholeInputs < result.Copy.InputBytes.size() && rest > 0) {
        const std::int64_t next = result.Copy.InputBytes[share.WholeInputs];
        if (next > 0)
            share.PercentOfNext = static_cast<int>(std::min<std::int64_t>(rest * 100 / next, 99));
    }
    return share;
}

bool TMergeCommandRunner::CanMerge(std::size_t rowCount, const std::string& outputName)
{
    return rowCount >= 2 && !outputName.empty();
}

} // namespace varnholt
