/*
 * Gates the merge and builds its inputs. Prepare returns a reference to the runner's own member,
 * so the next call overwrites what an earlier caller still refers to.
 */
#include "ui/MergeCommandRunner.h"

#include "formats/MPEGaudio.h"

namespace varnholt {

bool TMergeCommandRunner::CanMerge(std::size_t rowCount, const std::string& outputName)
{
    return rowCount >= 2 && !outputName.empty();
}

const PreparedMergeRec& TMergeCommandRunner::Prepare(const MergeRequestRec& request,
                                                     TMPEGaudio& analyser)
{
    // PrepareMerge receives the sheet by reference; emptying it first keeps entries of an earlier
    // request out of this one.
    CueSheet.Clear();
    Prepared = PrepareMerge(request, analyser, CueSheet);
    return Prepared;
}

} // namespace varnholt
