#include "merge/GaplessSeams.h"

#include "codec/AudioFormat.h"
#include "codec/Decoder.h"
#include "codec/Encoder.h"

#include "formats/FileAccess.h"
#include "formats/Layer3SideInfo.h"
#include "formats/MPEGFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>

namespace varnholt {

namespace {

// The new frames stand in for the replaced ones' samples without the seam's silence: the part
// of a frame left over is taken up by playing the samples of the new frames a little faster or
// slower, smoothly from and back to the original speed. The change of speed (and pitch) stays
// below this at its peak where the inputs are long enough; shorter inputs may take up to
// MaxStretch, and a seam that would need more is left as it is.
constexpr double WantedStretch = 0.005;
constexpr double MaxStretch = 0.03;
// At least this much is encoded again at each seam, so the change is spread thin.
constexpr double MinRegionSeconds = 0.5;
// lame's output frames lag its input by its own delay (576) plus the decoder's.
constexpr std::int64_t EncoderLag = 576 + DecoderDelay;
// Samples of real audio the encoder is given before the first new frame and after the last,
// for its own start and look-ahead; the frames they make are not kept.
constexpr std::int64_t LeadInSamples = 4608;
// Frames of an input that stay untouched between its two seams, and beside the decoded ones.
constexpr std::int64_t MinKeptFrames = 4;
// Bytes of frames decoded before the first sample needed, so that its frame finds its main data
// and the decoder's overlap is filled.
constexpr std::int64_t WarmUpBytes = 2048;
constexpr std::int64_t WarmUpFrames = 3;
// Frames decoded behind the right input's last replaced frame, for the encoder's look-ahead.
constexpr std::int64_t TailFrames = 4;
// Half the width of the interpolation kernel, in samples.
constexpr int KernelHalfWidth = 16;
// Lower encoding bit rates tried when the main data of the first kept frame does not fit.
constexpr int BitRateSteps = 3;

// The frames of one input's range, each one frame length behind the one before.
struct FrameChainRec {
    std::vector<std::int64_t> Offsets; // file offsets
    std::vector<std::uint16_t> Lengths;
    bool OneBitRate = true;
    std::uint8_t BitRateIndex = 0; // of the first frame
};

// Follows the frames of `file` from `start` as long as each is a whole frame of the first one's
// stream before `end`, or until a stop is requested.
FrameChainRec WalkChain(const TReadFile& file, std::int64_t start, std::int64_t end,
                        const std::stop_token& stop)
{
    FrameChainRec chain;
    std::vector<std::uint8_t> buffer(std::size_t{64} * 1024);
    std::int64_t bufferStart = 0;
    std::int64_t bufferEnd = 0;
    std::array<std::uint8_t, 4> first{};
    std::int64_t at = start;
    while (at + 4 <= end) {
        if (at + 4 > bufferEnd) {
            if (stop.stop_requested())
                break;
            const auto want =
                static_cast<std::size_t>(std::min<std::int64_t>(std::ssize(buffer), end - at));
            const std::int64_t got = file.ReadAt(at, std::span(buffer.data(), want));
            if (got < 4)
                break;
            bufferStart = at;
            bufferEnd = at + got;
        }
        const Bytes block(buffer.data() + (at - bufferStart),
                          static_cast<std::size_t>(bufferEnd - at));
        if (!IsFrameHeaderAt(block, 0))
            break;
        if (chain.Offsets.empty())
            std::copy_n(block.begin(), 4, first.begin());
        else if (!SameStream(first, HeaderAt(block, 0)))
            break;
        FrameHeaderRec header;
        DecodeHeader(HeaderAt(block, 0), header);
        const std::uint16_t length = GetFrameLength(header);
        if (length < 4 || at + length > end)
            break;
        if (chain.Offsets.empty())
            chain.BitRateIndex = static_cast<std::uint8_t>(header.BitRateIndex);
        else if (header.BitRateIndex != chain.BitRateIndex)
            chain.OneBitRate = false;
        chain.Offsets.push_back(at);
        chain.Lengths.push_back(length);
        at += length;
    }
    return chain;
}

// The bytes of frames [first, last) of `chain`; empty when the read fails.
std::vector<std::uint8_t> ReadFrames(const TReadFile& file, const FrameChainRec& chain,
                                     std::size_t first, std::size_t last)
{
    const std::int64_t from = chain.Offsets[first];
    const std::int64_t to = chain.Offsets[last - 1] + chain.Lengths[last - 1];
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(to - from));
    if (file.ReadAt(from, bytes) != std::ssize(bytes))
        return {};
    return bytes;
}

// The decoded samples (interleaved) of `frames`, which start with a frame; false unless every
// frame gave its `frameSamples` per channel, in `channels`.
bool Decode(std::span<const std::uint8_t> frames, std::int64_t count, std::int64_t frameSamples,
            std::uint8_t channels, std::vector<float>& samples)
{
    TDecoder decoder;
    std::vector<PcmBlockRec> blocks;
    if (!decoder.Valid() || !decoder.Feed(frames, blocks))
        return false;
    samples.clear();
    for (const PcmBlockRec& block : blocks) {
        if (block.Format.Channels != channels)
            return false;
        samples.insert(samples.end(), block.Samples.begin(), block.Samples.end());
    }
    return std::ssize(samples) == count * frameSamples * channels;
}

// Where the main data of each frame of a Layer III stream lies, and the main-data bytes of all.
struct MainDataRec {
    std::vector<std::uint8_t> Stream;     // every frame's bytes behind its side information
    std::vector<std::int64_t> AreaStarts; // each frame's first byte in Stream
    std::vector<SideInfoRec> Sides;
};

// Splits `bytes`, whole frames one behind the other, into headers and main data; false when a
// frame is not a Layer III frame of the first one's stream.
bool SplitMainData(std::span<const std::uint8_t> bytes, MainDataRec& data,
                   std::vector<std::size_t>* frameStarts = nullptr)
{
    std::size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const Bytes rest = bytes.subspan(at);
        const std::optional<SideInfoRec> side = ReadSideInfo(rest);
        if (!side)
            return false;
        FrameHeaderRec header;
        DecodeHeader(HeaderAt(rest, 0), header);
        const std::size_t length = GetFrameLength(header);
        const std::size_t areaAt = 4 + (header.HasCRC ? 2 : 0) + SideInfoLength(HeaderAt(rest, 0));
        if (length < areaAt || length > rest.size())
            return false;
        if (frameStarts != nullptr)
            frameStarts->push_back(at);
        data.AreaStarts.push_back(std::ssize(data.Stream));
        data.Sides.push_back(*side);
        data.Stream.insert(data.Stream.end(), rest.begin() + static_cast<std::ptrdiff_t>(areaAt),
                           rest.begin() + static_cast<std::ptrdiff_t>(length));
        at += length;
    }
    return at == bytes.size();
}

