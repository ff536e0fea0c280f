#include "formats/VBRFrame.h"

#include "formats/ByteReader.h"
#include "formats/ByteWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace varnholt {

namespace {

// Xing header layout, offsets from the first byte of "Xing" or "Info" (numbers big-endian).
// The flags say which of the four fields follow, in this order.
constexpr std::size_t XingFlagsAt = 4;
constexpr std::size_t XingFieldsAt = 8;
constexpr std::uint32_t XingFramesFlag = 0x01;  // 4 bytes
constexpr std::uint32_t XingBytesFlag = 0x02;   // 4 bytes
constexpr std::uint32_t XingTocFlag = 0x04;     // 100 bytes
constexpr std::uint32_t XingQualityFlag = 0x08; // 4 bytes
constexpr std::uint32_t XingAllFields = 0x0F;
// With all four fields: frames at 8, bytes at 12, seek table at 16, quality at 116.
constexpr std::size_t XingFullLength = XingFieldsAt + 4 + 4 + SeekTableSize + 4;
static_assert(XingFullLength == 120);

// The VBRI header stands 32 bytes behind the frame header, whatever the channel mode.
constexpr std::size_t VBRIAt = 36;

// LAME extension, offsets from its first byte (the nine-byte encoder text).
constexpr std::size_t LameLength = 36;
constexpr std::size_t LameTextLength = 9;
constexpr std::size_t LameMethodAt = 9;       // low 4 bits: 1 and 8 CBR, 2 and 9 ABR, 3 to 6 VBR
constexpr std::size_t LameDelayAt = 21;       // 12 bits delay, then 12 bits padding
constexpr std::size_t LameMusicLengthAt = 28; // 4 bytes
constexpr std::size_t LameMusicCRCAt = 32;    // 2 bytes
constexpr std::size_t LameTagCRCAt = 34;      // 2 bytes: CRC-16 of the frame up to here
// ReplayGain: peak (4 bytes), radio gain (2), audiophile gain (2).
constexpr std::size_t LamePeakAt = 11;
constexpr std::size_t LameGainEnd = 19;

// The peak (1/2^23 of full scale, 32 bits) and the radio gain field: name code 1 (3 bits),
// originator 3, "set automatically" (3 bits), sign (1 bit), 0.1 dB (9 bits).
void PutReplayGain(std::span<std::uint8_t> lame, const StreamFiguresInfo& figures)
{
    const double peak = std::clamp(figures.ReplayPeak, 0.0, 255.0) * 8388608.0;
    const auto peakField = static_cast<std::uint32_t>(std::lround(peak));
    for (int i = 0; i < 4; ++i)
        lame[LamePeakAt + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(peakField >> (24 - 8 * i));
    const long tenths = std::min(std::lround(std::abs(figures.RadioGainDB) * 10.0), 511L);
    const unsigned field = (1u << 13) | (3u << 10) | (figures.RadioGainDB < 0 ? 1u << 9 : 0u) |
                           static_cast<unsigned>(tenths);
    lame[LamePeakAt + 4] = static_cast<std::uint8_t>(field >> 8);
    lame[LamePeakAt + 5] = static_cast<std::uint8_t>(field);
}

constexpr std::array<std::array<std::uint16_t, 256>, 8> MakeCrcTables()
{
    std::array<std::array<std::uint16_t, 256>, 8> tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xA001u : crc >> 1;
        tables[0][i] = static_cast<std::uint16_t>(crc);
    }
    // Table k: the CRC of a byte followed by k zero bytes, for eight bytes a step.
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint16_t previous = tables[k - 1][i];
            tables[k][i] =
                static_cast<std::uint16_t>((previous >> 8) ^ tables[0][previous & 0xFFu]);
        }
    return tables;
}

constexpr std::array<std::array<std::uint16_t, 256>, 8> CrcTables = MakeCrcTables();
static_assert(CrcTables.size() == 8 && CrcTables[0].size() == 256);
static_assert(CrcTables[0][1] == 0xC0C1);

