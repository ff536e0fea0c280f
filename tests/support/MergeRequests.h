#pragma once
// Merge requests as the tests build them.

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "merge/MergeInfo.h"
#include "merge/MergeRequest.h"

#include <string>
#include <vector>

namespace varnholt::test {

// A request that joins `inputs` into `output` as they are: no header frame rebuilt, no chapters,
// no CUE sheet; an existing output is replaced. The tags of `tags` are written, with the fields
// of `id3v1` and `id3v2` (FieldValuesOf).
MergeRequestRec JoinRequest(const std::vector<std::string>& inputs, const std::string& output,
                            TagFlags tags = 0, const TID3v1& id3v1 = {}, const TID3v2& id3v2 = {});

// The same with the output's header frame rebuilt and, with an ID3v2 tag, one chapter per input
// (FixVBRHeader and AddChapters as a request has them by default).
MergeRequestRec HeaderAndChaptersRequest(const std::vector<std::string>& inputs,
                                         const std::string& output, TagFlags tags = 0,
                                         const TID3v1& id3v1 = {}, const TID3v2& id3v2 = {});

// The same for these exact ranges (KnownRanges), copied as they are.
MergeRequestRec RangesRequest(const std::string& output, const std::vector<TMergeInfo>& ranges);

} // namespace varnholt::test