// Bytes of main data a frame reads: its scale factors and Huffman code.
std::int64_t MainDataBytes(const SideInfoRec& side)
{
    std::int64_t bits = 0;
    for (std::size_t gr = 0; gr < side.Granules; ++gr)
        for (std::size_t ch = 0; ch < side.Channels; ++ch)
            bits += side.Parts[gr][ch].Part23Length;
    return (bits + 7) / 8;
}

// The bit-rate index of `kbps` in the table of `header`'s version and layer; 0 when none.
std::uint8_t BitRateIndexOf(const FrameHeaderRec& header, std::uint16_t kbps)
{
    const auto& table = BitRateTable[header.VersionIndex][header.LayerIndex];
    for (std::size_t i = 1; i + 1 < table.size(); ++i)
        if (table[i] == kbps)
            return static_cast<std::uint8_t>(i);
    return 0;
}

// The joined samples of a seam: the left input's decoded samples up to the end of its audio,
// then the right input's from the start of its audio on, indexed as the left input's samples.
class TJoinedSamples {
public:
    TJoinedSamples(std::vector<float> left, std::int64_t leftBase, std::int64_t leftEnd,
                   std::vector<float> right, std::int64_t rightStart, std::uint8_t channels)
        : m_left(std::move(left)), m_right(std::move(right)), m_leftBase(leftBase),
          m_leftEnd(leftEnd), m_rightStart(rightStart), m_channels(channels)
    {
    }

