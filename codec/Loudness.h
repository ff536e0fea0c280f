#pragma once
// Loudness of MPEG audio as EBU R 128 measures it (ITU-R BS.1770, over libebur128): the
// integrated loudness and the true peak of a stream's range, decoded block by block, with the
// range of the frames' gain fields read on the way. Memory stays at a few blocks and the
// measure's histogram, whatever the input's length.

#include "formats/FrameGain.h"

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>

namespace varnholt {

class TReadFile;

// What a measure found.
struct LoudnessRec {
    bool Valid = false;          // audio was decoded
    bool Silent = false;         // nothing above the measure's gate: no integrated loudness
    double IntegratedLUFS = -70; // LUFS; -70 when silent
    double TruePeak = 0;         // linear, over all channels (1 = 0 dBTP)
    double Seconds = 0;          // play time decoded
    FrameGainInfo Gain;          // the gain fields of the frames measured
    std::uint8_t LayerIndex = 0; // of the first frame (1 Layer III, 2 Layer II, 3 Layer I)
};

// The true peak in dBTP; -100 for none.
double TruePeakDBTP(double truePeak);

enum class LoudnessStatus { Done, Stopped, Failed };

struct LoudnessResultRec {
    LoudnessStatus Status = LoudnessStatus::Done;
    std::string Reason; // why it failed ("cannot decode: ...", "read failed: ...")
    LoudnessRec Loudness;
};

// Bytes read and decoded at a time (about a second of audio at 128 kbit/s).
inline constexpr std::size_t LoudnessBlockSize = 16 * 1024;

// Measures the bytes [start, end) of `input`. `progress` (when given) receives the count of bytes
// worked through after each block; a stop request ends the work after the block at hand
// (Stopped). A range the decoder gives up on fails; one that decodes to nothing is Done but not
// Valid.
LoudnessResultRec MeasureRange(const TReadFile& input, std::int64_t start, std::int64_t end,
                               const std::stop_token& stop,
                               const std::function<void(std::int64_t)>& progress = {});

// The same for a stream in memory.
LoudnessResultRec MeasureBytes(std::span<const std::uint8_t> stream,
                               const std::stop_token& stop = {});

} // namespace varnholt
