#include "formats/MPEGaudio.h"

#include "formats/ByteReader.h"
#include "formats/FileAccess.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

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

constexpr std::array<std::string_view, 4> VersionTexts = {"MPEG 2.5", "MPEG ?", "MPEG 2", "MPEG 1"};
constexpr std::array<std::string_view, 4> LayerTexts = {"Layer ?", "Layer III", "Layer II",
                                                        "Layer I"};
constexpr std::array<std::string_view, 5> ChannelModeTexts = {"Stereo", "Joint Stereo",
                                                              "Dual Channel", "Mono", "Unknown"};
constexpr std::array<std::string_view, 4> EmphasisTexts = {"None", "50/15 ms", "Unknown",
                                                           "CCIT J.17"};
constexpr std::array<std::string_view, 8> EncoderNames = {"Unknown", "Xing", "FhG",   "LAME",
                                                          "Blade",   "GoGo", "Shine", "QDesign"};

namespace {

constexpr std::uint8_t MPEG1 = 3;
constexpr std::uint8_t LayerI = 3;
constexpr std::uint8_t LayerII = 2;
constexpr std::uint8_t ModeMono = 3;

// The file is searched in blocks whose first SearchStride positions are candidates; the block
// carries SearchOverlap more bytes so that the longest frame (MPEG 2.5 Layer II at 8000 Hz and
// 160 kbit/s, padded: 2881 bytes) of the last candidate is followed by its whole next header.
constexpr std::size_t SearchStride = 3458;
constexpr std::size_t LongestFrame = 2881;
constexpr std::size_t SearchOverlap = LongestFrame + 4;
constexpr std::size_t SearchBlockSize = SearchStride + SearchOverlap;
static_assert(SearchBlockSize == 6343);

// The encoder signature is looked for in the bytes that end where the audio ends.
constexpr std::int64_t EncoderBlockSize = 3458;
static_assert(EncoderBlockSize <= static_cast<std::int64_t>(SearchBlockSize));

// Xing header layout, offsets from the first byte of "Xing" (numbers big-endian).
constexpr std::size_t XingFramesAt = 8;
constexpr std::size_t XingBytesAt = 12;
constexpr std::size_t XingQualityAt = 119; // low byte of the word at 116
constexpr std::size_t XingVendorAt = 120;
constexpr std::size_t XingVendorLength = 8;

// VBRI header layout, offsets from the first byte of "VBRI".
constexpr std::size_t VBRIQualityAt = 9; // low byte of the word at 8
constexpr std::size_t VBRIBytesAt = 10;
constexpr std::size_t VBRIFramesAt = 14;

template <typename T, std::size_t N>
T TableEntry(const std::array<T, N>& table, std::size_t index, T fallback)
{
    return index < N ? table[index] : fallback;
}

std::span<const std::uint8_t, 4> HeaderAt(ByteBlock block, std::size_t index)
{
    return std::span<const std::uint8_t, 4>(block.data() + index, 4);
}

} // namespace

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

bool IsFrameHeaderAt(ByteBlock block, std::size_t index)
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
    return TableEntry(BitRateTable[frame.VersionIndex][frame.LayerIndex], frame.BitRateIndex,
                      std::uint16_t{0});
}

std::uint16_t GetSampleRate(const FrameHeaderRec& frame)
{
    if (frame.VersionIndex >= SampleRateTable.size())
        return 0;
    return TableEntry(SampleRateTable[frame.VersionIndex], frame.SampleRateIndex, std::uint16_t{0});
}

std::uint8_t GetVBRHeaderOffset(const FrameHeaderRec& frame)
{
    const bool mono = frame.ModeIndex == ModeMono;
    if (frame.VersionIndex == MPEG1)
        return mono ? 21 : 36;
    return mono ? 13 : 21;
}

VBRData ReadVBRHeader(ByteBlock block, std::size_t index)
{
    if (MatchesAt(block, index, "Xing"))
        return ReadXingHeader(block, index);
    if (MatchesAt(block, index, "VBRI"))
        return ReadVBRIHeader(block, index);
    return VBRData{};
}

// A header cut off by the end of the block keeps the fields that lie wholly inside it; the others
// stay 0 (empty for the vendor text), as if the missing bytes were zero. Without the whole
// identifier nothing is recognised.
VBRData ReadXingHeader(ByteBlock block, std::size_t index)
{
    VBRData vbr;
    if (!Fits(block, index, 4))
        return vbr;
    vbr.HeaderID = ReadRaw(block, index, 4).value_or(std::string());
    vbr.Found = true;
    // The flags word at offset 4 is not examined: the counts stand at fixed places.
    vbr.Frames = static_cast<std::int32_t>(ReadU32BE(block, index + XingFramesAt).value_or(0));
    vbr.Bytes = static_cast<std::int32_t>(ReadU32BE(block, index + XingBytesAt).value_or(0));
    vbr.Quality = ReadU8(block, index + XingQualityAt).value_or(0);
    vbr.Vendor = ReadRaw(block, index + XingVendorAt, XingVendorLength).value_or(std::string());
    return vbr;
}

