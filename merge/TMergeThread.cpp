#include "merge/TMergeThread.h"

namespace varnholt {

std::int64_t MergeRangeEnd(const TMergeInfo& info)
{
    return info.HasID3v1 ? info.FileLength - info.Lyrics3Size - 128 : info.FileLength;
}

} // namespace varnholt