    // The sample of `channel` at `index`; 0 outside what was decoded.
    float At(std::int64_t index, std::uint8_t channel) const
    {
        const std::vector<float>& samples = index < m_leftEnd ? m_left : m_right;
        const std::int64_t at =
            index < m_leftEnd ? index - m_leftBase : index - m_leftEnd + m_rightStart;
        const std::int64_t i = at * m_channels + channel;
        return at < 0 || i >= std::ssize(samples) ? 0.0F : samples[static_cast<std::size_t>(i)];
    }

    // The value between samples at `position`, by a windowed sinc.
    float Between(double position, std::uint8_t channel) const
    {
        const double whole = std::floor(position);
        const double fraction = position - whole;
        const auto base = static_cast<std::int64_t>(whole);
        if (fraction < 1e-9)
            return At(base, channel);
        // sin(pi (k - fraction)) is -(-1)^k sin(pi fraction).
        const double sine = std::sin(std::numbers::pi * fraction);
        double sum = 0;
        for (int k = 1 - KernelHalfWidth; k <= KernelHalfWidth; ++k) {
            const double x = static_cast<double>(k) - fraction;
            const double sinc = (k % 2 == 0 ? -sine : sine) / (std::numbers::pi * x);
            // Blackman window over [-KernelHalfWidth, KernelHalfWidth].
            const double phase = std::numbers::pi * (x + KernelHalfWidth) / KernelHalfWidth;
            const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
            sum += static_cast<double>(At(base + k, channel)) * sinc * window;
        }
        return static_cast<float>(sum);
    }

private:
    std::vector<float> m_left;
    std::vector<float> m_right;
    std::int64_t m_leftBase;   // index of m_left's first sample
    std::int64_t m_leftEnd;    // behind the left input's audio
    std::int64_t m_rightStart; // the right input's first sample of audio in m_right
    std::uint8_t m_channels;
};

// Where output sample `t` of the new frames (indexed as the left input's samples) is taken from
// the joined samples: as it is before `start`, `shift` later behind `end`, and in between on a
// smooth curve whose speed starts and ends at 1.
struct WarpRec {
    double Start = 0;
    double End = 0;
    double Shift = 0;

    double At(double t) const
    {
        if (t <= Start)
            return t;
        if (t >= End)
            return t + Shift;
        const double u = (t - Start) / (End - Start);
        return t + Shift * (u - std::sin(2 * std::numbers::pi * u) / (2 * std::numbers::pi));
    }
    // The t at which the curve reaches `position`.
    double Inverse(double position) const
    {
        double low = Start;
        double high = End;
        for (int i = 0; i < 60; ++i) {
            const double mid = (low + high) / 2;
            (At(mid) < position ? low : high) = mid;
        }
        return (low + high) / 2;
    }
};

// What the splice of one seam works from.
struct SeamSourceRec {
    const TReadFile* LeftFile = nullptr;
    const TReadFile* RightFile = nullptr;
    FrameChainRec Left;
    FrameChainRec Right;
    FrameHeaderRec Header;       // of the left input's first frame
    std::int64_t LeftBudget = 0; // frames each input may give to this seam
    std::int64_t RightBudget = 0;
    std::uint16_t LeftPadding = 0;
    std::uint16_t RightDelay = 0;
};

