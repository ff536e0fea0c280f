#include "merge/MergeInfo.h"

#include "formats/ID3v1.h"

#include <algorithm>

namespace varnholt {

std::int64_t MergeRangeEnd(const TMergeInfo& info)
{
    const std::int64_t end =
        info.HasID3v1 ? info.FileLength - info.Lyrics3Size - static_cast<std::int64_t>(ID3v1TagSize)
                      : info.FileLength;
    // The APE tag stands in front of the Lyrics3 block, so a copied block keeps it in the range.
    const bool apeAtEnd = info.HasID3v1 || info.Lyrics3Size == 0;
    const std::int64_t tagsStart = apeAtEnd ? end - info.APEv2Size : end;
    return info.CutEnd >= 0 ? std::min(info.CutEnd, tagsStart) : tagsStart;
}

std::int64_t MergeRangeBytes(const TMergeInfo& info)
{
    return std::max<std::int64_t>(MergeRangeEnd(info) - info.AudioStart, 0);
}

} // namespace varnholt
