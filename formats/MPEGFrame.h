#pragma once
// The four-byte header of an MPEG audio frame (MPEG 1, 2 and 2.5, layers I to III): the header
// test, its decoding, the bit-rate and sampling-rate tables, frame lengths, and where a Xing or
// VBRI header stands in a frame. Everything works on bytes held in memory.

#include "formats/ByteReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnholt {

// One decoded frame header and where it was found.
struct FrameHeaderRec {
    bool Found = false;
    std::int64_t Position = 0; // in the searched block, or a file offset after TMPEGaudio's load
    std::uint16_t Size = 0;    // frame length in bytes, padding included
    bool ZeroesAfterHeader = false;
    std::array<std::uint8_t, 4> HeaderBytes{};
    std::uint8_t VersionIndex = 0; // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    std::uint8_t LayerIndex = 0;   // 0 reserved, 1 Layer III, 2 Layer II, 3 Layer I
    bool HasCRC = false;
    std::uint16_t BitRateIndex = 0;
    std::uint16_t SampleRateIndex = 0;
    bool Padded = false;
    bool PrivateFlag = false;
    std::uint8_t ModeIndex = 0; // 0 stereo, 1 joint, 2 dual, 3 mono, 4 unknown (cleared)
    std::uint8_t ModeExtension = 0;
    bool Copyrighted = false;
    bool IsOriginal = false;
    std::uint8_t EmphasisIndex = 0;
};

// The field values the code names (FrameHeaderRec::VersionIndex, LayerIndex, ModeIndex).
inline constexpr std::uint8_t MPEG1 = 3;
inline constexpr std::uint8_t LayerIII = 1;
inline constexpr std::uint8_t LayerII = 2;
inline constexpr std::uint8_t LayerI = 3;
inline constexpr std::uint8_t ModeJoint = 1;
inline constexpr std::uint8_t ModeMono = 3;

// The samples a decoder's synthesis puts in front of a stream's first sample (its output lags
// the frames by this many); a gapless decoder drops them together with the encoder delay.
inline constexpr std::int64_t DecoderDelay = 529;

extern const std::array<std::array<std::array<std::uint16_t, 16>, 4>, 4> BitRateTable;
extern const std::array<std::array<std::uint16_t, 4>, 4> SampleRateTable;

// The four bytes at `index`, which must lie inside the block.
inline std::span<const std::uint8_t, 4> HeaderAt(Bytes block, std::size_t index)
{
    return std::span<const std::uint8_t, 4>(block.data() + index, 4);
}

bool IsFrameHeader(std::span<const std::uint8_t, 4> header);
// IsFrameHeader on the four bytes at `index`; false when they do not lie inside the block.
bool IsFrameHeaderAt(Bytes block, std::size_t index);
// Fills HeaderBytes and the twelve decoded fields; Found, Position, Size, ZeroesAfterHeader kept.
void DecodeHeader(std::span<const std::uint8_t, 4> header, FrameHeaderRec& frame);

std::uint8_t GetCoefficient(const FrameHeaderRec& frame);     // bytes per bit rate / sampling rate
std::uint8_t GetPadding(const FrameHeaderRec& frame);         // bytes
std::uint16_t GetFrameLength(const FrameHeaderRec& frame);    // bytes, 0 for reserved indexes
std::uint16_t GetBitRate(const FrameHeaderRec& frame);        // kbit/s
std::uint16_t GetSampleRate(const FrameHeaderRec& frame);     // Hz
std::uint8_t GetVBRHeaderOffset(const FrameHeaderRec& frame); // bytes from the frame start

// True when `a` and `b` are headers of the same stream: version, layer and sampling rate agree.
bool SameStream(std::span<const std::uint8_t, 4> a, std::span<const std::uint8_t, 4> b);

} // namespace varnholt
