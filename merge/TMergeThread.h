#pragma once
// The merge worker: on a thread of its own it plans the job from its request (every input
// analysed once), joins the audio ranges of the inputs, in list order, into a new temporary file
// beside the output in pieces of at most 1 MiB, and reports its end in every case through a sink
// the front end hands in. Behind room reserved for the ID3v2 tag it copies the audio, puts the
// output's header frame in place, appends the ID3v1 tag, writes the ID3v2 tag in place, writes
// the CUE sheet's temporary file, and only then renames the file over the output (and the CUE
// sheet beside it), by the rules of formats/FileReplacement.h for links and for files that
// appeared meanwhile. Until that rename an existing output stays as it was. Each input is
// compared with the file its range was found in before its copy, and looked at again after it.

#include "merge/MergeFailure.h"
#include "merge/MergeInfo.h"
#include "merge/MergeLoudness.h"
#include "merge/MergeRequest.h"
#include "merge/OutputTags.h"
#include "merge/PieceCopier.h"
#include "merge/SeamReport.h"
#include "merge/SilenceTrim.h"

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace varnholt {

// What a worker reports to its front end. The calls run on the worker thread. A front end
// shows progress from the count the worker publishes (TThreadMerge::BytesDone), read on a
// thread of its own, so that nothing it draws can hold up the copy.
class IMergeProgress {
public:
    virtual ~IMergeProgress() = default;
    // After each piece, with the bytes copied so far (already published); the copy goes on when
    // this returns, so it should only take note of the count. By default it does nothing.
    virtual void UpdateProgress(std::int64_t bytesDone) { (void)bytesDone; }
    // Once the worker has planned the job (its total is published, TThreadMerge::TotalKiB),
    // before it writes anything or opens an input for its copy; the job goes on when this
    // returns. By default it does nothing.
    virtual void Planned(std::int64_t totalKiB) { (void)totalKiB; }
    // Once the output (or the part to keep) is complete, just before it is put in place. A front
    // end may wait here until it has seen the end, so that a stop it asks for meanwhile still
    // keeps the old output; the wait must end when `stop` is requested. By default the output
    // goes in place at once.
    virtual void ReadyToCommit(std::uint64_t workerId, const std::stop_token& stop)
    {
        (void)workerId;
        (void)stop;
    }
    // The worker's last act, however the work ended. Must not block on the UI thread.
    virtual void MergeDone(std::uint64_t workerId) = 0;
};

enum class MergeStatus { Done, Aborted, Failed };

// An input whose frames were converted to the output's format rather than copied.
struct ConvertedInputInfo {
    std::string FileName;
    std::string Reason; // what differed ("48000 Hz, not 44100 Hz; mono, not 2 channels")
};

// How a worker ended. For a failure, FileName names the input, output, CUE sheet or folder,
// Failure says why as data and Reason in English (FailureText: "cannot open: No such file or
// directory", "input shrank", "write failed: ...", "appeared while merging; the merged output is
// kept as ..."). A job that was stopped or
// failed leaves the output and CUE sheet names as they were, except a stop that keeps the
// partial output (TerminateKeepingPartial) and a failure after the output was put in place.
struct MergeResult {
    MergeStatus Status = MergeStatus::Done;
    std::string FileName;
    MergeFailureRec Failure;
    std::string Reason;
    std::int64_t BytesDone = 0;
    bool OutputCreated = false;   // the output (complete or partial) has been put in place
    std::int64_t OutputBytes = 0; // its size, once its tags are written
    bool PartialKept = false;     // stopped, and the part joined so far is in place
    std::size_t InputsJoined = 0; // inputs whose whole range is in the output
    // Inputs that had changed since the plan and whose range was found again before their copy,
    // in list order.
    std::vector<std::string> ChangedInputs;
    // With frames walked: the number of audio frames in the output and, per input, the play
    // time at the end of its frames (ticks of formats/FrameWalker.h, from the output's start).
    std::int64_t AudioFrames = 0;
    std::vector<std::int64_t> InputEndTicks;
    // Per input, the play time of the pause of silent frames in front of it (ticks; 0 for none);
    // with frames walked, the pause is counted in the InputEndTicks of the input before it.
    std::vector<std::int64_t> InputPauseTicks;
    // With silence trimmed, per input: what was left out at its ends (from the plan).
    std::vector<SilenceTrimInfo> Trims;
    // With frames walked, per input joined: its first frames whose main data would have begun
    // in the bytes before the input (another input's, or none), made to decode as silence.
    std::vector<std::int64_t> ReservoirMended;
    // The temporary files that ended runs had left in the output's folder, removed at the start.
    std::vector<std::string> RemovedTempFiles;
    // Each input's range as planned, in bytes (0 for an input without audio), in order; the
    // worker's BytesDone counts through them. Empty when the planning was stopped.
    std::vector<std::int64_t> InputBytes;
    // What the output lacks that the request asked for (pictures too large to carry), each as
    // data and as an English line; the plan finds them.
    std::vector<LeftOutPictureNote> LeftOutPictures;
    std::vector<std::string> Warnings;
    // With Conform: the inputs converted, in list order, once all of them have been. Their
    // InputBytes are those of the converted frames.
    std::vector<ConvertedInputInfo> ConvertedInputs;
    // Once the copy is complete: the seams between the inputs with audio, their frames mended
    // from ReservoirMended.
    std::vector<SeamInfo> Seams;
    // With loudness matching: each input's loudness, its gain, and the output's loudness.
    MergeLoudnessRec Loudness;
};

class TThreadMerge {
public:
    // Starts the worker at once on `request`. `progress` must outlive the worker.
    TThreadMerge(MergeRequestRec request, IMergeProgress& progress);
    // Requests a stop and joins: never from inside the sink's calls.
    ~TThreadMerge();
    TThreadMerge(const TThreadMerge&) = delete;
    TThreadMerge& operator=(const TThreadMerge&) = delete;

    // A unique, never reused identifier of this worker (the completion carries it).
    std::uint64_t Id() const { return m_id; }
    // Asks the worker to stop before its next input or piece (also while it plans); safe at any
    // time, also after the worker has ended. Nothing is put in place and the temporary file is
    // removed.
    void Terminate();
    // The same, but the part joined so far gets its tags and is put in place under the output's
    // name (no CUE sheet). A stop that comes once the copy is complete finishes the job.
    void TerminateKeepingPartial();
    // True once the worker has called MergeDone.
    bool Finished() const { return m_finished.load(); }
    // The input bytes worked through so far: published after each piece, before UpdateProgress,
    // and readable from any thread at any time. The bytes of an input that is converted count as
    // it is decoded (before the copy, several inputs at once), its copy adds nothing; so the
    // count ends at the plan's total (TotalKiB) either way.
    std::int64_t BytesDone() const { return m_bytesDone.load(std::memory_order_acquire); }
    // The plan's total (MergePlan::TotalKiB) once the worker has planned the job; -1 before.
    // Readable from any thread at any time.
    std::int64_t TotalKiB() const { return m_totalKiB.load(std::memory_order_acquire); }
    // The index (in list order) of the input being copied: set when the worker opens it for its
    // copy, and kept after the last one; -1 before the first. Readable from any thread at any
    // time.
    std::int64_t InputIndex() const { return m_inputIndex.load(std::memory_order_acquire); }
    // Waits for the thread to end. Call only once MergeDone has been seen, or from a thread the
    // worker never waits on (a sink holding the worker in ReadyToCommit lets it go first, or a
    // stop is requested); never from inside the sink's calls. Safe to call more than once from
    // the owner's thread.
    void Join();
    // How the worker ended; valid once Finished() is true.
    const MergeResult& Result() const { return m_result; }

private:
    void Execute(std::stop_token stop);

    MergeRequestRec m_request; // handed over before start, then read by the worker only
    IMergeProgress& m_progress;
    std::uint64_t m_id;
    std::atomic<bool> m_keepPartial{false};     // set before the stop request it qualifies
    std::atomic<std::int64_t> m_bytesDone{0};   // written by the worker only
    std::atomic<std::int64_t> m_totalKiB{-1};   // written by the worker only
    std::atomic<std::int64_t> m_inputIndex{-1}; // written by the worker only
    MergeResult m_result; // written by the worker, read after m_finished is set
    std::atomic<bool> m_finished{false};
    std::jthread m_thread; // last: started after every other member exists
};

} // namespace varnholt