VBRData ReadVBRIHeader(ByteBlock block, std::size_t index)
{
    VBRData vbr;
    if (!Fits(block, index, 4))
        return vbr;
    vbr.HeaderID = ReadRaw(block, index, 4).value_or(std::string());
    vbr.Found = true;
    vbr.Quality = ReadU8(block, index + VBRIQualityAt).value_or(0);
    vbr.Bytes = static_cast<std::int32_t>(ReadU32BE(block, index + VBRIBytesAt).value_or(0));
    vbr.Frames = static_cast<std::int32_t>(ReadU32BE(block, index + VBRIFramesAt).value_or(0));
    return vbr;
}

FrameHeaderRec FindFirstFrame(ByteBlock block, VBRData& vbr, std::size_t lastCandidate)
{
    FrameHeaderRec frame;
    if (block.size() < 4)
        return frame;
    const std::size_t last = std::min(lastCandidate, block.size() - 4);
    for (std::size_t position = 0; position <= last; ++position) {
        if (block[position] != 0xFF || !IsFrameHeader(HeaderAt(block, position)))
            continue;
        DecodeHeader(HeaderAt(block, position), frame);
        const std::size_t length = GetFrameLength(frame);
        // The frame counts only when a header starts exactly one frame later inside the block.
        if (length == 0 || !IsFrameHeaderAt(block, position + length))
            continue;
        frame.Found = true;
        frame.Position = static_cast<std::int64_t>(position);
        frame.Size = static_cast<std::uint16_t>(length);
        frame.ZeroesAfterHeader =
            Fits(block, position + 4, 6) &&
            std::all_of(block.begin() + static_cast<std::ptrdiff_t>(position + 4),
                        block.begin() + static_cast<std::ptrdiff_t>(position + 10),
                        [](std::uint8_t byte) { return byte == 0; });
        vbr = ReadVBRHeader(block, position + GetVBRHeaderOffset(frame));
        return frame;
    }
    return FrameHeaderRec{};
}

std::string FindEncoderSignature(ByteBlock block, std::uint16_t limit)
{
    const std::size_t n = block.size();
    if (n < 8)
        return std::string();
    const std::size_t last = std::min<std::size_t>(limit, n - 8);
    for (std::size_t i = 0; i <= last; ++i) {
        const std::size_t at = n - 8 - i;
        if (MatchesAt(block, at, "LAME"))
            return ReadRaw(block, at, 8).value_or(std::string());
        if (MatchesAt(block, at, "GOGO"))
            return "GOGO";
    }
    return std::string();
}

TMPEGaudio::TMPEGaudio()
{
    Clear();
}

void TMPEGaudio::Clear()
{
    m_fileLength = 0;
    m_encoder.clear();
    m_vbr = VBRData{};
    m_frameHeader = FrameHeaderRec{};
    // Indexes that make the texts read "MPEG ?", "Layer ?" and "Unknown" and the rates 0.
    m_frameHeader.VersionIndex = 1;
    m_frameHeader.SampleRateIndex = 3;
    m_frameHeader.ModeIndex = 4;
    m_frameHeader.ModeExtension = 4;
    m_frameHeader.EmphasisIndex = 2;
    m_audioStart = 0;
    m_audioEnd = 0;
    m_id3v1.Clear();
    m_id3v2.Clear();
    m_lyrics3.Clear();
}

