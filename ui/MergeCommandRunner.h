#pragma once
// The part of the merge command that follows the user's answers: turns the window's choices into
// the job's inputs through the core's shared steps (output tags, CUE sheet, chapter titles), and
// owns what the job is started with.

#include "merge/CUEsheet.h"
#include "merge/MergeCommand.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnholt {

class TMPEGaudio;
struct MergeJobResult;

// The ID3v1 genre byte that means "no genre".
inline constexpr std::int32_t NoGenreIndex = 255;

// How much of the inputs a job's output holds, from its result.
struct JoinedShareInfo {
    std::size_t WholeInputs = 0;  // inputs whose whole range is in the output
    int PercentOfNext = 0;        // of the input after them, 0 to 99, rounded down
    std::size_t WithAudio = 0;    // inputs with a range to copy
    std::size_t WithoutAudio = 0; // inputs without audio: they add nothing
};
JoinedShareInfo JoinedShare(const MergeJobResult& result);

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
