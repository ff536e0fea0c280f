#pragma once
// Frames that decode to exact silence without an encoder: Layer III frames whose side
// information is all zeros (no main data, every granule empty), Layer I and II frames with no
// bit allocated to any subband; in the format of a given frame header, with a valid CRC when
// that header has one.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace varnholt {

// The header `header` (a valid frame header) at bit-rate index `bitRateIndex`, its padding and
// private bits cleared; everything else (version, layer, CRC, sampling rate, channel mode and
// its extension, copyright, original, emphasis) kept.
std::array<std::uint8_t, 4> WithBitRateIndex(std::span<const std::uint8_t, 4> header,
                                             std::uint8_t bitRateIndex);

// The lowest bit-rate index the layer and channel mode of `header` allow (MPEG 1 Layer II
// allows no rate below 64 kbit/s for two channels); 0 for a header that is none.
std::uint8_t LowestBitRateIndex(std::span<const std::uint8_t, 4> header);

// `count` silent frames, one after the other, in the format and at the bit rate of `header`,
// their padding bits set as a constant-bit-rate encoder sets them (so that the frames average
// the bit rate exactly), `padding` carrying that sum from one call to the next (start at 0).
// Empty for a header that is no valid frame header (free format included).
std::vector<std::uint8_t> BuildSilentFrames(std::span<const std::uint8_t, 4> header,
                                            std::int64_t count, std::uint32_t& padding);

// Samples per channel one frame of `header` plays: 384 (Layer I), 1152 (Layer II, MPEG 1
// Layer III) or 576 (MPEG 2 and 2.5 Layer III); 0 for a header that is none.
std::uint32_t SamplesPerFrame(std::span<const std::uint8_t, 4> header);

} // namespace varnholt
