#include "merge/MergePlan.h"

#include "formats/FrameWalker.h"
#include "formats/MPEGaudio.h"
#include "formats/VBRFrame.h"
#include "merge/InputCheck.h"
#include "merge/OutputNames.h"
#include "merge/OutputTags.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace varnholt {

namespace {

// Two of the longest frames and the header behind them: a header frame and the first audio
// frame's header.
constexpr std::size_t StartBlockSize = 2 * 2881 + 4;

// The start of one input's range as the plan sees it.
struct RangeStartInfo {
    HeaderFrameInfo HeaderFrame;
    bool HasAudioHeader = false;
    std::array<std::uint8_t, 4> AudioHeader{}; // the first frame behind a header frame
    std::uint16_t AudioBitRate = 0;            // kbit/s of that frame
};

// Reads the first bytes of the range [start, end) of the file; a read that fails finds nothing.
RangeStartInfo ReadRangeStart(const TReadFile& file, std::int64_t start, std::int64_t end)
{
    RangeStartInfo info;
    if (end <= start)
        return info;
    std::array<std::uint8_t, StartBlockSize> buffer{};
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(end - start, static_cast<std::int64_t>(buffer.size())));
    const std::int64_t got = file.ReadAt(start, std::span(buffer.data(), wanted));
    if (got < 0)
        return info;
    const Bytes block(buffer.data(), static_cast<std::size_t>(got));
    info.HeaderFrame = ReadHeaderFrame(block);
    const std::size_t audioAt =
        info.HeaderFrame.Kind != HeaderFrameKind::None ? info.HeaderFrame.Length : 0;
    if (IsFrameHeaderAt(block, audioAt)) {
        std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(audioAt), 4,
                    info.AudioHeader.begin());
        FrameHeaderRec header;
        DecodeHeader(info.AudioHeader, header);
        info.HasAudioHeader = true;
        info.AudioBitRate = GetBitRate(header);
    } else if (IsFrameHeaderAt(block, 0)) {
        // Only a header frame: the new frame still takes its format from it.
        std::copy_n(block.begin(), 4, info.AudioHeader.begin());
        info.HasAudioHeader = true;
    }
    return info;
}

