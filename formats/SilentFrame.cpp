#include "formats/SilentFrame.h"

#include "formats/ByteReader.h"
#include "formats/Layer3SideInfo.h"
#include "formats/MPEGFrame.h"

#include <algorithm>

namespace varnholt {

namespace {

// Layer II bit-allocation field widths per subband, for each allocation table: MPEG 1 tables
// for 27 and 30 subbands (high bit rates per channel), for 8 and 12 subbands (low ones), and
// the one table of MPEG 2 and 2.5 (30 subbands).
struct AllocationTable {
    std::size_t Subbands;
    std::array<std::uint8_t, 30> Bits;
};
constexpr AllocationTable TableA{
    27, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 0, 0, 0}};
constexpr AllocationTable TableB{
    30, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2}};
constexpr AllocationTable TableC{8, {4, 4, 3, 3, 3, 3, 3, 3}};
constexpr AllocationTable TableD{12, {4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}};
constexpr AllocationTable TableLSF{
    30, {4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}};

// The Layer II allocation table of a frame: by version, sampling rate and bit rate per channel.
const AllocationTable& LayerIITable(const FrameHeaderRec& frame)
{
    if (frame.VersionIndex != MPEG1)
        return TableLSF;
    const unsigned channels = frame.ModeIndex == ModeMono ? 1 : 2;
    const unsigned perChannel = GetBitRate(frame) / channels;
    const std::uint16_t sampleRate = GetSampleRate(frame);
    if (perChannel <= 48)
        return sampleRate == 32000 ? TableD : TableC;
    if (perChannel <= 80 || sampleRate == 48000)
        return TableA;
    return TableB;
}

// Bits of the bit allocation of a Layer I or II frame (all zero in a silent frame, so no scale
// factor selection follows): one field per subband and channel below the joint-stereo bound,
// one per subband above it.
std::size_t AllocationBits(const FrameHeaderRec& frame)
{
    const bool mono = frame.ModeIndex == ModeMono;
    std::size_t bound = 32;
    if (frame.ModeIndex == ModeJoint)
        bound = 4 * (std::size_t{frame.ModeExtension} + 1);
    const auto bitsOf = [&](std::size_t subbands, auto width) {
        std::size_t bits = 0;
        for (std::size_t sb = 0; sb < subbands; ++sb)
            bits += width(sb) * (mono || sb >= bound ? 1 : 2);
        return bits;
    };
    if (frame.LayerIndex == LayerI)
        return bitsOf(32, [](std::size_t) { return std::size_t{4}; });
    const AllocationTable& table = LayerIITable(frame);
    return bitsOf(table.Subbands, [&table](std::size_t sb) { return std::size_t{table.Bits[sb]}; });
}

// CRC-16 (polynomial 0x8005, start 0xFFFF) over header bytes 2 and 3 and `zeroBits` zero bits.
std::uint16_t CRCOverZeros(std::span<const std::uint8_t, 4> header, std::size_t zeroBits)
{
    unsigned crc = 0xFFFF;
    const auto feed = [&crc](unsigned bit) {
        const unsigned top = (crc >> 15) & 1u;
        crc = (crc << 1) & 0xFFFFu;
        if ((top ^ bit) != 0)
            crc ^= 0x8005u;
    };
    for (const std::uint8_t byte : {header[2], header[3]})
        for (int bit = 7; bit >= 0; --bit)
            feed((unsigned{byte} >> bit) & 1u);
    for (std::size_t i = 0; i < zeroBits; ++i)
        feed(0);
    return static_cast<std::uint16_t>(crc);
}

} // namespace

std::array<std::uint8_t, 4> WithBitRateIndex(std::span<const std::uint8_t, 4> header,
                                             std::uint8_t bitRateIndex)
{
    std::array<std::uint8_t, 4> out{header[0], header[1], header[2], header[3]};
    // Byte 2: bit-rate index (bits 7-4), sampling rate (3-2), padding (1), private (0).
    out[2] = static_cast<std::uint8_t>(((bitRateIndex & 0x0Fu) << 4) | (out[2] & 0x0Cu));
    return out;
}

std::uint8_t LowestBitRateIndex(std::span<const std::uint8_t, 4> header)
{
    if (!IsFrameHeader(header))
        return 0;
    FrameHeaderRec frame;
    DecodeHeader(header, frame);
    // MPEG 1 Layer II: 32, 48 and 56 kbit/s (indexes 1 to 3) and 80 kbit/s are for one channel.
    if (frame.VersionIndex == MPEG1 && frame.LayerIndex == LayerII && frame.ModeIndex != ModeMono)
        return 4;
    return 1;
}

std::uint32_t SamplesPerFrame(std::span<const std::uint8_t, 4> header)
{
    if (!IsFrameHeader(header))
        return 0;
    FrameHeaderRec frame;
    DecodeHeader(header, frame);
    if (frame.LayerIndex == LayerI)
        return 384;
    if (frame.LayerIndex == LayerIII && frame.VersionIndex != MPEG1)
        return 576;
    return 1152;
}

std::vector<std::uint8_t> BuildSilentFrames(std::span<const std::uint8_t, 4> header,
                                            std::int64_t count, std::uint32_t& padding)
{
    std::vector<std::uint8_t> frames;
    if (!IsFrameHeader(header) || count <= 0)
        return frames;
    const std::array<std::uint8_t, 4> plain = WithBitRateIndex(header, BitField(header[2], 7, 4));
    FrameHeaderRec frame;
    DecodeHeader(plain, frame);
    const std::uint32_t sampleRate = GetSampleRate(frame);
    // The fraction of a padding slot (4 bytes in Layer I, 1 byte otherwise) each frame owes:
    // the remainder of the frame length's division, summed up to a whole slot.
    const std::uint32_t slots = frame.LayerIndex == LayerI ? 12 : GetCoefficient(frame);
    const std::uint32_t owed = (slots * GetBitRate(frame) * 1000u) % sampleRate;
    const std::size_t zeroBits = frame.LayerIndex == LayerIII ? 0 : AllocationBits(frame);
    for (std::int64_t i = 0; i < count; ++i) {
        std::array<std::uint8_t, 4> head = plain;
        padding += owed;
        if (padding >= sampleRate) {
            padding -= sampleRate;
            head[2] |= 0x02u;
        }
        FrameHeaderRec current;
        DecodeHeader(head, current);
        const std::size_t start = frames.size();
        frames.resize(start + GetFrameLength(current), 0);
        std::copy(head.begin(), head.end(), frames.begin() + static_cast<std::ptrdiff_t>(start));
        if (!current.HasCRC)
            continue;
        const std::span<std::uint8_t> bytes(frames.data() + start, frames.size() - start);
        if (frame.LayerIndex == LayerIII) {
            MendToSilence(bytes, 0); // zero side information, and its CRC
        } else {
            const std::uint16_t crc = CRCOverZeros(head, zeroBits);
            bytes[4] = static_cast<std::uint8_t>(crc >> 8);
            bytes[5] = static_cast<std::uint8_t>(crc);
        }
    }
    return frames;
}

} // namespace varnholt
