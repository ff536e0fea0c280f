/*
 * Measures the loudness of a plan's inputs, chooses a gain for each and writes the outcome back
 * into the plan. The tags' room is reserved first, then the inputs are measured against the
 * unchanged plan, and the result is applied last. Results are held by the input's index in the
 * plan, which conversions also use to name their input.
 */
#include "merge/MergeLoudness.h"

namespace varnholt {

std::vector<LoudnessRangeInfo> LoudnessRanges(const MergePlan& plan)
{
    std::vector<LoudnessRangeInfo> ranges;
    ranges.reserve(plan.Infos.size());
    for (const TMergeInfo& info : plan.Infos) {
        LoudnessRangeInfo range;
        range.FileName = info.FileName;
        range.Start = info.AudioStart;
        range.End = MergeRangeEnd(info);
        range.Identity = info.Identity;
        ranges.push_back(std::move(range));
    }
    // A converted input is decoded from its range as analysed, while its AudioStart may have been
    // moved past a header frame since. Each Index must be a valid index into Infos, as it is not
    // checked here.
    for (const ConversionInfo& conversion : plan.Conform.Inputs) {
        ranges[conversion.Index].Start = conversion.Start;
        ranges[conversion.Index].End = conversion.End;
    }
    return ranges;
}

MergeLoudnessRec MeasureMergeInputs(const MergeRequestRec& request, const MergePlan& plan,
                                    const std::stop_token& stop,
                                    const std::function<void(std::int64_t)>& progress)
{
    MergeLoudnessRec result;
    std::vector<LoudnessRangeInfo> ranges = LoudnessRanges(plan);
    // An input without audio is not opened: it stays unmeasured.
    std::vector<std::size_t> measured;
    // Holds only the ranges with audio; measured maps them back. With three inputs and the second
    // empty, measured is {0, 2}, so wanted[1] is input 2.
    std::vector<LoudnessRangeInfo> wanted;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].End > ranges[i].Start) {
            measured.push_back(i);
            wanted.push_back(std::move(ranges[i]));
        }
    InputsLoudnessRec inputs = MeasureInputs(wanted, stop, progress);
    result.Status = inputs.Status;
    result.FileName = inputs.FileName;
    result.Reason = inputs.Reason;
    // Sized before the status check, so Inputs has an entry per input even after a stop or
    // failure, while Gains stays empty.
    result.Inputs.resize(plan.Infos.size());
    if (result.Status != LoudnessStatus::Done)
        return result;
    for (std::size_t k = 0; k < measured.size(); ++k)
        result.Inputs[measured[k]] = inputs.Inputs[k];
    std::vector<bool> converted(plan.Infos.size(), false);
    for (const ConversionInfo& conversion : plan.Conform.Inputs)
        converted[conversion.Index] = true;
    // Without a common level each input gets a default gain entry, so Gains still matches the
    // inputs in number.
    result.Level = CommonLevel(result.Inputs, request.Loudness, request.TargetLUFS);
    result.Gains = result.Level ? ChooseGains(result.Inputs, *result.Level, converted)
                                : std::vector<InputGainInfo>(plan.Infos.size());
    result.Output = OutputLoudness(result.Inputs, result.Gains);
    return result;
}

void ReserveLoudnessTags(const MergeRequestRec& request, MergePlan& plan)
{
    if (request.Loudness != LoudnessMode::Off && request.AddID3v2)
        SetReplayGainTags(plan.ID3v2Tag, std::nullopt, true);
}

void ApplyLoudness(const MergeLoudnessRec& loudness, MergePlan& plan)
{
    // A tag without user texts is left alone, so the reservation has to come before this.
    if (!plan.ID3v2Tag.UserTexts().empty())
        SetReplayGainTags(plan.ID3v2Tag, loudness.Output);
    if (loudness.Output) {
        plan.Walk.HasReplayGain = true;
        plan.Walk.ReplayPeak = loudness.Output->TruePeak;
        plan.Walk.RadioGainDB = loudness.Output->TrackGainDB();
    }
    // The bounds check matters when Gains is empty: the conversions then keep the gain they had.
    for (ConversionInfo& conversion : plan.Conform.Inputs)
        if (conversion.Index < loudness.Gains.size())
            conversion.GainDB = loudness.Gains[conversion.Index].GainDB;
    for (std::size_t i = 0; i < plan.Infos.size() && i < loudness.Gains.size(); ++i)
        if (loudness.Gains[i].Steps != 0)
            plan.Infos[i].MusicCRCKnown = false;
}

} // namespace varnholt
