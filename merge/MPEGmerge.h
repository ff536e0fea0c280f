#pragma once
// The merge job: plans a merge from a list of input names (one TMergeInfo each, the total in
// KiB), runs one worker, and when the worker has ended writes the requested tags to the output:
// the ID3v1 tag first, then the ID3v2 tag in front. Front ends (the window's progress dialog,
// the command line) drive it from their main thread.

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "merge/TMergeThread.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnholt {

// Which tags go to the output: a set of these bits.
using TagFlags = std::uint8_t;
inline constexpr TagFlags TagFlagID3v1 = 1;
inline constexpr TagFlags TagFlagID3v2 = 2;

struct MergePlan {
    std::vector<TMergeInfo> Infos;
    std::int64_t TotalKiB = 0; // sum of the inputs' (range without ID3v1) div 1024
    FrameWalkInfo Walk;        // what the worker does with the frames it copies
};

// Analyses every input once more and records its range. An input that cannot be analysed gets
// an empty range.
MergePlan PlanMerge(const std::vector<std::string>& inputNames);
// The same, and with `walkFrames` the worker counts the copied frames; the first input's header
// frame is then marked as no audio. With `fixVBRHeader` as well, the output gets one header frame
// that describes it: a header frame at the start of any later input is left out of its range;
// the first input's Xing or "Info" frame is kept for a rewrite when it has room for the whole
// layout, otherwise (VBRI, a short frame, none) a new frame goes in front, with room reserved
// when the inputs show more than one bit rate (a Xing or VBRI header, or first audio frames of
// different bit rates) and left to the worker to decide otherwise.
MergePlan PlanMerge(const std::vector<std::string>& inputNames, bool walkFrames, bool fixVBRHeader);

// What a job writes besides the joined ranges and the asked tags.
struct OutputOptionsRec {
    bool FixVBRHeader = true; // one header frame that describes the whole output
    bool AddChapters = true;  // one chapter per input in the ID3v2 tag (when that is written)
    // The chapters' titles, one per input; an input without one gets its file name without
    // extension.
    std::vector<std::string> ChapterTitles;
};

// How a job ended, as the front end reports it.
struct MergeJobResult {
    MergeResult Copy;         // the worker's result
    bool ID3v1Failed = false; // asked for, but could not be written
    bool ID3v2Failed = false;
    bool Ok() const { return Copy.Status == MergeStatus::Done && !ID3v1Failed && !ID3v2Failed; }
};

class TMergeJob {
public:
    TMergeJob() = default;
    // Stops and joins a worker still running: its sink must not be waiting on this thread.
    ~TMergeJob();
    TMergeJob(const TMergeJob&) = delete;
    TMergeJob& operator=(const TMergeJob&) = delete;

    // Plans the merge, keeps the output name, flags and copies of the tags, and starts a worker
    // that reports to `progress`. Returns false and does nothing while a job runs.
    // The ranges are joined as they are: no header frame is rebuilt, no chapter is added.
    bool StartMerge(const std::vector<std::string>& inputNames, const std::string& outputName,
                    TagFlags tagFlags, const TID3v1& id3v1Tag, const TID3v2& id3v2Tag,
                    IMergeProgress& progress);
    // The same with the output's header frame and the chapters as `options` ask.
    bool StartMerge(const std::vector<std::string>& inputNames, const std::string& outputName,
                    TagFlags tagFlags, const TID3v1& id3v1Tag, const TID3v2& id3v2Tag,
                    const OutputOptionsRec& options, IMergeProgress& progress);

    bool Running() const { return m_running; }
    std::int64_t TotalKiB() const { return m_totalKiB; }
    const std::string& OutputName() const { return m_outputName; }
    // Id of the worker of the last job started (0 before any).
    std::uint64_t WorkerId() const { return m_workerId; }

    // Asks the running worker to stop; safe when none runs or it has already ended.
    void Terminate();

    // To be called in the front end's main thread when a worker's MergeDone arrives. A
    // completion that is not the current worker's, or that arrives when no job runs, is ignored
    // (nullopt). Otherwise joins the worker, writes the flagged tags and returns how the job
    // ended; Running() is false afterwards. Tags are written only when the copy is complete:
    // after a stop (the front end removes the output) or a failure the output gets none. With
    // chapters asked for, a written ID3v2 tag gets one chapter per input, timed by the frames
    // the worker counted.
    std::optional<MergeJobResult> HandleMergeDone(std::uint64_t workerId);

    // Removes the output of the last job once it has ended (after Abort, or after a failure when
    // the front end keeps no partial output). Only a file the worker created or truncated is
    // removed, never one it refused to touch. True when no such file remains; false while a job
    // runs or when the removal failed.
    bool RemoveOutput();

private:
    std::unique_ptr<TThreadMerge> m_worker;
    bool m_running = false;
    bool m_outputCreated = false; // by the last job's worker, known once it has ended
    std::uint64_t m_workerId = 0;
    std::int64_t m_totalKiB = 0;
    std::string m_outputName;
    TagFlags m_tagFlags = 0;
    bool m_addChapters = false;
    std::vector<std::string> m_chapterTitles; // one per input
    TID3v1 m_id3v1Tag;
    TID3v2 m_id3v2Tag;
};

} // namespace varnholt