std::uint32_t Clamp32(std::uint64_t value)
{
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// The Xing fields with all four flags, from `at` on.
void PutXingFields(std::span<std::uint8_t> frame, std::size_t at, const StreamFiguresInfo& figures,
                   std::uint32_t quality)
{
    WriteRaw(frame, at, figures.VariableBitRate ? "Xing" : "Info");
    WriteU32BE(frame, at + XingFlagsAt, XingAllFields);
    WriteU32BE(frame, at + XingFieldsAt, figures.Frames);
    WriteU32BE(frame, at + XingFieldsAt + 4, Clamp32(figures.Bytes));
    std::copy(figures.Toc.begin(), figures.Toc.end(),
              frame.begin() + static_cast<std::ptrdiff_t>(at + XingFieldsAt + 8));
    WriteU32BE(frame, at + XingFieldsAt + 8 + SeekTableSize, quality);
}

// One GF(2) matrix of the CRC register: column j is the image of bit j.
using CrcMatrix = std::array<std::uint16_t, 16>;

std::uint16_t Apply(const CrcMatrix& matrix, std::uint16_t value)
{
    std::uint16_t result = 0;
    for (std::size_t j = 0; j < 16 && value != 0;
         ++j, value = static_cast<std::uint16_t>(value >> 1))
        if ((value & 1u) != 0)
            result = static_cast<std::uint16_t>(result ^ matrix[j]);
    return result;
}

CrcMatrix Square(const CrcMatrix& matrix)
{
    CrcMatrix result{};
    for (std::size_t j = 0; j < 16; ++j)
        result[j] = Apply(matrix, matrix[j]);
    return result;
}

} // namespace

XingFieldsInfo ReadXingFields(Bytes block, std::size_t at, XingFlagsRule rule)
{
    XingFieldsInfo xing;
    const auto id = ReadRaw(block, at, 4);
    if (!id)
        return xing;
    xing.Found = true;
    xing.HeaderID = *id;
    xing.Flags =
        rule == XingFlagsRule::AllFields ? XingAllFields : ReadU32BE(block, at + XingFlagsAt);
    std::size_t next = at + XingFieldsAt;
    xing.End = next;
    if (!xing.Flags)
        return xing;
    const auto field = [&](std::uint32_t flag, std::size_t width) -> std::optional<std::uint32_t> {
        if ((*xing.Flags & flag) == 0)
            return std::nullopt;
        const std::size_t fieldAt = next;
        next += width;
        return width == 4 ? ReadU32BE(block, fieldAt) : std::nullopt;
    };
    xing.Frames = field(XingFramesFlag, 4);
    xing.Bytes = field(XingBytesFlag, 4);
    field(XingTocFlag, SeekTableSize);
    xing.Quality = field(XingQualityFlag, 4);
    xing.End = next;
    return xing;
}

