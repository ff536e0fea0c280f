#include "formats/MPEGFrame.h"

#include <algorithm>

namespace varnholt {

// Bit rates in kbit/s by version, layer and bit-rate index. Index 0 (free format) and 15 are 0,
// and so is every entry of the reserved version (1) and of the reserved layer (0).
constexpr std::array<std::array<std::array<std::uint16_t, 16>, 4>, 4> BitRateTable = {{
    // MPEG 2.5: reserved layer, Layer III, Layer II, Layer I
    {{
        {},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    }},
    // reserved version
    {{{}, {}, {}, {}}},
    // MPEG 2
    {{
        {},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    }},
    // MPEG 1
    {{
        {},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    }},
}};
static_assert(BitRateTable.size() == 4 && BitRateTable[0].size() == 4 &&
              BitRateTable[0][0].size() == 16);
static_assert(BitRateTable[3][1][9] == 128 && BitRateTable[2][3][14] == 256);

// Sampling rates in Hz by version and sampling-rate index; index 3 and the reserved version are 0.
constexpr std::array<std::array<std::uint16_t, 4>, 4> SampleRateTable = {{
    {11025, 12000, 8000, 0},  // MPEG 2.5
    {0, 0, 0, 0},             // reserved
    {22050, 24000, 16000, 0}, // MPEG 2
    {44100, 48000, 32000, 0}, // MPEG 1
}};
static_assert(SampleRateTable.size() == 4 && SampleRateTable[0].size() == 4);

bool IsFrameHeader(std::span<const std::uint8_t, 4> header)
{
    const std::uint8_t b0 = header[0];
    const std::uint8_t b1 = header[1];
    const std::uint8_t b2 = header[2];
    const std::uint8_t b3 = header[3];
    return b0 == 0xFF                      // frame sync, first 8 bits
           && BitField(b1, 7, 5) == 0b111  // frame sync, last 3 bits
           && BitField(b1, 4, 3) != 0b01   // reserved version
           && BitField(b1, 2, 1) != 0b00   // reserved layer
           && BitField(b2, 7, 4) != 0b1111 // bit-rate index 15
           && BitField(b2, 7, 4) != 0b0000 // free format
           && BitField(b2, 3, 2) != 0b11   // reserved sampling rate
           && BitField(b3, 1, 0) != 0b10;  // reserved emphasis
}

bool IsFrameHeaderAt(Bytes block, std::size_t index)
{
    return Fits(block, index, 4) && IsFrameHeader(HeaderAt(block, index));
}

void DecodeHeader(std::span<const std::uint8_t, 4> header, FrameHeaderRec& frame)
{
    std::copy(header.begin(), header.end(), frame.HeaderBytes.begin());
    const std::uint8_t b1 = header[1];
    const std::uint8_t b2 = header[2];
    const std::uint8_t b3 = header[3];
    frame.VersionIndex = BitField(b1, 4, 3);
    frame.LayerIndex = BitField(b1, 2, 1);
    frame.HasCRC = BitField(b1, 0, 0) == 0;
    frame.BitRateIndex = BitField(b2, 7, 4);
    frame.SampleRateIndex = BitField(b2, 3, 2);
    frame.Padded = BitField(b2, 1, 1) != 0;
    frame.PrivateFlag = BitField(b2, 0, 0) != 0;
    frame.ModeIndex = BitField(b3, 7, 6);
    frame.ModeExtension = BitField(b3, 5, 4);
    frame.Copyrighted = BitField(b3, 3, 3) != 0;
    frame.IsOriginal = BitField(b3, 2, 2) != 0;
    frame.EmphasisIndex = BitField(b3, 1, 0);
}

std::uint8_t GetCoefficient(const FrameHeaderRec& frame)
{
    if (frame.LayerIndex == LayerI)
        return 48;
    if (frame.LayerIndex == LayerII)
        return 144;
    return frame.VersionIndex == MPEG1 ? 144 : 72; // Layer III
}

std::uint8_t GetPadding(const FrameHeaderRec& frame)
{
    if (!frame.Padded)
        return 0;
    return frame.LayerIndex == LayerI ? 4 : 1; // a Layer I slot is four bytes
}

std::uint16_t GetFrameLength(const FrameHeaderRec& frame)
{
    const std::uint32_t sampleRate = GetSampleRate(frame);
    const std::uint32_t bitRate = GetBitRate(frame);
    if (sampleRate == 0 || bitRate == 0)
        return 0;
    std::uint32_t length = 0;
    if (frame.LayerIndex == LayerI)
        // Whole four-byte slots: 12 slots per kbit/s over the rate, truncated, then times 4.
        length = 12 * bitRate * 1000 / sampleRate * 4;
    else
        length = GetCoefficient(frame) * bitRate * 1000 / sampleRate;
    return static_cast<std::uint16_t>(length + GetPadding(frame));
}

std::uint16_t GetBitRate(const FrameHeaderRec& frame)
{
    if (frame.VersionIndex >= BitRateTable.size() || frame.LayerIndex >= BitRateTable[0].size())
        return 0;
    const auto& row = BitRateTable[frame.VersionIndex][frame.LayerIndex];
    return frame.BitRateIndex < row.size() ? row[frame.BitRateIndex] : 0;
}

std::uint16_t GetSampleRate(const FrameHeaderRec& frame)
{
    if (frame.VersionIndex >= SampleRateTable.size())
        return 0;
    const auto& row = SampleRateTable[frame.VersionIndex];
    return frame.SampleRateIndex < row.size() ? row[frame.SampleRateIndex] : 0;
}

std::uint8_t GetVBRHeaderOffset(const FrameHeaderRec& frame)
{
    const bool mono = frame.ModeIndex == ModeMono;
    if (frame.VersionIndex == MPEG1)
        return mono ? 21 : 36;
    return mono ? 13 : 21;
}

bool SameStream(std::span<const std::uint8_t, 4> a, std::span<const std::uint8_t, 4> b)
{
    // Byte 1: version (bits 4 and 3) and layer (bits 2 and 1); byte 2: sampling rate (3 and 2).
    return (a[1] & 0x1E) == (b[1] & 0x1E) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

} // namespace varnholt
