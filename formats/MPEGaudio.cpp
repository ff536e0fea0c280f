#include "formats/MPEGaudio.h"

#include "formats/ByteReader.h"
#include "formats/FileAccess.h"
#include "formats/FileWindow.h"
#include "formats/FrameWalker.h"
#include "formats/VBRFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace varnholt {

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

// The encoder text behind a Xing header's fields.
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

// Bytes read at once while searching for the first frame, and the size of the sample taken from
// the middle of the audio.
constexpr std::size_t SearchChunkSize = std::size_t{16} * 1024;
constexpr std::size_t MiddleSampleSize = 4096;
// An ID3v2 tag up to this size is read into memory in one piece; a larger one (pictures of many
// MiB) is read frame by frame by the tag's own reader.
constexpr std::int64_t LargestTagInMemory = std::int64_t{8} * 1024 * 1024;

// The frame length when the four bytes start a frame of the stream of `first`; 0 otherwise.
std::size_t StreamFrameLength(Bytes header, std::span<const std::uint8_t, 4> first)
{
    if (header.size() < 4)
        return 0;
    const auto bytes = HeaderAt(header, 0);
    if (!IsFrameHeader(bytes) || !SameStream(bytes, first))
        return 0;
    FrameHeaderRec frame;
    DecodeHeader(bytes, frame);
    return GetFrameLength(frame);
}

// A header's frame count fits an audio range that holds `rangeFrames` frames when it claims at
// most 1 % and two frames more (more come from the longer file this one was cut from) and, with
// `lowerBound`, when the range holds at most 1.5 times as many (more make a concatenation of
// files whose first header counts only its own).
bool CountFitsRange(std::uint32_t frames, double rangeFrames, bool lowerBound = true)
{
    const auto count = static_cast<double>(frames);
    return count <= rangeFrames * 1.01 + 2 && (!lowerBound || rangeFrames <= count * 1.5);
}

} // namespace

VBRData ReadVBRHeader(Bytes block, std::size_t index)
{
    if (MatchesAt(block, index, "Xing"))
        return ReadXingHeader(block, index);
    if (MatchesAt(block, index, "VBRI"))
        return ReadVBRIHeader(block, index);
    return VBRData{};
}

// The analysis does not examine the flags word: the counts, the quality and the encoder text stand
// at their places in the full layout. A header cut off by the end of the block keeps the fields
// that lie wholly inside it; the others stay 0 (empty for the encoder text), as if the missing
// bytes were zero. Without the whole identifier nothing is recognised.
VBRData ReadXingHeader(Bytes block, std::size_t index)
{
    VBRData vbr;
    const XingFieldsInfo xing = ReadXingFields(block, index, XingFlagsRule::AllFields);
    if (!xing.Found)
        return vbr;
    vbr.HeaderID = xing.HeaderID;
    vbr.Found = true;
    vbr.Frames = xing.Frames.value_or(0);
    vbr.Bytes = xing.Bytes.value_or(0);
    vbr.Quality = static_cast<std::uint8_t>(xing.Quality.value_or(0) & 0xFFu);
    vbr.Vendor = ReadRaw(block, xing.End, XingVendorLength).value_or(std::string());
    return vbr;
}

VBRData ReadVBRIHeader(Bytes block, std::size_t index)
{
    VBRData vbr;
    if (!Fits(block, index, 4))
        return vbr;
    vbr.HeaderID = ReadRaw(block, index, 4).value_or(std::string());
    vbr.Found = true;
    vbr.Quality = ReadU8(block, index + VBRIQualityAt).value_or(0);
    vbr.Bytes = ReadU32BE(block, index + VBRIBytesAt).value_or(0);
    vbr.Frames = ReadU32BE(block, index + VBRIFramesAt).value_or(0);
    return vbr;
}

FrameHeaderRec FindFirstFrame(Bytes block, VBRData& vbr, std::size_t lastCandidate)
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

std::string FindEncoderSignature(Bytes block, std::uint16_t limit)
{
    const std::size_t n = block.size();
    if (n < 8)
        return std::string();
    const std::size_t last = std::min<std::size_t>(limit, n - 8);
    for (std::size_t i = 0; i <= last; ++i) {
        const std::size_t at = n - 8 - i;
        if (block[at] != 'L' && block[at] != 'G')
            continue;
        if (MatchesAt(block, at, "LAME"))
            return ReadRaw(block, at, 8).value_or(std::string());
        if (MatchesAt(block, at, "GOGO"))
            return "GOGO";
    }
    return std::string();
}