HeaderFrameInfo ReadHeaderFrame(Bytes block)
{
    HeaderFrameInfo info;
    if (!IsFrameHeaderAt(block, 0))
        return info;
    FrameHeaderRec header;
    DecodeHeader(std::span<const std::uint8_t, 4>(block.data(), 4), header);
    const std::size_t length = GetFrameLength(header);
    if (length < 4 || length > block.size())
        return info;
    const Bytes frame = block.first(length);

    const std::size_t xingAt = GetVBRHeaderOffset(header);
    const XingFieldsInfo xing = ReadXingFields(frame, xingAt, XingFlagsRule::AsWritten);
    if (xing.HeaderID == "Xing" || xing.HeaderID == "Info") {
        info.Kind = xing.HeaderID == "Xing" ? HeaderFrameKind::Xing : HeaderFrameKind::Info;
    } else if (MatchesAt(frame, VBRIAt, "VBRI") || MatchesAt(frame, xingAt, "VBRI")) {
        info.Kind = HeaderFrameKind::VBRI;
        info.TagAt = MatchesAt(frame, VBRIAt, "VBRI") ? VBRIAt : xingAt;
        info.Length = length;
        return info;
    } else {
        return info;
    }
    info.TagAt = xingAt;
    info.Length = length;
    info.Frames = xing.Frames;

    if (!xing.Flags)
        return info;
    const std::size_t fieldsEnd = xing.End;

    if (Fits(frame, fieldsEnd, LameLength)) {
        const std::size_t crcAt = fieldsEnd + LameTagCRCAt;
        const bool crcMatches = ReadU16BE(frame, crcAt) == Crc16(frame.first(crcAt));
        // Zeros where the encoder text would be (the rest of a frame without extension) match
        // a CRC of 0 one time in 65536: they need the text.
        const Bytes text = frame.subspan(fieldsEnd, LameTextLength);
        const bool hasText = std::any_of(text.begin(), text.end(), [](auto b) { return b != 0; });
        if ((crcMatches && hasText) || MatchesAt(frame, fieldsEnd, "LAME") ||
            MatchesAt(frame, fieldsEnd, "Lav")) {
            info.HasLameTag = true;
            info.LameAt = fieldsEnd;
            const std::uint8_t high = frame[fieldsEnd + LameDelayAt];
            const std::uint8_t middle = frame[fieldsEnd + LameDelayAt + 1];
            const std::uint8_t low = frame[fieldsEnd + LameDelayAt + 2];
            info.EncoderDelay = static_cast<std::uint16_t>((high << 4) | (middle >> 4));
            info.EncoderPadding = static_cast<std::uint16_t>(((middle & 0x0F) << 8) | low);
            info.MusicLength = ReadU32BE(frame, fieldsEnd + LameMusicLengthAt).value_or(0);
            info.MusicCRC = ReadU16BE(frame, fieldsEnd + LameMusicCRCAt).value_or(0);
        }
    }
    info.Rewritable = length >= xingAt + XingFullLength + (info.HasLameTag ? LameLength : 0u);
    return info;
}

bool RewriteHeaderFrame(std::span<std::uint8_t> frame, const StreamFiguresInfo& figures)
{
    const HeaderFrameInfo info = ReadHeaderFrame(frame);
    if (!info.Rewritable || info.Length != frame.size())
        return false;
    const std::size_t at = info.TagAt;
    const std::uint32_t quality =
        ReadXingFields(frame, at, XingFlagsRule::AsWritten).Quality.value_or(0);
    std::array<std::uint8_t, LameLength> lame{};
    if (info.HasLameTag)
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(info.LameAt), LameLength,
                    lame.begin());

    PutXingFields(frame, at, figures, quality);
    if (info.HasLameTag) {
        const std::size_t lameAt = at + XingFullLength;
        const std::uint16_t padding = figures.EncoderPadding & 0x0FFFu;
        lame[LameDelayAt + 1] =
            static_cast<std::uint8_t>((lame[LameDelayAt + 1] & 0xF0u) | (padding >> 8));
        lame[LameDelayAt + 2] = static_cast<std::uint8_t>(padding & 0xFFu);
        std::fill(lame.begin() + LamePeakAt, lame.begin() + LameGainEnd, std::uint8_t{0});
        if (figures.HasReplayGain)
            PutReplayGain(lame, figures);
        // A method that contradicts the joined stream's bit rates becomes 0, "unknown": readers
        // believe it before the frames.
        const unsigned method = lame[LameMethodAt] & 0x0Fu;
        const bool constant = method == 1 || method == 8;
        const bool variable = method == 2 || (method >= 3 && method <= 6) || method == 9;
        if ((figures.VariableBitRate && constant) || (!figures.VariableBitRate && variable))
            lame[LameMethodAt] = static_cast<std::uint8_t>(lame[LameMethodAt] & 0xF0u);
        std::copy(lame.begin(), lame.end(), frame.begin() + static_cast<std::ptrdiff_t>(lameAt));
        WriteU32BE(frame, lameAt + LameMusicLengthAt, Clamp32(figures.Bytes));
        WriteU16BE(frame, lameAt + LameMusicCRCAt, figures.MusicCRC);
        const std::size_t crcAt = lameAt + LameTagCRCAt;
        WriteU16BE(frame, crcAt, Crc16(Bytes(frame.data(), crcAt)));
    } else {
        // Whatever stood behind the old, shorter fields (an extension a reader did not take, or
        // part of one) would now stand where a reader looks for the extension.
        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(at + XingFullLength), frame.end(),
                  std::uint8_t{0});
    }
    return true;
}

