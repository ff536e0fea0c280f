#pragma once
// What the window's merge command adds to the core's: whether it goes on at all, and how much of
// the inputs a job's output holds.

#include "merge/MergeJob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnholt {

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
};

} // namespace varnholt