// The new frames of `encoded` (lame's frames, `skip` of them before the first kept one) laid
// out again with the bit-rate index `outIndex`: the main data of each as early as the
// reservoir allows, the first frame and frame `split` reading none before them, and `reservoir`
// (the main data the next frame reaches back for) at the very end. False when that does not
// fit.
bool Repack(std::span<const std::uint8_t> encoded, std::int64_t skip, std::int64_t count,
            std::uint8_t outIndex, std::int64_t split, std::span<const std::uint8_t> reservoir,
            std::vector<std::uint8_t>& out, std::vector<std::size_t>& frameStarts)
{
    MainDataRec lame;
    std::vector<std::size_t> lameStarts;
    if (!SplitMainData(encoded, lame, &lameStarts) || std::ssize(lame.Sides) < skip + count)
        return false;
    // The new frames' headers and side information; their main-data room.
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::int64_t> areaStarts;
    std::vector<std::size_t> areaOffsets;
    std::int64_t total = 0;
    for (std::int64_t j = 0; j < count; ++j) {
        const auto from = lameStarts[static_cast<std::size_t>(skip + j)];
        std::array<std::uint8_t, 4> header{};
        std::copy_n(encoded.begin() + static_cast<std::ptrdiff_t>(from), 4, header.begin());
        // Bit-rate index in bits 7-4 of byte 2; sampling rate, padding and private bit kept.
        header[2] = static_cast<std::uint8_t>((header[2] & 0x0Fu) | (unsigned{outIndex} << 4));
        FrameHeaderRec decoded;
        DecodeHeader(header, decoded);
        const std::size_t length = GetFrameLength(decoded);
        const std::size_t areaAt = 4 + (decoded.HasCRC ? 2 : 0) + SideInfoLength(header);
        std::vector<std::uint8_t> frame(length, 0);
        std::copy_n(encoded.begin() + static_cast<std::ptrdiff_t>(from), areaAt, frame.begin());
        std::copy(header.begin(), header.end(), frame.begin());
        areaStarts.push_back(total);
        areaOffsets.push_back(areaAt);
        total += static_cast<std::int64_t>(length - areaAt);
        frames.push_back(std::move(frame));
    }
    const auto maxBack =
        static_cast<std::int64_t>(MaxMainDataBegin(HeaderAt(Bytes(frames.front()), 0)));
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(total), 0);
    std::int64_t end = 0;
    for (std::int64_t j = 0; j < count; ++j) {
        const auto i = static_cast<std::size_t>(j);
        const SideInfoRec& side = lame.Sides[static_cast<std::size_t>(skip + j)];
        const std::int64_t bytes = MainDataBytes(side);
        const std::int64_t from =
            lame.AreaStarts[static_cast<std::size_t>(skip + j)] - side.MainDataBegin;
        if (from < 0 || from + bytes > std::ssize(lame.Stream))
            return false;
        const std::int64_t begin =
            j == 0 || j == split ? areaStarts[i] : std::max(end, areaStarts[i] - maxBack);
        if (begin < end || begin > areaStarts[i] || begin + bytes > total)
            return false;
        std::copy_n(lame.Stream.begin() + from, bytes, stream.begin() + begin);
        SetMainDataBegin(frames[i], static_cast<std::uint16_t>(areaStarts[i] - begin));
        end = begin + bytes;
    }
    const auto kept = std::ssize(reservoir);
    if (total - end < kept)
        return false;
    std::copy(reservoir.begin(), reservoir.end(), stream.end() - kept);
    out.clear();
    frameStarts.clear();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto areaEnd = i + 1 < frames.size() ? areaStarts[i + 1] : total;
        std::copy(stream.begin() + areaStarts[i], stream.begin() + areaEnd,
                  frames[i].begin() + static_cast<std::ptrdiff_t>(areaOffsets[i]));
        frameStarts.push_back(out.size());
        out.insert(out.end(), frames[i].begin(), frames[i].end());
    }
    return true;
}

// The frames of `chain` before frame `first` that are decoded with it: enough bytes for its
// main data and the decoder's overlap.
std::int64_t WarmUpStart(const FrameChainRec& chain, std::int64_t first)
{
    std::int64_t from = first;
    std::int64_t bytes = 0;
    while (from > 0 && (bytes < WarmUpBytes || first - from < WarmUpFrames)) {
        --from;
        bytes += chain.Lengths[static_cast<std::size_t>(from)];
    }
    return from;
}

