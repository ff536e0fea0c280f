/*
 * Builds MPEG audio frames byte by byte and walks over runs of them. A FrameSpec is packed into
 * four header bytes, while the rate tables and the sample count give the frame length; MakeFrame
 * joins the two. The Xing, VBRI and LAME builders write their fields over a zero-filled frame made
 * that way. FrameOffsets goes the other direction, decoding each header into a spec and stepping
 * on by the same FrameLength, so builder and walker share one length formula.
 */
#include "tests/support/FrameBuilder.h"

#include <algorithm>

namespace varnholt::test {

namespace {

// kbit/s for indexes 0 to 15 (0 and 15 unused).
constexpr std::array<unsigned, 16> Mpeg1Layer1 = {0,   32,  64,  96,  128, 160, 192, 224,
                                                  256, 288, 320, 352, 384, 416, 448, 0};
constexpr std::array<unsigned, 16> Mpeg1Layer2 = {0,   32,  48,  56,  64,  80,  96,  112,
                                                  128, 160, 192, 224, 256, 320, 384, 0};
constexpr std::array<unsigned, 16> Mpeg1Layer3 = {0,   32,  40,  48,  56,  64,  80,  96,
                                                  112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<unsigned, 16> Mpeg2Layer1 = {0,   32,  48,  56,  64,  80,  96,  112,
                                                  128, 144, 160, 176, 192, 224, 256, 0};
// Below MPEG 1, Layers II and III share one table.
constexpr std::array<unsigned, 16> Mpeg2Layer23 = {0,  8,  16, 24,  32,  40,  48,  56,
                                                   64, 80, 96, 112, 128, 144, 160, 0};

} // namespace

std::array<std::uint8_t, 4> FrameHeaderBytes(const FrameSpec& spec)
{
    // Masks a value to its field width before shifting, so an oversized one cannot spill into its
    // neighbours: bits(9, 4, 4) is 0x90, and bits(5, 2, 2) keeps only the low two bits and gives
    // 4.
    const auto bits = [](unsigned value, unsigned width, unsigned shift) {
        return (value & ((1u << width) - 1u)) << shift;
    };
    const unsigned b1 = 0xE0u | bits(spec.VersionIndex, 2, 3) | bits(spec.LayerIndex, 2, 1) |
                        (spec.HasCRC ? 0u : 1u);
    const unsigned b2 = bits(spec.BitRateIndex, 4, 4) | bits(spec.SampleRateIndex, 2, 2) |
                        (spec.Padded ? 2u : 0u) | (spec.PrivateFlag ? 1u : 0u);
    const unsigned b3 = bits(spec.ModeIndex, 2, 6) | bits(spec.ModeExtension, 2, 4) |
                        (spec.Copyrighted ? 8u : 0u) | (spec.IsOriginal ? 4u : 0u) |
                        bits(spec.EmphasisIndex, 2, 0);
    return {0xFF, static_cast<std::uint8_t>(b1), static_cast<std::uint8_t>(b2),
            static_cast<std::uint8_t>(b3)};
}

unsigned FrameBitRate(const FrameSpec& spec)
{
    // Keeps the table lookups below in range and rejects the reserved version and layer. Indexes 0
    // and 15 pass, but the tables hold 0 for them.
    if (spec.BitRateIndex > 15 || spec.VersionIndex == 1 || spec.VersionIndex > 3 ||
        spec.LayerIndex == 0 || spec.LayerIndex > 3)
        return 0;
    const bool mpeg1 = spec.VersionIndex == 3;
    switch (spec.LayerIndex) {
    case 3:
        return (mpeg1 ? Mpeg1Layer1 : Mpeg2Layer1)[spec.BitRateIndex];
    case 2:
        return (mpeg1 ? Mpeg1Layer2 : Mpeg2Layer23)[spec.BitRateIndex];
    default:
        return (mpeg1 ? Mpeg1Layer3 : Mpeg2Layer23)[spec.BitRateIndex];
    }
}

unsigned FrameSampleRate(const FrameSpec& spec)
{
    // Index 3 is reserved and would read past the three-entry table.
    if (spec.SampleRateIndex > 2)
        return 0;
    constexpr std::array<unsigned, 3> mpeg1 = {44100, 48000, 32000};
    switch (spec.VersionIndex) {
    case 3:
        return mpeg1[spec.SampleRateIndex];
    case 2:
        // MPEG 2 halves the MPEG 1 rates and MPEG 2.5 quarters them: 44100 becomes 22050 here and
        // 11025 below.
        return mpeg1[spec.SampleRateIndex] / 2;
    case 0:
        return mpeg1[spec.SampleRateIndex] / 4;
    default:
        return 0;
    }
}

unsigned FrameSamples(const FrameSpec& spec)
{
    if (spec.LayerIndex == 3)
        return 384;
    if (spec.LayerIndex == 2 || spec.VersionIndex == 3)
        return 1152;
    return 576;
}

std::size_t FrameLength(const FrameSpec& spec)
{
    const unsigned bitRate = FrameBitRate(spec);
    const unsigned sampleRate = FrameSampleRate(spec);
    if (bitRate == 0 || sampleRate == 0)
        return 0;
    if (spec.LayerIndex == 3)
        return (12u * bitRate * 1000u / sampleRate + (spec.Padded ? 1u : 0u)) * 4u;
    // Bytes per frame: samples / 8 bits * bit rate / sampling rate.
    return FrameSamples(spec) / 8u * bitRate * 1000u / sampleRate + (spec.Padded ? 1u : 0u);
}

ByteVector MakeFrame(const FrameSpec& spec)
{
    // A spec without a usable rate has length 0; four bytes still leave room for its header.
    const std::size_t length = std::max<std::size_t>(FrameLength(spec), 4);
    ByteVector frame(length, spec.Fill);
    const auto header = FrameHeaderBytes(spec);
    std::copy(header.begin(), header.end(), frame.begin());
    // Layer III: main_data_begin (9 bits for MPEG 1, else 8, behind the header and the CRC) 0,
    // as an encoder's first frame has it, so that no frame draws on bytes before its own.
    const std::size_t sideInfo = spec.HasCRC ? 6 : 4;
    // The size check leaves a header-only frame alone, since it has no side information to clear.
    if (spec.LayerIndex == 1 && frame.size() >= sideInfo + 2) {
        frame[sideInfo] = 0;
        // The ninth bit is the top bit of the next byte; the other seven keep their fill, so 0xFF
        // becomes 0x7F.
        if (spec.VersionIndex == 3)
            frame[sideInfo + 1] = static_cast<std::uint8_t>(frame[sideInfo + 1] & 0x7Fu);
    }
    return frame;
}

ByteVector MakeFrames(const FrameSpec& spec, std::size_t count)
{
    const ByteVector frame = MakeFrame(spec);
    ByteVector run;
    run.reserve(frame.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        run.insert(run.end(), frame.begin(), frame.end());
    return run;
}

std::size_t VBRHeaderOffset(const FrameSpec& spec)
{
    const bool mono = spec.ModeIndex == 3;
    // The offset is the 4 header bytes plus the Layer III side information: 32 bytes, or 17 for
    // mono, in MPEG 1, and 17 or 9 otherwise. HasCRC does not enter into it.
    if (spec.VersionIndex == 3)
        return mono ? 21 : 36;
    return mono ? 13 : 21;
}

void PutU32BE(ByteVector& bytes, std::size_t offset, std::uint32_t value)
{
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4, 0);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void PutText(ByteVector& bytes, std::size_t offset, const std::string& text)
{
    if (bytes.size() < offset + text.size())
        bytes.resize(offset + text.size(), 0);
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

ByteVector MakeXingFrame(const FrameSpec& spec, std::uint32_t frames, std::uint32_t bytes,
                         std::uint8_t quality, const std::string& vendor, const std::string& id)
{
    // Fill is cleared so that the fields not written below, such as the 100-byte seek table, read
    // as zero.
    FrameSpec zeroed = spec;
    zeroed.Fill = 0;
    ByteVector frame = MakeFrame(zeroed);
    const std::size_t at = VBRHeaderOffset(spec);
    PutText(frame, at, id);
    PutU32BE(frame, at + 4, 0x0F); // frames, bytes, TOC and quality present
    PutU32BE(frame, at + 8, frames);
    PutU32BE(frame, at + 12, bytes);
    // Written as a big-endian word, the quality byte lands in the last of its four bytes, at
    // offset 119.
    PutU32BE(frame, at + 116, quality);
    // The field holds exactly eight bytes: a longer text is cut ("LAME3.100" becomes "LAME3.10")
    // and a shorter one gets NULs.
    std::string vendorField = vendor.substr(0, 8);
    vendorField.resize(8, '\0');
    PutText(frame, at + 120, vendorField);
    return frame;
}

ByteVector MakeVBRIFrame(const FrameSpec& spec, std::uint32_t frames, std::uint32_t bytes,
                         std::uint8_t quality)
{
    FrameSpec zeroed = spec;
    zeroed.Fill = 0;
    ByteVector frame = MakeFrame(zeroed);
    const std::size_t at = VBRHeaderOffset(spec);
    PutText(frame, at, "VBRI");
    frame[at + 4] = 0; // version 1, big-endian word
    frame[at + 5] = 1;
    PutU32BE(frame, at + 6, quality); // delay (2 bytes, 0) then quality word
    // The byte count stands before the frame count here, the reverse of the Xing header.
    PutU32BE(frame, at + 10, bytes);
    PutU32BE(frame, at + 14, frames);
    return frame;
}

ByteVector MakeLameFrame(const FrameSpec& spec, std::uint32_t frames, std::uint32_t bytes,
                         const LameSpec& lame, const std::string& id)
{
    ByteVector frame = MakeXingFrame(spec, frames, bytes, 0, "LAME3.100", id);
    const std::size_t at = VBRHeaderOffset(spec) + 120;
    // The plain indexing below does not grow the vector, so all 36 bytes must exist first.
    if (frame.size() < at + 36)
        frame.resize(at + 36, 0);
    // Writes the ninth character, which the eight-byte vendor field had cut off.
    PutText(frame, at, "LAME3.100");
    frame[at + 9] = static_cast<std::uint8_t>(0x10 | (lame.Method & 0x0F));
    // Delay and padding share three bytes, 12 bits each: 576 (0x240) and 1000 (0x3E8) become 24 03
    // E8. Padding must stay below 4096, or its upper bits would run into the delay's low four.
    frame[at + 21] = static_cast<std::uint8_t>(lame.Delay >> 4);
    frame[at + 22] = static_cast<std::uint8_t>(((lame.Delay & 0x0F) << 4) | (lame.Padding >> 8));
    frame[at + 23] = static_cast<std::uint8_t>(lame.Padding & 0xFF);
    PutU32BE(frame, at + 28, lame.MusicLength);
    frame[at + 32] = static_cast<std::uint8_t>(lame.MusicCRC >> 8);
    frame[at + 33] = static_cast<std::uint8_t>(lame.MusicCRC & 0xFF);
    // The CRC covers everything from the frame's first byte up to the CRC field itself, so it has
    // to be computed after all other fields are written.
    const std::uint16_t crc = BitwiseCrc16(frame.data(), at + 34);
    frame[at + 34] = static_cast<std::uint8_t>(crc >> 8);
    frame[at + 35] = static_cast<std::uint8_t>(crc & 0xFF);
    return frame;
}

// Works from the lowest bit up, which is why the polynomial appears mirrored as 0xA001. A single
// byte 0x01 with initial value 0 gives 0xC0C1. Passing an earlier result as `crc` continues the
// sum over data that comes in pieces.
std::uint16_t BitwiseCrc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc)
{
    unsigned value = crc;
    for (std::size_t i = 0; i < size; ++i) {
        value ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) != 0 ? (value >> 1) ^ 0xA001u : value >> 1;
    }
    return static_cast<std::uint16_t>(value);
}

// Needs four readable bytes. The first is not looked at, so the caller checks the sync, and Fill
// keeps its default because a header does not tell it.
FrameSpec SpecOfHeader(const std::uint8_t* header)
{
    FrameSpec spec;
    spec.VersionIndex = static_cast<std::uint8_t>((header[1] >> 3) & 3);
    spec.LayerIndex = static_cast<std::uint8_t>((header[1] >> 1) & 3);
    spec.HasCRC = (header[1] & 1) == 0;
    spec.BitRateIndex = static_cast<std::uint8_t>(header[2] >> 4);
    spec.SampleRateIndex = static_cast<std::uint8_t>((header[2] >> 2) & 3);
    spec.Padded = (header[2] & 2) != 0;
    spec.PrivateFlag = (header[2] & 1) != 0;
    spec.ModeIndex = static_cast<std::uint8_t>(header[3] >> 6);
    spec.ModeExtension = static_cast<std::uint8_t>((header[3] >> 4) & 3);
    spec.Copyrighted = (header[3] & 8) != 0;
    spec.IsOriginal = (header[3] & 4) != 0;
    spec.EmphasisIndex = static_cast<std::uint8_t>(header[3] & 3);
    return spec;
}

std::vector<std::size_t> FrameOffsets(const ByteVector& bytes, std::size_t start)
{
    std::vector<std::size_t> offsets;
    std::size_t at = start;
    // The length test comes first so that the header reads stay inside the vector.
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF && (bytes[at + 1] & 0xE0) == 0xE0) {
        const std::size_t length = FrameLength(SpecOfHeader(&bytes[at]));
        // A zero length would keep the loop in place forever, and a frame cut off by the end of
        // the data is not reported. Two 417-byte frames from offset 0 give 0 and 417.
        if (length == 0 || at + length > bytes.size())
            break;
        offsets.push_back(at);
        at += length;
    }
    return offsets;
}

} // namespace varnholt::test