// Marks header frames and plans the output's header frame (see PlanMerge), from the starts of the
// inputs' ranges.
void PlanFrameWalk(MergePlan& plan, const std::vector<RangeStartInfo>& starts, bool fixVBRHeader)
{
    FrameWalkInfo& walk = plan.Walk;
    walk.WalkFrames = true;

    // The first input whose range holds anything leads: its header frame opens the output.
    std::size_t lead = 0;
    while (lead < plan.Infos.size() &&
           MergeRangeEnd(plan.Infos[lead]) <= plan.Infos[lead].AudioStart)
        ++lead;
    if (lead == plan.Infos.size())
        return;

    bool predictedMixed = false;
    std::uint16_t firstBitRate = 0;
    std::size_t last = lead;
    for (std::size_t i = lead; i < plan.Infos.size(); ++i) {
        TMergeInfo& info = plan.Infos[i];
        const RangeStartInfo& start = starts[i];
        const HeaderFrameInfo& frame = start.HeaderFrame;
        const std::int64_t rangeLength = MergeRangeEnd(info) - info.AudioStart;
        if (rangeLength <= 0)
            continue;
        last = i;
        // The LAME extension's CRC counts when it was made for exactly this range.
        if (frame.HasLameTag && static_cast<std::int64_t>(frame.MusicLength) == rangeLength) {
            info.MusicCRCKnown = true;
            info.MusicCRC = frame.MusicCRC;
        }
        if (frame.Kind == HeaderFrameKind::Xing || frame.Kind == HeaderFrameKind::VBRI)
            predictedMixed = true;
        if (start.HasAudioHeader && start.AudioBitRate != 0) {
            if (firstBitRate == 0)
                firstBitRate = start.AudioBitRate;
            else if (start.AudioBitRate != firstBitRate)
                predictedMixed = true;
        }
        if (i != lead && fixVBRHeader && frame.Kind != HeaderFrameKind::None)
            info.AudioStart += static_cast<std::int64_t>(frame.Length);
    }

    TMergeInfo& first = plan.Infos[lead];
    const HeaderFrameInfo& firstFrame = starts[lead].HeaderFrame;
    if (!fixVBRHeader) {
        // The frame stays where it is, as players take it: not as audio.
        if (firstFrame.Kind != HeaderFrameKind::None)
            first.HeaderFrameLength = static_cast<std::int64_t>(firstFrame.Length);
        return;
    }
    if (starts[last].HeaderFrame.HasLameTag) {
        walk.EncoderPadding = starts[last].HeaderFrame.EncoderPadding;
        walk.PaddingFrames = starts[last].HeaderFrame.Frames;
    }
    if (firstFrame.Rewritable) {
        walk.HeaderMode = HeaderFrameMode::KeepFirst;
        first.HeaderFrameLength = static_cast<std::int64_t>(firstFrame.Length);
        walk.MusicCRC = firstFrame.HasLameTag;
        return;
    }
    if (!starts[lead].HasAudioHeader)
        return;
    walk.AudioHeader = starts[lead].AudioHeader;
    if (firstFrame.Kind != HeaderFrameKind::None) {
        // A VBRI frame, or a Xing frame too short for the whole layout: a new frame replaces it.
        first.AudioStart += static_cast<std::int64_t>(firstFrame.Length);
        predictedMixed = true;
    }
    if (predictedMixed) {
        walk.ReservedBytes = static_cast<std::int64_t>(NewHeaderFrameLength(walk.AudioHeader));
        walk.HeaderMode = walk.ReservedBytes > 0 ? HeaderFrameMode::Reserve : HeaderFrameMode::None;
    } else {
        walk.HeaderMode = HeaderFrameMode::IfMixed;
    }
}

// The inputs as analysed, before the frame walk's plan moves any range start: what a plan is
// made from.
struct AnalysedInputsRec {
    std::vector<TMergeInfo> Infos;
    std::vector<RangeStartInfo> Starts; // with frames walked
    std::vector<TrackRec> Tracks;       // with a CUE sheet that has titles
    std::vector<InputAudioInfo> Audio;  // with Conform
    std::vector<SilenceTrimInfo> Trims; // with TrimSilence
};

// Leaves the silence at the ends of the range of `info` out (FindSilence): a header frame at its
// start goes with the frames in front of the audio. `start` becomes that of what is left.
SilenceTrimInfo TrimInput(const TReadFile& file, TMergeInfo& info, RangeStartInfo& start,
                          double thresholdDb, const std::stop_token& stop)
{
    const std::int64_t audio =
        info.AudioStart + (start.HeaderFrame.Kind != HeaderFrameKind::None
                               ? static_cast<std::int64_t>(start.HeaderFrame.Length)
                               : 0);
    SilenceTrimInfo trim = FindSilence(file, audio, MergeRangeEnd(info), thresholdDb, stop);
    trim.FileName = info.FileName;
    if (trim.Start >= 0)
        info.AudioStart = trim.Start;
    if (trim.End >= 0)
        info.CutEnd = trim.End;
    if (trim.Start >= 0 || trim.End >= 0)
        start = ReadRangeStart(file, info.AudioStart, MergeRangeEnd(info));
    return trim;
}

