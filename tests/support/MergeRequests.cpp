/*
 * Fills merge requests for tests from a few arguments. JoinRequest sets the common base, a plain
 * join that may replace its output, and the other two functions start from its result and change
 * only what differs.
 */
#include "tests/support/MergeRequests.h"

#include "merge/OutputTags.h"

namespace varnholt::test {

MergeRequestRec JoinRequest(const std::vector<std::string>& inputs, const std::string& output,
                            TagFlags tags, const TID3v1& id3v1, const TID3v2& id3v2)
{
    MergeRequestRec request;
    request.InputNames = inputs;
    request.OutputName = output;
    // Each tag has its own bit, so one value can ask for both, either or none.
    request.AddID3v1 = (tags & TagFlagID3v1) != 0;
    request.AddID3v2 = (tags & TagFlagID3v2) != 0;
    request.StoredID3v1 = FieldValuesOf(id3v1);
    request.StoredID3v2 = FieldValuesOf(id3v2);
    request.FixVBRHeader = false;
    request.AddChapters = false;
    request.ReplaceExisting = true;
    return request;
}

MergeRequestRec HeaderAndChaptersRequest(const std::vector<std::string>& inputs,
                                         const std::string& output, TagFlags tags,
                                         const TID3v1& id3v1, const TID3v2& id3v2)
{
    MergeRequestRec request = JoinRequest(inputs, output, tags, id3v1, id3v2);
    request.FixVBRHeader = true;
    request.AddChapters = true;
    return request;
}

MergeRequestRec RangesRequest(const std::string& output, const std::vector<TMergeInfo>& ranges)
{
    std::vector<std::string> names;
    names.reserve(ranges.size());
    // Names are taken in range order, repeats included, so InputNames and KnownRanges match entry
    // by entry.
    for (const TMergeInfo& range : ranges)
        names.push_back(range.FileName);
    MergeRequestRec request = JoinRequest(names, output);
    request.KnownRanges = ranges;
    return request;
}

} // namespace varnholt::test
