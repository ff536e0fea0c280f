/*
 * Describes what happens where the inputs of a merge meet, and predicts frame mends before
 * anything is written. Probing each planned range gives one mend count per input, in input order.
 * Building the seams takes those counts and pairs each input that has audio with the previous one
 * that has. The totals are then summed from the finished seams, so an unknown gap stays visible as
 * a count and does not pass for zero silence.
 */
#include "merge/SeamReport.h"

#include "formats/FileAccess.h"
#include "formats/Layer3SideInfo.h"
#include "merge/MergePlan.h"

#include <algorithm>
#include <array>
#include <span>

namespace varnholt {

namespace {

// Enough frames of any stream for the frames before them to hold as much main data as a frame
// can reach back over (511 bytes), which ends the mend.
constexpr std::size_t MendProbeBytes = std::size_t{16} * 1024;

double SamplesMs(std::uint16_t samples, std::uint32_t rate)
{
    return static_cast<double>(samples) * 1000.0 / static_cast<double>(rate);
}

} // namespace

std::vector<SeamInfo> ReportSeams(const std::vector<SeamSideInfo>& sides,
                                  const std::vector<std::int64_t>& mended)
{
    std::vector<SeamInfo> seams;
    std::optional<std::size_t> left;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // An input without audio leaves `left` alone, so its neighbours meet directly: audio,
        // none, audio gives one seam with Left 0 and Right 2.
        if (!sides[i].HasAudio)
            continue;
        if (left) {
            SeamInfo seam;
            seam.Left = *left;
            seam.Right = i;
            const SeamSideInfo& a = sides[*left];
            const SeamSideInfo& b = sides[i];
            // A zero rate would divide by zero in SamplesMs, so the gap then stays unset. With
            // padding 1105 and delay 576, both at 44100 Hz, it is 25.06 + 13.06 = 38.12 ms.
            if (a.DelayKnown && b.DelayKnown && a.SampleRate != 0 && b.SampleRate != 0)
                seam.GapMs = SamplesMs(a.EncoderPadding, a.SampleRate) +
                             SamplesMs(b.EncoderDelay, b.SampleRate);
            seam.ReservoirMended = i < mended.size() ? mended[i] : 0;
            seams.push_back(seam);
        }
        left = i;
    }
    return seams;
}

std::string GaplessOutcomeText(GaplessOutcome outcome)
{
    switch (outcome) {
    case GaplessOutcome::NotAsked:
    case GaplessOutcome::Applied:
        return {};
    case GaplessOutcome::HeaderNotRebuilt:
        return "the header frame is not rebuilt";
    case GaplessOutcome::DelayUnknown:
        return "no LAME tag on both sides";
    case GaplessOutcome::Converted:
        return "an input is converted";
    case GaplessOutcome::FormatsDiffer:
        return "the two sides differ in format";
    case GaplessOutcome::NotLayerIII:
        return "not Layer III";
    case GaplessOutcome::FramesNotCounted:
        return "the frames are not those the LAME tag counts";
    case GaplessOutcome::TooShort:
        return "an input is too short";
    case GaplessOutcome::NoRoom:
        return "no room for the next frame's main data";
    case GaplessOutcome::CodecFailed:
        return "decoding or encoding failed";
    case GaplessOutcome::Paused:
        return "a pause goes there";
    case GaplessOutcome::Stopped:
        return "stopped";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

SeamTotalsInfo SeamTotals(const std::vector<SeamInfo>& seams)
{
    SeamTotalsInfo totals;
    for (const SeamInfo& seam : seams) {
        if (seam.GapMs)
            totals.KnownMs += *seam.GapMs;
        else
            ++totals.Unknown;
        totals.Mended += seam.ReservoirMended;
    }
    return totals;
}

std::vector<std::int64_t> PlannedMends(const MergePlan& plan)
{
    // Starts with a zero for each input, so an input skipped below keeps its index and counts as
    // unmended.
    std::vector<std::int64_t> mended(plan.Infos.size(), 0);
    if (!plan.Walk.WalkFrames)
        return mended;
    std::array<std::uint8_t, MendProbeBytes> buffer{};
    TReservoirMender mender;
    for (std::size_t i = 0; i < plan.Infos.size(); ++i) {
        const bool converted =
            std::any_of(plan.Conform.Inputs.begin(), plan.Conform.Inputs.end(),
                        [i](const ConversionInfo& conversion) { return conversion.Index == i; });
        const TMergeInfo& info = plan.Infos[i];
        // The worker passes the header frame before it feeds the mender.
        const std::int64_t start =
            info.AudioStart + std::max<std::int64_t>(info.HeaderFrameLength, 0);
        const std::int64_t end = MergeRangeEnd(info);
        TReadFile file;
        if (converted || end <= start || !file.Open(info.FileName))
            continue;
        // A range shorter than the buffer is read only up to its own end, so bytes behind the
        // range never reach the mender.
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(end - start, static_cast<std::int64_t>(buffer.size())));
        const std::int64_t got = file.ReadAt(start, std::span(buffer.data(), wanted));
        if (got <= 0)
            continue;
        // One mender serves all inputs, so each probe has to be announced as a new input before
        // its bytes are fed. Only the `got` bytes are passed on, as the rest of the buffer may
        // still hold the previous input's.
        mender.StartInput();
        mender.Feed(std::span(buffer.data(), static_cast<std::size_t>(got)));
        mended[i] = mender.Mended();
    }
    return mended;
}

} // namespace varnholt