// The audio of the input just analysed by `analyser` (cleared when the input could not be read).
InputAudioInfo AudioOf(const TMPEGaudio& analyser)
{
    InputAudioInfo audio;
    const FrameHeaderRec& header = analyser.FrameHeader();
    audio.Valid = analyser.Valid() && header.Found;
    if (!audio.Valid)
        return audio;
    audio.Format = FormatOfHeader(header.VersionIndex, header.LayerIndex, analyser.SampleRate(),
                                  header.ModeIndex);
    audio.Seconds = analyser.Duration();
    audio.BitRate = analyser.BitRate();
    audio.VariableBitRate = analyser.FramesFrom() == FrameCountSource::VBRHeader ||
                            analyser.FramesFrom() == FrameCountSource::Walk;
    return audio;
}

// The record of one input from one open of it (the analysis, the Lyrics3 block and the range's
// start all read the same file), with the file's identity. An input that cannot be analysed
// leaves the analyser cleared: FileLength 0, AudioStart 0, no ID3v1 tag, so its range is empty.
TMergeInfo AnalyseInput(const TReadFile& file, const std::string& name, TMPEGaudio& analyser,
                        RangeStartInfo* start)
{
    analyser.LoadFromFile(file);
    TMergeInfo info = MergeInfoOf(name, analyser);
    info.Identity = file.Identity();
    if (start != nullptr)
        *start = ReadRangeStart(file, info.AudioStart, MergeRangeEnd(info));
    return info;
}

// The plan of the analysed inputs.
MergePlan PlanFromAnalyses(const AnalysedInputsRec& analysed, bool walkFrames, bool fixVBRHeader)
{
    MergePlan plan;
    plan.Infos = analysed.Infos;
    for (const TMergeInfo& info : plan.Infos) {
        // Whole KiB per input, the Lyrics3 block not subtracted.
        const std::int64_t range = info.FileLength - info.AudioStart -
                                   (info.HasID3v1 ? static_cast<std::int64_t>(ID3v1TagSize) : 0);
        TMergeInfo uncut = info;
        uncut.CutEnd = -1; // silence trimmed behind the audio is not copied
        plan.TotalKiB += (range - (MergeRangeEnd(uncut) - MergeRangeEnd(info))) / 1024;
    }
    if (walkFrames) {
        PlanFrameWalk(plan, analysed.Starts, fixVBRHeader);
        plan.Walk.DropTails = fixVBRHeader;
    }
    return plan;
}

// The CUE sheet's track of the input just analysed by `analyser` (cleared when the input could
// not be read): its title and performer by `mode`, its play time.
TrackRec CueTrackOf(const std::string& name, const TMPEGaudio& analyser, CueTitleMode mode)
{
    TrackRec track;
    track.Title = TitleFromFileName(name);
    track.Duration = analyser.Duration();
    // A tag counts as present when it exists, even with an empty title or artist.
    if (mode == CueTitleMode::ID3v2 && analyser.ID3v2().Exists()) {
        track.Title = analyser.ID3v2().Title();
        track.Performer = analyser.ID3v2().Artist();
    } else if ((mode == CueTitleMode::ID3v1 || mode == CueTitleMode::ID3v2) &&
               analyser.ID3v1().Exists()) {
        track.Title = analyser.ID3v1().Title();
        track.Performer = analyser.ID3v1().Artist();
    }
    return track;
}