// The bit rate (kbit/s) the new frames get: the stream's for a constant one, else the least one
// of the table at or above the average of the frames they replace.
std::uint16_t OutputBitRate(const SeamSourceRec& source, std::int64_t leftFrom,
                            std::int64_t rightTo, std::int64_t frameSamples)
{
    const auto& table = BitRateTable[source.Header.VersionIndex][source.Header.LayerIndex];
    if (source.Left.OneBitRate && source.Right.OneBitRate &&
        source.Left.BitRateIndex == source.Right.BitRateIndex)
        return table[source.Left.BitRateIndex];
    std::int64_t bytes = 0;
    std::int64_t frames = 0;
    for (auto i = static_cast<std::size_t>(leftFrom); i < source.Left.Lengths.size(); ++i, ++frames)
        bytes += source.Left.Lengths[i];
    for (std::size_t i = 0; i < static_cast<std::size_t>(rightTo); ++i, ++frames)
        bytes += source.Right.Lengths[i];
    const double kbps = static_cast<double>(bytes) * 8 * GetSampleRate(source.Header) /
                        static_cast<double>(frames * frameSamples) / 1000;
    for (std::size_t i = 1; i + 1 < table.size(); ++i)
        if (table[i] >= kbps)
            return table[i];
    return table[table.size() - 2];
}