namespace {

// The Lyrics3 block the file's tail holds (none when it holds none), as a read of its own finds
// it; a version 1.00 block is measured from a longer tail. Nullopt when the tail cannot be read
// or holds a malformed block.
std::optional<TLyrics3> TailLyrics3(TFileWindow& window, std::int64_t length)
{
    TLyrics3 lyrics3;
    if (lyrics3.LoadFromTail(window.Tail(), length))
        return lyrics3;
    const bool shortTail =
        static_cast<std::int64_t>(window.Tail().size()) < std::min(length, Lyrics3TailSize);
    if (shortTail && window.ReadTail(Lyrics3TailSize) &&
        lyrics3.LoadFromTail(window.Tail(), length))
        return lyrics3;
    return std::nullopt;
}

} // namespace

bool SampleHasOtherBitRate(Bytes block, std::span<const std::uint8_t, 4> first)
{
    for (std::size_t at = 0; at + 4 <= block.size(); ++at) {
        const std::size_t length = StreamFrameLength(block.subspan(at), first);
        if (length == 0 || at + length + 4 > block.size() ||
            StreamFrameLength(block.subspan(at + length), first) == 0)
            continue;
        // In sync: the frames that lie wholly in the block.
        const FrameWalkRec walk = WalkFrames(block.subspan(at), first);
        return walk.MixedBitRates;
    }
    return false;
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
    m_apev2.Clear();
    m_framesFrom = FrameCountSource::Estimate;
    m_countedFrames = 0;
    m_countedBytes = 0;
    m_constantBitRate = 0;
}

bool TMPEGaudio::LoadFromFile(const std::string& fileName)
{
    Clear();
    TReadFile file;
    if (!file.Open(fileName))
        return false;
    return LoadFromFile(file);
}

bool TMPEGaudio::LoadFromFile(const TReadFile& file)
{
    Clear();
    const std::int64_t length = file.Length();
    m_fileLength = length;

    TFileWindow window(file);
    if (!window.ReadEnds()) {
        Clear();
        return false;
    }
    const Bytes head = window.Head();

    // The ID3v2 tag, read whole when it reaches beyond the head. A file shorter than an ID3v2
    // header or an ID3v1 tag is not analysed.
    bool tagRead = false;
    TagInfo probe;
    if (ReadHeader(head, probe) && MatchesAt(head, 0, "ID3")) {
        probe.FileBytes = length;
        const std::int64_t tagSize = GetTagSize(probe);
        if (tagSize > static_cast<std::int64_t>(head.size())) {
            if (tagSize <= LargestTagInMemory) {
                const auto size = static_cast<std::size_t>(tagSize);
                const Bytes tag = window.Get(0, size, size);
                if (tag.size() != size) {
                    Clear();
                    return false;
                }
                tagRead = m_id3v2.LoadFromBlock(tag);
            } else {
                tagRead = m_id3v2.LoadFromFile(file);
            }
        }
    }
    // Without audio analysed the analysis is cleared, but for the Lyrics3 block the tail holds.
    std::optional<TLyrics3> lyrics3 = TailLyrics3(window, length);
    if ((!tagRead && !m_id3v2.LoadFromBlock(head)) ||
        length < static_cast<std::int64_t>(ID3v1TagSize)) {
        Clear();
        if (lyrics3)
            m_lyrics3 = std::move(*lyrics3);
        return false;
    }
    if (!lyrics3) {
        Clear();
        return false;
    }
    m_lyrics3 = std::move(*lyrics3);
    const Bytes tail = window.Tail();
    m_id3v1.LoadFromBlock(std::span<const std::uint8_t, ID3v1TagSize>(
        tail.data() + tail.size() - ID3v1TagSize, ID3v1TagSize));

    // An APE tag ends where the Lyrics3 block or the ID3v1 tag begins, or at the file's end.
    std::int64_t tagEnd = length;
    if (m_id3v1.Exists())
        tagEnd -= static_cast<std::int64_t>(ID3v1TagSize);
    if (m_lyrics3.Exists())
        tagEnd -= m_lyrics3.Size();

    if (tagEnd - APEFooterSize >= 0) {
        constexpr auto FooterSize = static_cast<std::size_t>(APEFooterSize);
        m_apev2.LoadFromFooter(window.Get(tagEnd - APEFooterSize, FooterSize, FooterSize), tagEnd);
        if (m_apev2.HasHeader())
            m_apev2.CheckHeader(window.Get(tagEnd - m_apev2.Size(), FooterSize, FooterSize));
    }

    // Every offset from the end of the ID3v2 tag on is tried once, in increasing order, until a
    // frame is confirmed by the header that follows it. A block ends short only at the file's end;
    // there every position is a candidate whose next header still lies within the file.
    std::int64_t blockStart = std::max<std::int64_t>(m_id3v2.Size(), 0);
    while (blockStart < m_fileLength) {
        const Bytes block = window.Get(blockStart, SearchBlockSize, SearchChunkSize);
        if (block.empty())
            break;
        const bool lastBlock = block.size() < SearchBlockSize;
        m_frameHeader = FindFirstFrame(block, m_vbr, lastBlock ? block.size() : SearchStride - 1);
        if (m_frameHeader.Found || lastBlock)
            break;
        blockStart += static_cast<std::int64_t>(SearchStride);
    }

    if (!m_frameHeader.Found) {
        // Without audio the analysis is cleared; the Lyrics3 block found stays, as a read of
        // its own would find it.
        const bool readFailed = window.ReadFailed();
        TLyrics3 kept = std::move(m_lyrics3);
        Clear();
        m_lyrics3 = std::move(kept);
        return !readFailed;
    }

    m_frameHeader.Position += blockStart;
    m_audioStart = m_frameHeader.Position;
    m_audioEnd = tagEnd;
    if (m_apev2.Exists())
        m_audioEnd -= m_apev2.Size();

    CountFrames(window);

    // Files with a Xing or VBRI header get no encoder search. A file whose audio ends before
    // the search block's size cannot be searched: its figures stay, the load reports failure.
    if (!m_vbr.Found) {
        if (m_audioEnd < EncoderBlockSize || m_audioEnd > length)
            return false;
        constexpr auto BlockSize = static_cast<std::size_t>(EncoderBlockSize);
        const Bytes block = window.Get(m_audioEnd - EncoderBlockSize, BlockSize, BlockSize);
        if (block.size() != static_cast<std::size_t>(EncoderBlockSize))
            return false;
        const auto limit = static_cast<std::uint16_t>(5 * m_frameHeader.Size);
        m_encoder = FindEncoderSignature(block, limit);
    }
    return !window.ReadFailed();
}

