#include "merge/MPEGmerge.h"

#include "formats/Lyrics3.h"
#include "formats/MPEGaudio.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace varnholt {

MergePlan PlanMerge(const std::vector<std::string>& inputNames)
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

        TLyrics3 lyrics3;
        lyrics3.LoadFromFile(name);
        info.Lyrics3Size = lyrics3.Size();

        // Whole KiB per input, the Lyrics3 block not subtracted.
        const std::int64_t range =
            info.FileLength - info.AudioStart - (info.HasID3v1 ? std::int64_t{128} : 0);
        plan.TotalKiB += range / 1024;
        plan.Infos.push_back(std::move(info));
    }
    return plan;
}

TMergeJob::~TMergeJob() = default; // the worker's destructor stops and joins it

bool TMergeJob::StartMerge(const std::vector<std::string>& inputNames,
                           const std::string& outputName, TagFlags tagFlags, const TID3v1& id3v1Tag,
                           const TID3v2& id3v2Tag, IMergeProgress& progress)
{
    if (m_running)
        return false;
    MergePlan plan = PlanMerge(inputNames);
    m_id3v1Tag = id3v1Tag;
    m_id3v2Tag = id3v2Tag;
    m_tagFlags = tagFlags;
    m_outputName = outputName;
    m_totalKiB = plan.TotalKiB;
    m_outputCreated = false;
    m_worker = std::make_unique<TThreadMerge>(outputName, std::move(plan.Infos), progress);
    m_workerId = m_worker->Id();
    m_running = true;
    return true;
}

void TMergeJob::Terminate()
{
    if (m_worker)
        m_worker->Terminate();
}

std::optional<MergeJobResult> TMergeJob::HandleMergeDone(std::uint64_t workerId)
{
    if (!m_running || !m_worker || workerId != m_workerId)
        return std::nullopt;
    // MergeDone was the worker's last act, so this join is short.
    m_worker->Join();
    MergeJobResult result;
    result.Copy = m_worker->Result();
    m_worker.reset();
    m_running = false;
    m_outputCreated = result.Copy.OutputCreated;

    // A stopped or failed copy is incomplete (or was never ours): no tags go into it.
    if (result.Copy.Status != MergeStatus::Done)
        return result;
    // The ID3v1 tag goes first: it is appended behind the audio. The ID3v2 tag then goes in
    // front, which may rewrite the whole file.
    if ((m_tagFlags & TagFlagID3v1) != 0)
        result.ID3v1Failed = !m_id3v1Tag.SaveToFile(m_outputName);
    if ((m_tagFlags & TagFlagID3v2) != 0)
        result.ID3v2Failed = !m_id3v2Tag.SaveToFile(m_outputName);
    return result;
}

bool TMergeJob::RemoveOutput()
{
    if (m_running)
        return false;
    if (!m_outputCreated)
        return true;
    std::error_code ec;
    std::filesystem::remove(m_outputName, ec);
    if (ec)
        return false;
    m_outputCreated = false;
    return true;
}

} // namespace varnholt