// The splice of one seam; `seam` comes back with its Outcome, and Applied with the new frames.
// `drift` is the samples the seams before have played early, which this one adds to.
void Splice(const SeamSourceRec& source, std::int64_t& drift, GaplessSeamInfo& seam)
{
    const FrameHeaderRec& header = source.Header;
    const std::int64_t n = header.VersionIndex == 3 ? 1152 : 576; // samples per frame
    const std::uint32_t rate = GetSampleRate(header);
    const std::uint8_t channels = header.ModeIndex == 3 ? 1 : 2;
    const auto leftCount = std::ssize(source.Left.Offsets);
    // The silence dropped, in samples: whole frames are left out, and the part of a frame
    // over or under the silence (`shift`) is played in the new frames by the warp. The output
    // then ends `drift` samples early, which its padding makes up; the whole frames are those
    // nearest the silence unless that takes the drift beyond half a frame.
    const std::int64_t gap = std::int64_t{source.LeftPadding} + source.RightDelay;
    std::int64_t whole = (gap + n / 2) / n;
    if (std::abs(drift + whole * n - gap) > n / 2)
        whole += drift + whole * n - gap > 0 ? -1 : 1;
    const std::int64_t shift = whole * n - gap;
    const double wanted = std::max(MinRegionSeconds * rate,
                                   2.0 * static_cast<double>(std::abs(shift)) / WantedStretch);
    const auto newFrames = static_cast<std::int64_t>(std::ceil(wanted / static_cast<double>(n)));
    // Frames replaced on either side, about as many left as right.
    std::int64_t leftTaken = std::min(source.LeftBudget, (newFrames + whole + 1) / 2);
    const std::int64_t rightTaken = std::min(source.RightBudget, newFrames + whole - leftTaken);
    leftTaken = std::min(source.LeftBudget, newFrames + whole - rightTaken);
    const std::int64_t count = leftTaken + rightTaken - whole; // the new frames
    const double stretch =
        count > 0 ? 2.0 * static_cast<double>(std::abs(shift)) / static_cast<double>(count * n)
                  : 1.0;
    if (leftTaken < 3 || rightTaken < 3 || count < 4 || stretch > MaxStretch) {
        seam.Outcome = GaplessOutcome::TooShort;
        return;
    }
    const std::int64_t leadFrames = (LeadInSamples + n - 1) / n;
    const std::int64_t keptLeft = leftCount - leftTaken; // the left input's frames kept
    const std::int64_t decodeFrom = WarmUpStart(source.Left, keptLeft - leadFrames);
    const std::int64_t rightDecoded = rightTaken + TailFrames;

    // Samples indexed as the left input's decoded ones: its audio ends at leftEnd; the right
    // input's starts at its delay behind the decoder's.
    std::vector<float> left;
    std::vector<float> right;
    const std::vector<std::uint8_t> leftBytes =
        ReadFrames(*source.LeftFile, source.Left, static_cast<std::size_t>(decodeFrom),
                   static_cast<std::size_t>(leftCount));
    const std::vector<std::uint8_t> rightBytes =
        ReadFrames(*source.RightFile, source.Right, 0, static_cast<std::size_t>(rightDecoded));
    if (leftBytes.empty() || rightBytes.empty() ||
        !Decode(leftBytes, leftCount - decodeFrom, n, channels, left) ||
        !Decode(rightBytes, rightDecoded, n, channels, right)) {
        seam.Outcome = GaplessOutcome::CodecFailed;
        return;
    }
    const std::int64_t leftEnd =
        std::min(leftCount * n, leftCount * n - source.LeftPadding + DecoderDelay);
    const TJoinedSamples joined(std::move(left), decodeFrom * n, leftEnd, std::move(right),
                                std::int64_t{source.RightDelay} + DecoderDelay, channels);
    const std::int64_t start = keptLeft * n; // the first new frame's first sample
    const WarpRec warp{static_cast<double>(start), static_cast<double>(start + count * n),
                       static_cast<double>(shift)};
    // The encoder's input: lame's frame leadFrames + j decodes to output frame j.
    const std::int64_t inputStart = start - leadFrames * n + EncoderLag;
    const std::int64_t inputLength = (leadFrames + count + 2) * n - EncoderLag;
    std::vector<float> input(static_cast<std::size_t>(inputLength * channels));
    for (std::int64_t u = 0; u < inputLength; ++u) {
        const double from = warp.At(static_cast<double>(inputStart + u));
        for (std::uint8_t ch = 0; ch < channels; ++ch)
            input[static_cast<std::size_t>(u * channels + ch)] = joined.Between(from, ch);
    }
    // The new frames before the join belong to the left input's play time.
    const double joinAt = warp.Inverse(static_cast<double>(leftEnd));
    const std::int64_t split = std::clamp<std::int64_t>(
        std::llround((joinAt - static_cast<double>(start)) / static_cast<double>(n)), 1, count - 2);

    // The main data the right input's first kept frame reaches back for.
    MainDataRec rightData;
    if (!SplitMainData(rightBytes, rightData)) {
        seam.Outcome = GaplessOutcome::CodecFailed;
        return;
    }
    const std::int64_t areaStart = rightData.AreaStarts[static_cast<std::size_t>(rightTaken)];
    const std::int64_t back = rightData.Sides[static_cast<std::size_t>(rightTaken)].MainDataBegin;
    if (back > areaStart) {
        seam.Outcome = GaplessOutcome::NoRoom;
        return;
    }
    const std::span<const std::uint8_t> reservoir(rightData.Stream.data() + areaStart - back,
                                                  static_cast<std::size_t>(back));

    const std::uint16_t outRate = OutputBitRate(source, keptLeft, rightTaken, n);
    const std::uint8_t outIndex = BitRateIndexOf(header, outRate);
    const auto& table = BitRateTable[header.VersionIndex][header.LayerIndex];
    std::vector<std::uint8_t> frames;
    std::vector<std::size_t> frameStarts;
    seam.Outcome = GaplessOutcome::NoRoom;
    for (int step = 0; step < BitRateSteps && outIndex - step >= 1; ++step) {
        EncoderSettingsRec settings;
        settings.Format =
            FormatOfHeader(header.VersionIndex, header.LayerIndex, rate, header.ModeIndex);
        settings.Mode = BitRateMode::Constant;
        settings.BitRate = table[static_cast<std::size_t>(outIndex - step)];
        settings.Reservoir = false;
        settings.ErrorProtection = header.HasCRC;
        std::string error;
        const std::unique_ptr<IEncoder> encoder = MakeEncoder(settings, error);
        std::vector<std::uint8_t> encoded;
        if (!encoder || !encoder->Encode(input, encoded) || !encoder->Flush(encoded)) {
            seam.Outcome = GaplessOutcome::CodecFailed;
            return;
        }
        if (Repack(encoded, leadFrames, count, outIndex, split, reservoir, frames, frameStarts)) {
            seam.Outcome = GaplessOutcome::Applied;
            break;
        }
    }
    if (seam.Outcome != GaplessOutcome::Applied)
        return;
    const auto splitAt = static_cast<std::ptrdiff_t>(frameStarts[static_cast<std::size_t>(split)]);
    seam.LeftFrames.assign(frames.begin(), frames.begin() + splitAt);
    seam.RightFrames.assign(frames.begin() + splitAt, frames.end());
    seam.LeftEnd = source.Left.Offsets[static_cast<std::size_t>(keptLeft)];
    seam.RightStart = source.Right.Offsets[static_cast<std::size_t>(rightTaken)];
    seam.LeftFramesReplaced = leftTaken;
    seam.RightFramesReplaced = rightTaken;
    seam.LeftNewFrames = split;
    seam.RightNewFrames = count - split;
    seam.StretchPercent = stretch * 100;
    seam.Shift = shift;
    drift += shift;
}

