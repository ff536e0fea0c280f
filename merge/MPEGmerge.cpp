#include "merge/MPEGmerge.h"

#include "formats/FileAccess.h"
#include "formats/Lyrics3.h"
#include "formats/MPEGaudio.h"
#include "formats/VBRFrame.h"
#include "merge/FrameWalker.h"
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
RangeStartInfo ReadRangeStart(const std::string& fileName, std::int64_t start, std::int64_t end)
{
    RangeStartInfo info;
    TReadFile file;
    if (end <= start || !file.Open(fileName))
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

// Marks header frames and plans the output's header frame (see PlanMerge).
void PlanFrameWalk(MergePlan& plan, bool fixVBRHeader)
{
    FrameWalkInfo& walk = plan.Walk;
    walk.WalkFrames = true;
    std::vector<RangeStartInfo> starts;
    starts.reserve(plan.Infos.size());
    for (const TMergeInfo& info : plan.Infos)
        starts.push_back(ReadRangeStart(info.FileName, info.AudioStart, MergeRangeEnd(info)));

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

} // namespace

MergePlan PlanMerge(const std::vector<std::string>& inputNames)
{
    return PlanMerge(inputNames, false, false);
}

MergePlan PlanMerge(const std::vector<std::string>& inputNames, bool walkFrames, bool fixVBRHeader)
{
    MergePlan plan;
    plan.Infos.reserve(inputNames.size());
    TMPEGaudio analyser;
    for (const auto& name : inputNames) {
        // An input that cannot be analysed leaves the analyser cleared: FileLength 0,
        // AudioStart 0, no ID3v1 tag, so its range is empty.
        analyser.LoadFromFile(name);
        TMergeInfo info;
        info.FileName = name;
        info.AudioStart = analyser.AudioStart();
        info.HasID3v1 = analyser.ID3v1().Exists();
        info.FileLength = analyser.FileLength();
        info.APEv2Size = analyser.APEv2().Size();

        TLyrics3 lyrics3;
        lyrics3.LoadFromFile(name);
        info.Lyrics3Size = lyrics3.Size();

        // Whole KiB per input, the Lyrics3 block not subtracted.
        const std::int64_t range = info.FileLength - info.AudioStart -
                                   (info.HasID3v1 ? static_cast<std::int64_t>(ID3v1TagSize) : 0);
        plan.TotalKiB += range / 1024;
        plan.Infos.push_back(std::move(info));
    }
    if (walkFrames)
        PlanFrameWalk(plan, fixVBRHeader);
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
    m_outputName = outputName;
    m_totalKiB = plan.TotalKiB;
    m_inputs = inputNames.size();
    m_inputBytes.clear();
    for (const TMergeInfo& info : plan.Infos)
        m_inputBytes.push_back(std::max<std::int64_t>(MergeRangeEnd(info) - info.AudioStart, 0));
    m_worker = std::make_unique<TThreadMerge>(outputName, std::move(plan.Infos), progress,
                                              plan.Walk, std::move(output));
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
