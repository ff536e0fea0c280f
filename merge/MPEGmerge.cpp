#include "merge/MPEGmerge.h"

#include "formats/FileAccess.h"
#include "formats/FrameWalker.h"
#include "formats/MPEGaudio.h"
#include "formats/VBRFrame.h"
#include "merge/InputCheck.h"
#include "merge/MergeCommand.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <span>
#include <system_error>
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
    if (starts[last].HeaderFrame.HasLameTag)
        walk.EncoderPadding = starts[last].HeaderFrame.EncoderPadding;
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
};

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
        plan.TotalKiB += range / 1024;
    }
    if (walkFrames)
        PlanFrameWalk(plan, analysed.Starts, fixVBRHeader);
    return plan;
}

AnalysedInputsRec AnalyseInputs(const std::vector<std::string>& inputNames, bool walkFrames)
{
    AnalysedInputsRec analysed;
    analysed.Infos.reserve(inputNames.size());
    analysed.Starts.resize(walkFrames ? inputNames.size() : 0);
    TMPEGaudio analyser;
    for (std::size_t i = 0; i < inputNames.size(); ++i) {
        TReadFile file;
        TMergeInfo info;
        if (file.Open(inputNames[i])) {
            info = AnalyseInput(file, inputNames[i], analyser,
                                walkFrames ? &analysed.Starts[i] : nullptr);
        } else {
            info.FileName = inputNames[i];
            info.Identity = FileIdentityRec{}; // whatever opens at the copy is a change
        }
        analysed.Infos.push_back(std::move(info));
    }
    return analysed;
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
        plan.Walk.DropTails = walk.DropTails;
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
    }

private:
    AnalysedInputsRec m_analysed; // as the inputs were last analysed
    bool m_walkFrames;
    bool m_fixVBRHeader;
};

} // namespace

MergePlan PlanMerge(const std::vector<std::string>& inputNames)
{
    return PlanMerge(inputNames, false, false);
}

MergePlan PlanMerge(const std::vector<std::string>& inputNames, bool walkFrames, bool fixVBRHeader)
{
    AnalysedInputsRec analysed = AnalyseInputs(inputNames, walkFrames);
    MergePlan plan = PlanFromAnalyses(analysed, walkFrames, fixVBRHeader);
    plan.Planner = std::make_unique<TInputPlanner>(std::move(analysed), walkFrames, fixVBRHeader);
    return plan;
}

TMergeJob::~TMergeJob() = default; // the worker's destructor stops and joins it

bool TMergeJob::StartMerge(const std::vector<std::string>& inputNames,
                           const std::string& outputName, TagFlags tagFlags, const TID3v1& id3v1Tag,
                           const TID3v2& id3v2Tag, IMergeProgress& progress)
{
    OutputOptionsRec plain;
    plain.FixVBRHeader = false;
    plain.AddChapters = false;
    return StartMerge(inputNames, outputName, tagFlags, id3v1Tag, id3v2Tag, plain, progress);
}

bool TMergeJob::StartMerge(const std::vector<std::string>& inputNames,
                           const std::string& outputName, TagFlags tagFlags, const TID3v1& id3v1Tag,
                           const TID3v2& id3v2Tag, const OutputOptionsRec& options,
                           IMergeProgress& progress)
{
    if (m_running)
        return false;
    const bool chapters = options.AddChapters && (tagFlags & TagFlagID3v2) != 0;
    // The frames are walked also for the CUE sheet alone: its INDEX times come from them.
    const bool walk = options.FixVBRHeader || chapters || !options.CueName.empty();
    MergePlan plan = PlanMerge(inputNames, walk, options.FixVBRHeader);
    plan.Walk.DropTails = options.FixVBRHeader;
    MergeOutputRec output;
    output.Tags = tagFlags;
    output.ID3v1Tag = id3v1Tag;
    output.ID3v2Tag = id3v2Tag;
    output.AddChapters = chapters;
    if (chapters) {
        for (std::size_t i = 0; i < inputNames.size(); ++i)
            output.ChapterTitles.push_back(i < options.ChapterTitles.size()
                                               ? options.ChapterTitles[i]
                                               : TitleFromFileName(inputNames[i]));
    }
    output.CueName = options.CueName;
    output.CueSheet = options.CueSheet;
    output.ReplaceExisting = options.ReplaceExisting;
    m_outputName = outputName;
    m_totalKiB = plan.TotalKiB;
    m_inputs = inputNames.size();
    m_inputBytes.clear();
    for (const TMergeInfo& info : plan.Infos)
        m_inputBytes.push_back(std::max<std::int64_t>(MergeRangeEnd(info) - info.AudioStart, 0));
    m_worker =
        std::make_unique<TThreadMerge>(outputName, std::move(plan.Infos), progress, plan.Walk,
                                       std::move(output), std::move(plan.Planner));
    m_workerId = m_worker->Id();
    m_running = true;
    return true;
}

void TMergeJob::Terminate()
{
    if (m_worker)
        m_worker->Terminate();
}

void TMergeJob::TerminateKeepingPartial()
{
    if (m_worker)
        m_worker->TerminateKeepingPartial();
}

std::optional<MergeJobResult> TMergeJob::HandleMergeDone(std::uint64_t workerId)
{
    if (!m_running || !m_worker || workerId != m_workerId)
        return std::nullopt;
    // MergeDone was the worker's last act, so this join is short.
    m_worker->Join();
    MergeJobResult result;
    result.Copy = m_worker->Result();
    result.Inputs = m_inputs;
    result.InputBytes = m_inputBytes;
    m_worker.reset();
    m_running = false;
    return result;
}

} // namespace varnholt
