#pragma once
// The merge job: plans a merge from a list of input names (one TMergeInfo each, the total in
// KiB) and runs one worker, which writes the output with its tags and CUE sheet in one pass and
// puts them in place at the end. Front ends (the window's progress dialog, the command line)
// drive it from their main thread.

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "merge/CUEsheet.h"
#include "merge/TMergeThread.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnholt {

struct MergePlan {
    std::vector<TMergeInfo> Infos;
    std::int64_t TotalKiB = 0; // sum of the inputs' (range without ID3v1) div 1024
    FrameWalkInfo Walk;        // what the worker does with the frames it copies
    // Finds the range of an input that changed before its copy again, as this plan would have
    // found it; for the worker.
    std::unique_ptr<IInputPlanner> Planner;
};

// Analyses every input once more, each from one open of it, and records its range and the
// file's identity. An input that cannot be analysed gets an empty range.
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
    // The CUE sheet put beside the output once it is in place; none when the name is empty. The
    // frames are then walked, and each track starts where the frames of the inputs before it end.
    std::string CueName;
    TCueSheet CueSheet;
    // An existing output or CUE sheet is replaced; otherwise one that appears meanwhile is kept
    // (MergeOutputRec).
    bool ReplaceExisting = true;
};

// How a job ended, as the front end reports it.
struct MergeJobResult {
    MergeResult Copy;       // the worker's result
    std::size_t Inputs = 0; // the number of inputs of the job
    // Each input's range as planned, in bytes (0 for an input without audio), in order; the
    // worker's BytesDone counts through them.
    std::vector<std::int64_t> InputBytes;
    bool Ok() const { return Copy.Status == MergeStatus::Done; }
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
    // The bytes the running worker has copied so far (TThreadMerge::BytesDone); 0 while no job
    // runs. Call from the thread that started the job, which may do so at any time.
    std::int64_t BytesDone() const { return m_worker ? m_worker->BytesDone() : 0; }

    // Asks the running worker to stop; safe when none runs or it has already ended. Nothing is
    // put in place.
    void Terminate();
    // The same, but the part joined so far is tagged and put in place under the output's name.
    void TerminateKeepingPartial();

    // To be called in the front end's main thread when a worker's MergeDone arrives. A
    // completion that is not the current worker's, or that arrives when no job runs, is ignored
    // (nullopt). Otherwise joins the worker and returns how the job ended; Running() is false
    // afterwards. The worker has written the flagged tags (with chapters asked for, one chapter
    // per input timed by the frames it counted) and the CUE sheet, and put them in place, or,
    // after a stop or a failure, left the output's and the sheet's names as they were.
    std::optional<MergeJobResult> HandleMergeDone(std::uint64_t workerId);

private:
    std::unique_ptr<TThreadMerge> m_worker;
    bool m_running = false;
    std::uint64_t m_workerId = 0;
    std::int64_t m_totalKiB = 0;
    std::size_t m_inputs = 0;
    std::vector<std::int64_t> m_inputBytes; // see MergeJobResult::InputBytes
    std::string m_outputName;
};

} // namespace varnholt