// Analyses every input of the request once (or takes the ranges it brings and reads only their
// starts); false when a stop request came first.
bool AnalyseInputs(const MergeRequestRec& request, const std::stop_token& stop,
                   AnalysedInputsRec& analysed)
{
    const std::vector<std::string>& names = request.InputNames;
    const bool known = !request.KnownRanges.empty();
    analysed.Infos.reserve(names.size());
    analysed.Starts.resize(names.size()); // for the seams also without frames walked
    TMPEGaudio analyser;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (stop.stop_requested())
            return false;
        TReadFile file;
        TMergeInfo info;
        const bool opened = file.Open(names[i]);
        if (known) {
            info = i < request.KnownRanges.size() ? request.KnownRanges[i] : TMergeInfo{};
            info.FileName = names[i];
            if (opened)
                analysed.Starts[i] = ReadRangeStart(file, info.AudioStart, MergeRangeEnd(info));
        } else if (opened) {
            info = AnalyseInput(file, names[i], analyser, &analysed.Starts[i]);
        } else {
            analyser.Clear();
            info.FileName = names[i];
            info.Identity = FileIdentityRec{}; // whatever opens at the copy is a change
        }
        if (request.TrimSilence) {
            analysed.Trims.emplace_back().FileName = names[i];
            if (opened)
                analysed.Trims.back() =
                    TrimInput(file, info, analysed.Starts[i], request.TrimThresholdDb, stop);
        }
        if (request.Conform)
            analysed.Audio.push_back(known ? InputAudioInfo{} : AudioOf(analyser));
        if (request.CueHasTracks()) {
            if (known)
                analyser.Clear();
            analysed.Tracks.push_back(CueTrackOf(names[i], analyser, request.CueMode));
        }
        analysed.Infos.push_back(std::move(info));
    }
    return true;
}

// What each input of `plan` brings to the seams, from the starts of its ranges as analysed.
std::vector<SeamSideInfo> SeamSidesOf(const MergePlan& plan,
                                      const std::vector<RangeStartInfo>& starts)
{
    std::vector<SeamSideInfo> sides(plan.Infos.size());
    for (std::size_t i = 0; i < sides.size() && i < starts.size(); ++i) {
        SeamSideInfo& side = sides[i];
        const RangeStartInfo& start = starts[i];
        side.HasAudio = MergeRangeBytes(plan.Infos[i]) > 0;
        side.DelayKnown = start.HeaderFrame.HasLameTag;
        side.EncoderDelay = start.HeaderFrame.EncoderDelay;
        side.EncoderPadding = start.HeaderFrame.EncoderPadding;
        side.HeaderFrames = start.HeaderFrame.Frames;
        if (start.HasAudioHeader) {
            FrameHeaderRec header;
            DecodeHeader(start.AudioHeader, header);
            side.SampleRate = GetSampleRate(header);
        }
    }
    for (const ConversionInfo& conversion : plan.Conform.Inputs)
        if (conversion.Index < sides.size())
            sides[conversion.Index].DelayKnown = false; // the encoder's delay is not recorded
    return sides;
}

// What each input of `plan` brings to the pauses, and whether the join has more than one bit
// rate (a Xing or VBRI frame, first audio frames of different bit rates, a VBR encoder).
std::vector<PauseSideInfo> PauseSidesOf(const MergePlan& plan,
                                        const std::vector<RangeStartInfo>& starts, bool& variable)
{
    std::vector<PauseSideInfo> sides(plan.Infos.size());
    std::uint16_t bitRate = 0;
    variable = !plan.Conform.Inputs.empty() && plan.Conform.Encoder.Mode == BitRateMode::Variable;
    for (std::size_t i = 0; i < sides.size() && i < starts.size(); ++i) {
        const RangeStartInfo& start = starts[i];
        sides[i].HasAudio = MergeRangeBytes(plan.Infos[i]) > 0;
        sides[i].HasHeader = start.HasAudioHeader;
        sides[i].Header = start.AudioHeader;
        if (i < plan.Trims.size()) {
            sides[i].QuietStartMs = plan.Trims[i].QuietStartMs;
            sides[i].QuietEndMs = plan.Trims[i].QuietEndMs;
        }
        if (!sides[i].HasAudio)
            continue;
        const HeaderFrameKind kind = start.HeaderFrame.Kind;
        variable = variable || kind == HeaderFrameKind::Xing || kind == HeaderFrameKind::VBRI ||
                   (bitRate != 0 && start.AudioBitRate != 0 && start.AudioBitRate != bitRate);
        if (bitRate == 0)
            bitRate = start.AudioBitRate;
    }
    for (const ConversionInfo& conversion : plan.Conform.Inputs)
        if (conversion.Index < sides.size()) {
            sides[conversion.Index].Converted = true;
            // Its frames are made anew, with the encoder's own delay and padding.
            sides[conversion.Index].QuietStartMs.reset();
            sides[conversion.Index].QuietEndMs.reset();
        }
    return sides;
}

