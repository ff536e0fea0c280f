#pragma once
// The part of the merge command that follows the user's answers: turns the window's choices into
// the job's inputs through the core's shared steps (output tags, CUE sheet, chapter titles), and
// owns what the job is started with.

#include "merge/CUEsheet.h"
#include "merge/MergeCommand.h"

#include <string>
#include <vector>

namespace varnholt {

class TMPEGaudio;

class TMergeCommandRunner {
public:
    // Whether the command goes on at all: two rows or more and an output name.
    static bool CanMerge(std::size_t rowCount, const std::string& outputName);

    // Runs PrepareMerge for the request (with `analyser`, which then holds the last input's
    // analysis when a CUE sheet is made) and keeps its result in Prepared and CueSheet.
    const PreparedMergeRec& Prepare(const MergeRequestRec& request, TMPEGaudio& analyser);

    PreparedMergeRec Prepared;
    TCueSheet CueSheet;
};

} // namespace varnholt
