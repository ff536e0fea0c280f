#include "merge/Pauses.h"

#include "formats/FrameWalker.h"
#include "formats/MPEGFrame.h"
#include "formats/SilentFrame.h"

#include <cmath>
#include <optional>

namespace varnholt {

namespace {

// The side whose header the frames of the pause between `left` and `right` copy.
const PauseSideInfo* FormatSource(const std::vector<PauseSideInfo>& sides, std::size_t left,
                                  std::size_t right)
{
    for (const std::size_t i : {left, right})
        if (sides[i].HasHeader && !sides[i].Converted)
            return &sides[i];
    for (const PauseSideInfo& side : sides)
        if (side.HasAudio && side.HasHeader && !side.Converted)
            return &side;
    return nullptr;
}

// Input `index`'s encoder delay (`start`) or padding in milliseconds, as its LAME extension
// gives them; unknown without.
std::optional<double> SideMs(const std::vector<SeamSideInfo>& seams, std::size_t index, bool start)
{
    if (index >= seams.size() || !seams[index].DelayKnown || seams[index].SampleRate == 0)
        return std::nullopt;
    const SeamSideInfo& side = seams[index];
    return (start ? side.EncoderDelay : side.EncoderPadding) * 1000.0 / side.SampleRate;
}

} // namespace

double PauseInfo::Ms() const
{
    return static_cast<double>(Ticks) * 1000.0 / static_cast<double>(TicksPerSecond) + SeamMs;
}

std::vector<PauseInfo> PlanPauses(double seconds, const std::vector<PauseSideInfo>& sides,
                                  const std::vector<SeamSideInfo>& seams, bool variable)
{
    std::vector<PauseInfo> pauses(sides.size());
    if (!(seconds > 0))
        return pauses;
    const std::vector<SeamInfo> reported = ReportSeams(seams, {});
    std::optional<std::size_t> left;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        if (!sides[i].HasAudio)
            continue;
        if (!left) {
            left = i;
            continue;
        }
        const PauseSideInfo* source = FormatSource(sides, *left, i);
        const std::size_t before = *left;
        left = i;
        if (source == nullptr)
            continue;
        PauseInfo& pause = pauses[i];
        pause.Asked = true;
        pause.Header = source->Header;
        if (variable)
            pause.Header = WithBitRateIndex(pause.Header, LowestBitRateIndex(pause.Header));
        FrameHeaderRec header;
        DecodeHeader(pause.Header, header);
        const std::uint32_t rate = GetSampleRate(header);
        const std::uint32_t samples = SamplesPerFrame(pause.Header);
        if (rate == 0 || samples == 0 || GetFrameLength(header) == 0)
            continue;
        for (const SeamInfo& seam : reported)
            if (seam.Right == i && seam.GapMs)
                pause.SeamMs = *seam.GapMs;
        // The silence measured at trimmed ends stands for that side's delay or padding.
        const std::optional<double> after =
            sides[before].QuietEndMs ? sides[before].QuietEndMs : SideMs(seams, before, false);
        const std::optional<double> ahead =
            sides[i].QuietStartMs ? sides[i].QuietStartMs : SideMs(seams, i, true);
        if ((sides[before].QuietEndMs || sides[i].QuietStartMs) && after && ahead)
            pause.SeamMs = *after + *ahead;
        const double wanted = seconds * 1000.0 - pause.SeamMs;
        const double frameMs = samples * 1000.0 / rate;
        // Whole frames up to the asked silence or just past it: the edges of the audio around a
        // pause blur into it by a few milliseconds as they are decoded.
        pause.Frames =
            wanted > 0 ? static_cast<std::int64_t>(std::ceil(wanted / frameMs - 1e-9)) : 0;
        pause.Ticks = pause.Frames * samples * (TicksPerSecond / rate);
    }
    return pauses;
}

} // namespace varnholt
