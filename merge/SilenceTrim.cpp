#include "merge/SilenceTrim.h"

#include "codec/Decoder.h"

#include "formats/FrameWalker.h"
#include "formats/Layer3SideInfo.h"
#include "formats/MPEGFrame.h"
#include "formats/SilentFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace varnholt {

namespace {

// Frames decoded at once, and the frames decoded in front of a batch at the end and not looked
// at (the decoder starts there without the overlap and reservoir of the frames before).
constexpr std::int64_t BatchFrames = 64;
constexpr std::int64_t WarmUpFrames = 4;
// How far in front of the first frame that sounds the frames kept for its reservoir may reach.
constexpr std::int64_t MostReservoirFrames = 16;
constexpr std::int64_t ReadPiece = std::int64_t{1} << 20;

// The frames of a range, one behind the other from its start.
struct FrameIndexRec {
    std::vector<std::int64_t> Offsets; // of each frame, and behind the last one
    std::array<std::uint8_t, 4> First{};
    bool ReachesEnd = false; // the last frame ends where the range does
};

// Reads and returns `count` bytes at `offset`; empty when the read fails or comes up short.
std::vector<std::uint8_t> ReadBytes(const TReadFile& file, std::int64_t offset, std::int64_t count)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    if (file.ReadAt(offset, bytes) != count)
        bytes.clear();
    return bytes;
}

// The frames of [start, end) as long as each frame header of the first one's stream stands one
// frame length behind the last and its frame ends within the range.
FrameIndexRec IndexFrames(const TReadFile& file, std::int64_t start, std::int64_t end,
                          const std::stop_token& stop)
{
    FrameIndexRec index;
    std::int64_t pos = start;
    bool haveFirst = false;
    while (pos < end && !stop.stop_requested()) {
        const std::vector<std::uint8_t> piece =
            ReadBytes(file, pos, std::min(ReadPiece, end - pos));
        if (piece.empty())
            break;
        std::size_t at = 0;
        bool lost = false;
        while (at + 4 <= piece.size()) {
            const std::span<const std::uint8_t, 4> header = HeaderAt(piece, at);
            if (!IsFrameHeader(header) || (haveFirst && !SameStream(index.First, header))) {
                lost = true;
                break;
            }
            if (!haveFirst) {
                std::copy(header.begin(), header.end(), index.First.begin());
                haveFirst = true;
            }
            FrameHeaderRec frame;
            DecodeHeader(header, frame);
            const std::uint16_t length = GetFrameLength(frame);
            if (length == 0 || pos + static_cast<std::int64_t>(at) + length > end) {
                lost = true;
                break;
            }
            index.Offsets.push_back(pos + static_cast<std::int64_t>(at));
            at += length;
        }
        pos += static_cast<std::int64_t>(at);
        if (lost || at == 0)
            break;
    }
    index.ReachesEnd = pos == end;
    index.Offsets.push_back(pos);
    return index;
}

// Where each frame's samples first and last reach the level, by its sample within the frame;
// -1 when none does.
struct FrameLevelRec {
    std::int64_t First = -1;
    std::int64_t Last = -1;
};

// Decodes frames [from, to) of `index` with `decoder` and returns the levels of frames
// [lookFrom, to): the samples are those of the last frames fed, counted back from the end.
// Empty when a read or the decoder fails.
std::vector<FrameLevelRec> DecodeLevels(const TReadFile& file, const FrameIndexRec& index,
                                        TDecoder& decoder, std::int64_t from, std::int64_t lookFrom,
                                        std::int64_t to, std::int64_t samplesPerFrame, float level)
{
    const auto offset = [&index](std::int64_t frame) {
        return index.Offsets[static_cast<std::size_t>(frame)];
    };
    const std::vector<std::uint8_t> bytes =
        ReadBytes(file, offset(from), offset(to) - offset(from));
    std::vector<PcmBlockRec> blocks;
    if (bytes.empty() || !decoder.Feed(bytes, blocks))
        return {};
    std::vector<float> peaks; // per sample, the largest value of its channels
    for (const PcmBlockRec& block : blocks) {
        const std::size_t channels = std::max<std::size_t>(block.Format.Channels, 1);
        for (std::size_t i = 0; i + channels <= block.Samples.size(); i += channels) {
            float peak = 0;
            for (std::size_t c = 0; c < channels; ++c)
                peak = std::max(peak, std::fabs(block.Samples[i + c]));
            peaks.push_back(peak);
        }
    }
    std::vector<FrameLevelRec> levels(static_cast<std::size_t>(to - lookFrom));
    const auto total = static_cast<std::int64_t>(peaks.size());
    for (std::int64_t s = 0; s < total; ++s) {
        if (peaks[static_cast<std::size_t>(s)] < level)
            continue;
        const std::int64_t back = total - 1 - s; // samples behind this one
        const std::int64_t frame = to - 1 - back / samplesPerFrame;
        if (frame < lookFrom)
            continue;
        const std::int64_t within = samplesPerFrame - 1 - back % samplesPerFrame;
        FrameLevelRec& rec = levels[static_cast<std::size_t>(frame - lookFrom)];
        if (rec.First < 0)
            rec.First = within;
        rec.Last = within;
    }
    return levels;
}

