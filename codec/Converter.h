#pragma once
// Conversion of one input's audio range to another format, block by block: decoded, channel-
// mapped, resampled and encoded, the frames written to an open file. Memory stays at a few
// blocks whatever the input's length.

#include "codec/AudioFormat.h"

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace varnholt {

class TReadFile;

// Bytes of the input read and decoded at a time: about a second of audio at 128 kbit/s, so that
// the samples of a block take a few hundred KiB and a stop is seen within a few milliseconds.
inline constexpr std::size_t ConvertBlockSize = 16 * 1024;

// Appends `in` (interleaved, `inChannels` per sample frame) to `out` with `outChannels`: mono to
// two channels repeats the channel, two to mono takes their mean; equal counts copy.
void MapChannels(std::span<const float> in, std::uint8_t inChannels, std::uint8_t outChannels,
                 std::vector<float>& out);

enum class ConversionStatus { Done, Stopped, DecodeFailed, EncodeFailed, ReadFailed, WriteFailed };

struct ConversionResultRec {
    ConversionStatus Status = ConversionStatus::Done;
    std::string Reason;            // why it failed ("cannot decode: ..." and the like)
    std::int64_t OutputBytes = 0;  // written to the output file, from its offset 0
    std::int64_t OutputFrames = 0; // samples per channel given to the encoder
};

// Converts the bytes [start, end) of `input` (an MPEG audio stream) into frames of `settings`,
// written to `output` from its offset 0. `progress` (when given) receives the count of input
// bytes worked through after each block; a stop request ends the work after the block at hand
// (Stopped). A stream in which no audio can be decoded fails (DecodeFailed), as does one the
// decoder gives up on; damaged frames it skips are left out.
ConversionResultRec ConvertRange(const TReadFile& input, std::int64_t start, std::int64_t end,
                                 int output, const EncoderSettingsRec& settings,
                                 const std::stop_token& stop,
                                 const std::function<void(std::int64_t)>& progress = {});

// The same for a stream in memory (for the tests and the fuzz harness).
ConversionResultRec ConvertBytes(std::span<const std::uint8_t> stream, int output,
                                 const EncoderSettingsRec& settings,
                                 const std::stop_token& stop = {});

} // namespace varnholt