// The first audio frame of an input's range and the frames behind it.
struct InputFramesRec {
    bool Opened = false;
    TReadFile File;
    FrameChainRec Chain;
    FrameHeaderRec Header;
};

void LoadInput(const TMergeInfo& info, const std::stop_token& stop, InputFramesRec& input)
{
    if (!input.File.Open(info.FileName) ||
        (info.Identity && !(*info.Identity == input.File.Identity())))
        return;
    const std::int64_t start = info.AudioStart + std::max<std::int64_t>(info.HeaderFrameLength, 0);
    input.Chain = WalkChain(input.File, start, MergeRangeEnd(info), stop);
    std::array<std::uint8_t, 4> first{};
    if (input.Chain.Offsets.empty() || input.File.ReadAt(start, first) != 4)
        return;
    DecodeHeader(first, input.Header);
    input.Opened = true;
}

// Frames an input of `frames` may give to one of its seams: half of those that stay clear of
// the kept frames, the encoder's lead-in and the decoding beside them.
std::int64_t Budget(std::int64_t frames, std::int64_t frameSamples)
{
    const std::int64_t reserved =
        2 * MinKeptFrames + (LeadInSamples + frameSamples - 1) / frameSamples + TailFrames;
    return std::max<std::int64_t>(0, (frames - reserved) / 2);
}

} // namespace

std::vector<GaplessSeamInfo> PlanGaplessSeams(const MergePlan& plan, bool rebuildsHeader,
                                              const std::stop_token& stop)
{
    std::vector<GaplessSeamInfo> result;
    std::int64_t drift = 0;
    for (const SeamInfo& seam : ReportSeams(plan.SeamSides, {})) {
        GaplessSeamInfo& gapless = result.emplace_back();
        gapless.Left = seam.Left;
        gapless.Right = seam.Right;
        const SeamSideInfo& a = plan.SeamSides[seam.Left];
        const SeamSideInfo& b = plan.SeamSides[seam.Right];
        const auto converted = [&plan](std::size_t index) {
            return std::any_of(
                plan.Conform.Inputs.begin(), plan.Conform.Inputs.end(),
                [index](const ConversionInfo& conversion) { return conversion.Index == index; });
        };
        if (stop.stop_requested()) {
            gapless.Outcome = GaplessOutcome::Stopped;
            continue;
        }
        // A pause between the two sides leaves nothing to join without a gap.
        if (seam.Right < plan.Pauses.size() && plan.Pauses[seam.Right].Asked) {
            gapless.Outcome = GaplessOutcome::Paused;
            continue;
        }
        if (!rebuildsHeader || !plan.Walk.WalkFrames) {
            gapless.Outcome = GaplessOutcome::HeaderNotRebuilt;
            continue;
        }
        if (converted(seam.Left) || converted(seam.Right)) {
            gapless.Outcome = GaplessOutcome::Converted;
            continue;
        }
        const TMergeInfo& leftInfo = plan.Infos[seam.Left];
        const TMergeInfo& rightInfo = plan.Infos[seam.Right];
        InputFramesRec left;
        InputFramesRec right;
        LoadInput(leftInfo, stop, left);
        LoadInput(rightInfo, stop, right);
        if (!left.Opened || !right.Opened || rightInfo.HeaderFrameLength > 0) {
            gapless.Outcome = GaplessOutcome::FramesNotCounted;
            continue;
        }
        const AudioFormatRec leftFormat =
            FormatOfHeader(left.Header.VersionIndex, left.Header.LayerIndex,
                           GetSampleRate(left.Header), left.Header.ModeIndex);
        const AudioFormatRec rightFormat =
            FormatOfHeader(right.Header.VersionIndex, right.Header.LayerIndex,
                           GetSampleRate(right.Header), right.Header.ModeIndex);
        if (HarmfulDifference(leftFormat, rightFormat)) {
            gapless.Outcome = GaplessOutcome::FormatsDiffer;
            continue;
        }
        if (left.Header.LayerIndex != 1) {
            gapless.Outcome = GaplessOutcome::NotLayerIII;
            continue;
        }
        if (!a.DelayKnown || !b.DelayKnown) {
            gapless.Outcome = GaplessOutcome::DelayUnknown;
            continue;
        }
        const auto counted = [](const SeamSideInfo& side, const InputFramesRec& input) {
            return side.HeaderFrames && std::ssize(input.Chain.Offsets) == *side.HeaderFrames;
        };
        if (!counted(a, left) || !counted(b, right)) {
            gapless.Outcome = GaplessOutcome::FramesNotCounted;
            continue;
        }
        const std::int64_t n = left.Header.VersionIndex == 3 ? 1152 : 576;
        SeamSourceRec source;
        source.LeftFile = &left.File;
        source.RightFile = &right.File;
        source.Left = std::move(left.Chain);
        source.Right = std::move(right.Chain);
        source.Header = left.Header;
        source.LeftBudget = Budget(std::ssize(source.Left.Offsets), n);
        source.RightBudget = Budget(std::ssize(source.Right.Offsets), n);
        source.LeftPadding = a.EncoderPadding;
        source.RightDelay = b.EncoderDelay;
        Splice(source, drift, gapless);
    }
    return result;
}