void TMPEGaudio::CountFrames(TFileWindow& window)
{
    const auto first = std::span<const std::uint8_t, 4>(m_frameHeader.HeaderBytes);
    std::int64_t walkStart = m_audioStart;
    // A header's count that does not fit the range is replaced by the frames walked.
    bool countUntrusted = false;

    if (m_vbr.Found) {
        m_framesFrom = FrameCountSource::VBRHeader;
        if (m_vbr.HeaderID != "Xing" || XingCountFits())
            return;
        walkStart += m_frameHeader.Size;
        countUntrusted = true;
    } else {
        // lame's "Info" header (the Xing layout) in a constant-bit-rate file: its frame count
        // holds the audio frames behind it, which carry the file's bit rate.
        const Bytes frame = window.Get(m_audioStart, m_frameHeader.Size + std::size_t{4});
        const std::size_t infoAt = GetVBRHeaderOffset(m_frameHeader);
        if (MatchesAt(frame, infoAt, "Info")) {
            walkStart += m_frameHeader.Size;
            FrameHeaderRec audio = m_frameHeader;
            if (Fits(frame, m_frameHeader.Size, 4)) {
                const auto next = HeaderAt(frame, m_frameHeader.Size);
                if (IsFrameHeader(next) && SameStream(next, first))
                    DecodeHeader(next, audio);
            }
            const VBRData info = ReadXingHeader(frame, infoAt);
            const std::uint16_t bitRate = GetBitRate(audio);
            if (bitRate != 0 && info.Frames > 0) {
                const double rangeFrames = static_cast<double>(m_audioEnd - walkStart) * 8 /
                                           (bitRate * 1000.0) * SampleRate() /
                                           (8.0 * GetCoefficient(audio));
                if (CountFitsRange(info.Frames, rangeFrames)) {
                    m_framesFrom = FrameCountSource::InfoHeader;
                    m_constantBitRate = bitRate;
                    m_countedFrames = info.Frames;
                    return;
                }
                countUntrusted = true;
            }
        }
    }
    if (m_audioEnd <= walkStart) {
        if (countUntrusted)
            m_framesFrom = FrameCountSource::Walk;
        return;
    }

    // Without a header's count, samples of the head, the middle and the end of the audio decide
    // whether the frames are walked; a file that shows one bit rate in all three is taken as
    // constant and never read whole. Audio that lies in the head read first is walked right away.
    const auto headLength = static_cast<std::int64_t>(window.Head().size());
    if (!countUntrusted && m_audioEnd > headLength) {
        const auto sample = [&](std::int64_t at, std::size_t count) {
            const auto size = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(count), m_audioEnd - at));
            return SampleHasOtherBitRate(window.Get(at, size, size), first);
        };
        // The head sample is what the first read brought in, or a short read behind a long tag.
        const std::size_t headSample =
            walkStart + static_cast<std::int64_t>(MiddleSampleSize) < headLength
                ? static_cast<std::size_t>(headLength - walkStart)
                : MiddleSampleSize;
        const bool mixed = sample(walkStart, headSample) ||
                           sample(walkStart + (m_audioEnd - walkStart) / 2, MiddleSampleSize) ||
                           sample(std::max(walkStart, m_audioEnd - EncoderBlockSize),
                                  static_cast<std::size_t>(EncoderBlockSize));
        if (!mixed)
            return;
    }
    TFrameWalker walker(first);
    walker.StartInput();
    for (std::int64_t at = walkStart; at < m_audioEnd;) {
        const auto size = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(WalkChunkSize), m_audioEnd - at));
        const Bytes piece = window.Get(at, size, size);
        if (piece.empty())
            break;
        walker.Feed(piece, at);
        at += static_cast<std::int64_t>(piece.size());
    }
    walker.EndInput();
    if (window.ReadFailed())
        return;
    if (!countUntrusted && (!walker.MixedBitRates() || walker.Frames() == 0))
        return;
    m_framesFrom = FrameCountSource::Walk;
    m_countedFrames = static_cast<std::uint32_t>(
        std::min<std::int64_t>(walker.Frames(), std::numeric_limits<std::uint32_t>::max()));
    m_countedBytes = walker.FrameBytes();
}