// Main-data bytes of frame `frame` (behind its header, CRC and side information), and the bytes
// in front of it where its main data begins; 0 for both outside Layer III.
struct MainDataRec {
    std::int64_t Bytes = 0;
    std::int64_t Begin = 0;
};
MainDataRec MainDataOf(const TReadFile& file, const FrameIndexRec& index, std::int64_t frame)
{
    const auto at = static_cast<std::size_t>(frame);
    const std::vector<std::uint8_t> bytes =
        ReadBytes(file, index.Offsets[at], index.Offsets[at + 1] - index.Offsets[at]);
    const std::optional<SideInfoRec> side = ReadSideInfo(bytes);
    if (!side)
        return {};
    const std::size_t head = 4 + (BitField(bytes[1], 0, 0) == 0 ? 2 : 0);
    return {std::ssize(bytes) -
                static_cast<std::int64_t>(head + SideInfoLength(HeaderAt(bytes, 0))),
            side->MainDataBegin};
}

// The first frame to keep for `sounding` (the first frame whose audio reaches the level): that
// one, or one in front of it as long as the main data of `sounding` or of the frame behind it
// would reach in front of the kept frames.
std::int64_t FirstKept(const TReadFile& file, const FrameIndexRec& index, std::int64_t sounding,
                       std::int64_t frames)
{
    std::int64_t keep = sounding;
    const std::int64_t last = std::min(sounding + 2, frames);
    const auto reachesOut = [&](std::int64_t first) {
        std::int64_t reservoir = 0;
        for (std::int64_t frame = first; frame < last; ++frame) {
            const MainDataRec data = MainDataOf(file, index, frame);
            if (frame >= sounding && data.Begin > reservoir)
                return true;
            reservoir += data.Bytes;
        }
        return false;
    };
    while (keep > 0 && sounding - keep < MostReservoirFrames && reachesOut(keep))
        --keep;
    return keep;
}

} // namespace

double SilenceTrimInfo::StartMs() const
{
    return static_cast<double>(StartTicks) * 1000.0 / static_cast<double>(TicksPerSecond);
}

double SilenceTrimInfo::EndMs() const
{
    return static_cast<double>(EndTicks) * 1000.0 / static_cast<double>(TicksPerSecond);
}

SilenceTrimInfo FindSilence(const TReadFile& file, std::int64_t start, std::int64_t end,
                            double thresholdDb, const std::stop_token& stop)
{
    const FrameIndexRec index = IndexFrames(file, start, end, stop);
    const auto frames = static_cast<std::int64_t>(index.Offsets.size()) - 1;
    const std::int64_t samples = SamplesPerFrame(index.First);
    FrameHeaderRec first;
    DecodeHeader(index.First, first);
    const std::uint32_t rate = GetSampleRate(first);
    if (frames < 2 || samples == 0 || rate == 0 || stop.stop_requested())
        return {};
    const auto level = static_cast<float>(std::pow(10.0, thresholdDb / 20.0));

    // From the start, one batch after the other, up to the first sample that reaches the level.
    std::int64_t firstSound = -1; // sample of the stream
    TDecoder decoder;
    for (std::int64_t from = 0; from < frames && firstSound < 0; from += BatchFrames) {
        if (stop.stop_requested() || !decoder.Valid())
            return {};
        const std::int64_t to = std::min(frames, from + BatchFrames);
        const std::vector<FrameLevelRec> levels =
            DecodeLevels(file, index, decoder, from, from, to, samples, level);
        if (levels.empty())
            return {};
        for (std::size_t i = 0; i < levels.size() && firstSound < 0; ++i)
            if (levels[i].First >= 0)
                firstSound = (from + static_cast<std::int64_t>(i)) * samples + levels[i].First;
    }
    if (firstSound < 0)
        return {}; // silent throughout: left as it is
    const std::int64_t sounding = std::max<std::int64_t>(firstSound - DecoderDelay, 0) / samples;
    const std::int64_t keep = FirstKept(file, index, sounding, frames);
    const auto ms = [rate](std::int64_t count) {
        return static_cast<double>(count) * 1000.0 / static_cast<double>(rate);
    };
    const double quietStartMs = ms(firstSound - keep * samples - DecoderDelay);
    std::optional<double> quietEndMs;

    // From the end, one batch after the other (each decoded afresh from a few frames in front),
    // back to the last frame whose samples reach the level.
    std::int64_t lastSounding = frames - 1;
    if (index.ReachesEnd) {
        lastSounding = -1;
        for (std::int64_t to = frames; to > keep && lastSounding < 0; to -= BatchFrames) {
            if (stop.stop_requested())
                return {};
            const std::int64_t look = std::max(keep, to - BatchFrames);
            TDecoder tail;
            const std::vector<FrameLevelRec> levels =
                DecodeLevels(file, index, tail, std::max<std::int64_t>(look - WarmUpFrames, 0),
                             look, to, samples, level);
            if (levels.empty())
                return {};
            for (std::size_t i = levels.size(); i-- > 0 && lastSounding < 0;)
                if (levels[i].Last >= 0) {
                    lastSounding = look + static_cast<std::int64_t>(i);
                    quietEndMs = ms(samples - 1 - levels[i].Last + DecoderDelay);
                }
        }
        if (lastSounding < keep) {
            lastSounding = frames - 1; // not found again: the end stays
            quietEndMs.reset();
        }
    }

    SilenceTrimInfo trim;
    trim.QuietStartMs = quietStartMs;
    trim.QuietEndMs = quietEndMs;
    const std::int64_t frameTicks = samples * (TicksPerSecond / rate);
    trim.StartFrames = keep;
    trim.EndFrames = frames - 1 - lastSounding;
    trim.StartTicks = trim.StartFrames * frameTicks;
    trim.EndTicks = trim.EndFrames * frameTicks;
    if (trim.StartFrames > 0)
        trim.Start = index.Offsets[static_cast<std::size_t>(keep)];
    if (trim.EndFrames > 0)
        trim.End = index.Offsets[static_cast<std::size_t>(lastSounding + 1)];
    return trim;
}

} // namespace varnholt