std::size_t NewHeaderFrameLength(std::span<const std::uint8_t, 4> audioHeader)
{
    if (!IsFrameHeader(audioHeader))
        return 0;
    FrameHeaderRec header;
    DecodeHeader(audioHeader, header);
    header.Padded = false;
    const std::size_t needed = GetVBRHeaderOffset(header) + XingFullLength;
    for (std::uint16_t index = 1; index < 15; ++index) {
        header.BitRateIndex = index;
        const std::size_t length = GetFrameLength(header);
        if (length >= needed)
            return length;
    }
    return 0;
}

std::vector<std::uint8_t> BuildHeaderFrame(std::span<const std::uint8_t, 4> audioHeader,
                                           const StreamFiguresInfo& figures)
{
    const std::size_t length = NewHeaderFrameLength(audioHeader);
    if (length == 0)
        return {};
    FrameHeaderRec header;
    DecodeHeader(audioHeader, header);
    header.Padded = false;
    std::uint16_t index = 1;
    for (; index < 15; ++index) {
        header.BitRateIndex = index;
        if (GetFrameLength(header) == length)
            break;
    }
    std::vector<std::uint8_t> frame(length, 0);
    frame[0] = 0xFF;
    frame[1] = static_cast<std::uint8_t>(audioHeader[1] | 0x01u); // protection bit set: no CRC
    // Bit-rate index, the sampling-rate bits kept, padding and private bit clear.
    frame[2] = static_cast<std::uint8_t>((unsigned{index} << 4u) | (audioHeader[2] & 0x0Cu));
    frame[3] = audioHeader[3];
    PutXingFields(frame, GetVBRHeaderOffset(header), figures, 0);
    return frame;
}

std::uint16_t Crc16(Bytes block, std::uint16_t crc)
{
    const std::uint8_t* p = block.data();
    std::size_t n = block.size();
    unsigned value = crc;
    // Eight bytes a step: the register meets the first two, the tables carry each byte across
    // the bytes behind it.
    while (n >= 8) {
        const unsigned b0 = p[0] ^ (value & 0xFFu);
        const unsigned b1 = p[1] ^ (value >> 8);
        value = CrcTables[7][b0] ^ CrcTables[6][b1] ^ CrcTables[5][p[2]] ^ CrcTables[4][p[3]] ^
                CrcTables[3][p[4]] ^ CrcTables[2][p[5]] ^ CrcTables[1][p[6]] ^ CrcTables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        value = (value >> 8) ^ CrcTables[0][(value ^ *p++) & 0xFFu];
    return static_cast<std::uint16_t>(value);
}

std::uint16_t Crc16Combine(std::uint16_t crcA, std::uint16_t crcB, std::uint64_t lengthB)
{
    // The register after one zero byte is a linear function of the register before it; A's CRC
    // is carried across B's length by powers of that function, then B's CRC is added.
    CrcMatrix zeroByte{};
    for (std::size_t j = 0; j < 16; ++j) {
        const unsigned bit = 1u << j;
        zeroByte[j] = static_cast<std::uint16_t>((bit >> 8) ^ CrcTables[0][bit & 0xFFu]);
    }
    std::uint16_t carried = crcA;
    CrcMatrix power = zeroByte;
    while (lengthB != 0) {
        if ((lengthB & 1u) != 0)
            carried = Apply(power, carried);
        lengthB >>= 1;
        if (lengthB != 0)
            power = Square(power);
    }
    return static_cast<std::uint16_t>(carried ^ crcB);
}

} // namespace varnholt