bool TMPEGaudio::XingCountFits() const
{
    const auto rangeBytes = static_cast<double>(m_audioEnd - m_audioStart - m_frameHeader.Size);
    if (m_vbr.Frames == 0 || rangeBytes <= 0)
        return false;
    // No stream of this format has frames shorter than those of the lowest bit rate.
    FrameHeaderRec shortest = m_frameHeader;
    shortest.BitRateIndex = 1;
    shortest.Padded = false;
    const std::size_t shortestLength = GetFrameLength(shortest);
    if (shortestLength == 0 ||
        !CountFitsRange(m_vbr.Frames, rangeBytes / static_cast<double>(shortestLength), false))
        return false;
    // With a byte count, the range holds its frames at the average length the counts give
    // (the header frame is among the bytes).
    if (m_vbr.Bytes <= m_frameHeader.Size)
        return true;
    const double averageLength =
        (static_cast<double>(m_vbr.Bytes) - m_frameHeader.Size) / static_cast<double>(m_vbr.Frames);
    return CountFitsRange(m_vbr.Frames, rangeBytes / averageLength);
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
    if (m_framesFrom == FrameCountSource::InfoHeader)
        return m_constantBitRate;
    if (m_framesFrom == FrameCountSource::Walk) {
        if (m_countedFrames == 0 || sampleRate == 0)
            return GetBitRate(m_frameHeader);
        // Bits of the counted frames over their play time.
        const double seconds =
            static_cast<double>(m_countedFrames) * GetCoefficient(m_frameHeader) * 8 / sampleRate;
        return static_cast<std::uint16_t>(
            std::clamp(std::nearbyint(static_cast<double>(m_countedBytes) * 8 / seconds / 1000.0),
                       0.0, static_cast<double>(std::numeric_limits<std::uint16_t>::max())));
    }
    if (!m_vbr.Found || m_vbr.Frames == 0 || sampleRate == 0)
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

std::uint32_t TMPEGaudio::FrameCount() const
{
    if (m_framesFrom == FrameCountSource::VBRHeader)
        return m_vbr.Frames;
    if (m_framesFrom != FrameCountSource::Estimate)
        return m_countedFrames;
    const std::int64_t length = GetFrameLength(m_frameHeader);
    if (length == 0)
        return 0;
    const std::int64_t count = (m_audioEnd - m_audioStart) / length;
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::uint32_t>::max()));
}

double TMPEGaudio::Duration() const
{
    if (!m_frameHeader.Found)
        return 0.0;
    const std::uint16_t sampleRate = SampleRate();
    // Frames a header or a walk counted; a walk that found none leaves no play time.
    std::uint32_t frames = 0;
    if (m_framesFrom == FrameCountSource::VBRHeader)
        frames = m_vbr.Frames;
    else if (m_framesFrom == FrameCountSource::InfoHeader || m_framesFrom == FrameCountSource::Walk)
        frames = m_countedFrames;
    if (frames > 0 || m_framesFrom == FrameCountSource::Walk) {
        if (sampleRate == 0)
            return 0.0;
        // Samples: eight per unit of the coefficient and frame, counted in 64 bits.
        const std::int64_t samples =
            std::int64_t{GetCoefficient(m_frameHeader)} * std::int64_t{frames} * 8;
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