void ApplyGaplessSeams(const std::vector<GaplessSeamInfo>& seams, MergePlan& plan)
{
    std::optional<std::size_t> last;
    std::int64_t drift = 0;
    for (std::size_t i = 0; i < plan.SeamSides.size(); ++i)
        if (plan.SeamSides[i].HasAudio)
            last = i;
    for (const GaplessSeamInfo& seam : seams) {
        if (seam.Outcome != GaplessOutcome::Applied)
            continue;
        // The left range ends behind its last kept frame: whatever stood behind it goes.
        TMergeInfo& left = plan.Infos[seam.Left];
        left.FileLength = seam.LeftEnd;
        left.HasID3v1 = false;
        left.Lyrics3Size = 0;
        left.APEv2Size = 0;
        left.MusicCRCKnown = false;
        TMergeInfo& right = plan.Infos[seam.Right];
        right.AudioStart = seam.RightStart;
        right.HeaderFrameLength = 0;
        right.MusicCRCKnown = false;
        drift += seam.Shift;
        if (last && seam.Right == *last && plan.Walk.PaddingFrames) {
            const std::int64_t frames = std::int64_t{*plan.Walk.PaddingFrames} -
                                        seam.RightFramesReplaced + seam.RightNewFrames;
            plan.Walk.PaddingFrames = static_cast<std::uint32_t>(std::max<std::int64_t>(frames, 0));
        }
    }
    // The audio ends `drift` samples early: the padding shows as much more of the last frame.
    plan.Walk.EncoderPadding = static_cast<std::uint16_t>(
        std::clamp<std::int64_t>(std::int64_t{plan.Walk.EncoderPadding} - drift, 0, 4095));
}

void MarkGaplessSeams(const std::vector<GaplessSeamInfo>& gapless, std::vector<SeamInfo>& seams)
{
    for (SeamInfo& seam : seams)
        for (const GaplessSeamInfo& made : gapless)
            if (made.Left == seam.Left && made.Right == seam.Right) {
                seam.Gapless = made.Outcome;
                if (made.Outcome == GaplessOutcome::Applied)
                    seam.GapMs = 0.0;
            }
}

} // namespace varnholt