// Plans a changed input again as PlanMerge would have planned it (IInputPlanner).
class TInputPlanner final : public IInputPlanner {
public:
    TInputPlanner(AnalysedInputsRec analysed, bool walkFrames, bool fixVBRHeader)
        : m_analysed(std::move(analysed)), m_walkFrames(walkFrames), m_fixVBRHeader(fixVBRHeader)
    {
    }

    void Replan(std::size_t index, const TReadFile& file, bool nothingCopied,
                std::vector<TMergeInfo>& infos, FrameWalkInfo& walk) override
    {
        TMPEGaudio analyser;
        m_analysed.Infos[index] = AnalyseInput(file, infos[index].FileName, analyser,
                                               m_walkFrames ? &m_analysed.Starts[index] : nullptr);
        MergePlan plan = PlanFromAnalyses(m_analysed, m_walkFrames, m_fixVBRHeader);
        if (!m_walkFrames) {
            infos[index] = plan.Infos[index];
            return;
        }
        if (nothingCopied) {
            // Nothing depends on the plan yet: the header frame's plan may start afresh.
            for (std::size_t i = index; i < infos.size(); ++i)
                infos[i] = plan.Infos[i];
            walk = plan.Walk;
            return;
        }
        // An input before this one leads the output and keeps doing so, with the frame it
        // planned; a bit rate seen only now is still found by the walk.
        infos[index] = plan.Infos[index];
        walk.EncoderPadding = plan.Walk.EncoderPadding;
        walk.PaddingFrames = plan.Walk.PaddingFrames;
    }

    void Converted(std::size_t index, const TReadFile& converted, std::vector<TMergeInfo>& infos,
                   FrameWalkInfo& walk) override
    {
        TMergeInfo info;
        info.FileName = infos[index].FileName;
        info.FileLength = converted.Length();
        info.Identity = converted.Identity();
        m_analysed.Infos[index] = info;
        if (m_walkFrames)
            m_analysed.Starts[index] = ReadRangeStart(converted, 0, info.FileLength);
        MergePlan plan = PlanFromAnalyses(m_analysed, m_walkFrames, m_fixVBRHeader);
        infos = std::move(plan.Infos);
        if (m_walkFrames)
            walk = plan.Walk;
    }

private:
    AnalysedInputsRec m_analysed; // as the inputs were last analysed
    bool m_walkFrames;
    bool m_fixVBRHeader;
};

// The key of `values` with the most weight; on a tie the one seen first.
template <typename Key> Key Heaviest(const std::vector<std::pair<Key, double>>& values)
{
    std::vector<std::pair<Key, double>> sums;
    for (const auto& value : values) {
        auto found = std::find_if(sums.begin(), sums.end(),
                                  [&value](const auto& sum) { return sum.first == value.first; });
        if (found == sums.end())
            sums.push_back(value);
        else
            found->second += value.second;
    }
    auto best = sums.begin();
    for (auto it = sums.begin(); it != sums.end(); ++it)
        if (it->second > best->second)
            best = it;
    return best->first;
}

} // namespace