bool TMPEGaudio::LoadFromFile(const std::string& fileName)
{
    Clear();
    if (!m_id3v2.LoadFromFile(fileName) || !m_id3v1.LoadFromFile(fileName) ||
        !m_lyrics3.LoadFromFile(fileName)) {
        Clear();
        return false;
    }

    std::ifstream file;
    if (!OpenForReading(file, fileName) || !file.seekg(0, std::ios::end)) {
        Clear();
        return false;
    }
    const std::streamoff length = file.tellg();
    if (length < 0) {
        Clear();
        return false;
    }
    m_fileLength = length;

    // Every offset from the end of the ID3v2 tag on is tried once, in increasing order, until a
    // frame is confirmed by the header that follows it. A block ends short only at the file's end;
    // there every position is a candidate whose next header still lies within the file.
    std::array<std::uint8_t, SearchBlockSize> buffer{};
    std::int64_t blockStart = std::max<std::int64_t>(m_id3v2.Size(), 0);
    bool readFailed = false;
    while (blockStart < m_fileLength) {
        file.clear();
        if (!file.seekg(blockStart)) {
            readFailed = true;
            break;
        }
        file.read(reinterpret_cast<char*>(buffer.data()),
                  static_cast<std::streamsize>(buffer.size()));
        if (file.bad()) {
            readFailed = true;
            break;
        }
        const auto count = static_cast<std::size_t>(file.gcount());
        const bool lastBlock = count < buffer.size();
        const ByteBlock block(buffer.data(), count);
        m_frameHeader = FindFirstFrame(block, m_vbr, lastBlock ? count : SearchStride - 1);
        if (m_frameHeader.Found || lastBlock)
            break;
        blockStart += static_cast<std::int64_t>(SearchStride);
    }

    if (!m_frameHeader.Found) {
        Clear();
        return !readFailed;
    }

    m_frameHeader.Position += blockStart;
    m_audioStart = m_frameHeader.Position;
    m_audioEnd = m_fileLength;
    if (m_id3v1.Exists())
        m_audioEnd -= static_cast<std::int64_t>(ID3v1TagSize);
    if (m_lyrics3.Exists())
        m_audioEnd -= m_lyrics3.Size();

    // Files with a Xing or VBRI header get no encoder search. A file whose audio ends before
    // the search block's size cannot be searched: its figures stay, the load reports failure.
    if (!m_vbr.Found) {
        if (m_audioEnd < EncoderBlockSize)
            return false;
        file.clear();
        if (!file.seekg(m_audioEnd - EncoderBlockSize))
            return false;
        file.read(reinterpret_cast<char*>(buffer.data()), EncoderBlockSize);
        if (file.gcount() != EncoderBlockSize)
            return false;
        const auto limit = static_cast<std::uint16_t>(5 * m_frameHeader.Size);
        m_encoder = FindEncoderSignature(
            ByteBlock(buffer.data(), static_cast<std::size_t>(EncoderBlockSize)), limit);
    }
    return true;
}

std::string_view TMPEGaudio::Version() const
{
    return TableEntry(VersionTexts, m_frameHeader.VersionIndex, VersionTexts[1]);
}

std::string_view TMPEGaudio::Layer() const
{
    return TableEntry(LayerTexts, m_frameHeader.LayerIndex, LayerTexts[0]);
}

std::string_view TMPEGaudio::ChannelMode() const
{
    return TableEntry(ChannelModeTexts, m_frameHeader.ModeIndex, ChannelModeTexts[4]);
}

std::uint16_t TMPEGaudio::SampleRate() const
{
    return GetSampleRate(m_frameHeader);
}

std::uint16_t TMPEGaudio::BitRate() const
{
    const std::uint16_t sampleRate = SampleRate();
    if (!m_vbr.Found || m_vbr.Frames <= 0 || sampleRate == 0)
        return GetBitRate(m_frameHeader);
    // Average frame length without padding, times frames per second, in kbit/s. Halves go to
    // the even neighbour (the default rounding mode). A figure no 16-bit rate can hold comes
    // from a broken header and is pinned to the nearest end of the range.
    const double average =
        (static_cast<double>(m_vbr.Bytes) / m_vbr.Frames - GetPadding(m_frameHeader)) * sampleRate /
        GetCoefficient(m_frameHeader) / 1000.0;
    const double rounded = std::nearbyint(average);
    return static_cast<std::uint16_t>(
        std::clamp(rounded, 0.0, static_cast<double>(std::numeric_limits<std::uint16_t>::max())));
}

std::int32_t TMPEGaudio::FrameCount() const
{
    if (m_vbr.Found)
        return m_vbr.Frames;
    const std::int64_t length = GetFrameLength(m_frameHeader);
    if (length == 0)
        return 0;
    const std::int64_t count = (m_audioEnd - m_audioStart) / length;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        count, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

double TMPEGaudio::Duration() const
{
    if (!m_frameHeader.Found)
        return 0.0;
    const std::uint16_t sampleRate = SampleRate();
    if (m_vbr.Found && m_vbr.Frames > 0) {
        if (sampleRate == 0)
            return 0.0;
        // Samples: eight per unit of the coefficient and frame, counted in 64 bits.
        const std::int64_t samples = std::int64_t{GetCoefficient(m_frameHeader)} * m_vbr.Frames * 8;
        return static_cast<double>(samples) / sampleRate;
    }
    const std::uint16_t bitRate = GetBitRate(m_frameHeader);
    if (bitRate == 0)
        return 0.0;
    return static_cast<double>(m_audioEnd - m_audioStart) / bitRate / 1000.0 * 8.0;
}

bool TMPEGaudio::Valid() const
{
    const std::uint16_t bitRate = BitRate();
    return m_frameHeader.Found && bitRate >= 8 && bitRate <= 448 && Duration() >= 0.1;
}

} // namespace varnholt