ConformPlanInfo PlanConversions(const std::vector<InputAudioInfo>& audio)
{
    ConformPlanInfo plan;
    std::vector<std::pair<AudioFormatRec, double>> formats;
    for (const InputAudioInfo& input : audio)
        if (input.Valid)
            formats.emplace_back(input.Format, input.Seconds);
    if (formats.empty())
        return plan;
    const AudioFormatRec output = Heaviest(formats);
    EncoderSettingsRec& encoder = plan.Encoder;
    encoder.Format = output;

    std::vector<std::pair<std::uint16_t, double>> bitRates;
    bool variable = false;
    double bits = 0;
    double seconds = 0;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const InputAudioInfo& input = audio[i];
        if (!input.Valid)
            continue;
        if (HarmfulDifference(input.Format, output)) {
            plan.Inputs.push_back(
                {i, 0, 0, input.Format, HarmfulDifferenceText(input.Format, output)});
            continue;
        }
        bitRates.emplace_back(input.BitRate, input.Seconds);
        variable = variable || input.VariableBitRate;
        bits += input.BitRate * input.Seconds;
        seconds += input.Seconds;
    }
    encoder.BitRate = Heaviest(bitRates);
    if (output.LayerIndex == 1 && variable) {
        encoder.Mode = BitRateMode::Variable;
        // The qualities' usual bit rates are those of 44.1 kHz stereo: a rate that carries fewer
        // samples a second needs fewer bits for the same quality.
        const double average = seconds > 0 ? bits / seconds : encoder.BitRate;
        const double samplesPerSecond = static_cast<double>(output.SampleRate) * output.Channels;
        encoder.VBRQuality = VBRQualityForBitRate(
            samplesPerSecond > 0 ? average * 88200 / samplesPerSecond : average);
    }
    return plan;
}

MergePlan PlanMerge(const MergeRequestRec& request, const std::stop_token& stop)
{
    AnalysedInputsRec analysed;
    if (!AnalyseInputs(request, stop, analysed)) {
        MergePlan stopped;
        stopped.Stopped = true;
        return stopped;
    }
    MergePlan plan = PlanFromAnalyses(analysed, request.WalksFrames(), request.FixVBRHeader);
    FillOutputTags(request, plan.ID3v1Tag, plan.ID3v2Tag, plan.LeftOutPictures);
    for (const LeftOutPictureNote& note : plan.LeftOutPictures)
        plan.Warnings.push_back(LeftOutPictureWarning(note.FileName, note.Picture));

    if (request.Conform) {
        plan.Conform = PlanConversions(analysed.Audio);
        // The ranges as analysed, before the frame walk's plan left out header frames.
        for (ConversionInfo& conversion : plan.Conform.Inputs) {
            const TMergeInfo& info = analysed.Infos[conversion.Index];
            conversion.Start = info.AudioStart;
            conversion.End = MergeRangeEnd(info);
        }
    }
    plan.SeamSides = SeamSidesOf(plan, analysed.Starts);
    plan.Trims = analysed.Trims;
    for (std::size_t i = 0; i < plan.Trims.size() && i < plan.SeamSides.size(); ++i)
        if (plan.Trims[i].StartFrames > 0 || plan.Trims[i].EndFrames > 0)
            plan.SeamSides[i].DelayKnown = false; // the frames that held them are gone
    bool variable = false;
    const std::vector<PauseSideInfo> pauseSides = PauseSidesOf(plan, analysed.Starts, variable);
    plan.Pauses = PlanPauses(request.PauseSeconds, pauseSides, plan.SeamSides, variable);
    if (request.CreateCue) {
        plan.CueSheet.FileName = FileNamePart(request.OutputName);
        for (const TrackRec& track : analysed.Tracks)
            plan.CueSheet.AddTrack(track.Title, track.Performer, track.Duration);
    }
    if (request.WritesChapters()) {
        const bool fromSheet = analysed.Tracks.size() == request.InputNames.size();
        for (std::size_t i = 0; i < request.InputNames.size(); ++i)
            plan.ChapterTitles.push_back(fromSheet ? analysed.Tracks[i].Title
                                                   : TitleFromFileName(request.InputNames[i]));
    }
    // Ranges the caller found are taken as they are: an input that changed since fails the job.
    if (request.KnownRanges.empty())
        plan.Planner = std::make_unique<TInputPlanner>(std::move(analysed), request.WalksFrames(),
                                                       request.FixVBRHeader);
    return plan;
}

} // namespace varnholt
