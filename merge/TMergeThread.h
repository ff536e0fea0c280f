#pragma once
// The merge worker: joins the audio ranges of the inputs, in list order, into a new temporary
// file beside the output on a thread of its own, in pieces of at most 1 MiB, reporting progress
// after every piece and its end in every case through a sink the front end hands in. Behind
// room reserved for the ID3v2 tag it copies the audio, appends the ID3v1 tag, writes the ID3v2
// tag in place, and only then renames the file over the output (and a CUE sheet beside it), by
// the rules of formats/FileReplacement.h for links and for files that appeared meanwhile.
// Until that rename an existing output stays as it was. Each input is compared with the file its
// range was found in before its copy, and looked at again after it.

#include "formats/FileAccess.h"
#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "merge/CUEsheet.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace varnholt {

// One input's path and audio range.
struct TMergeInfo {
    std::string FileName;
    std::int64_t AudioStart = 0;
    bool HasID3v1 = false;
    std::int64_t FileLength = 0;
    std::int64_t Lyrics3Size = 0;
    std::int64_t APEv2Size = 0; // an APE tag in front of the Lyrics3 block, ID3v1 tag or end
    // With frames walked: a header frame of this many bytes at AudioStart is copied but holds no
    // audio (the first input's Xing, "Info" or VBRI frame).
    std::int64_t HeaderFrameLength = 0;
    // MusicCRC is the CRC-16 of the range behind that header frame, as the input's LAME
    // extension gives it for exactly these bytes; otherwise the worker computes it when needed.
    bool MusicCRCKnown = false;
    std::uint16_t MusicCRC = 0;
    // The file the range was found in, as it stood then (all zero when it could not be opened).
    // The worker checks it before the copy: an input that is another file now, or was written
    // since, has its range found again (IInputPlanner). Unset: the record is taken as it is.
    std::optional<FileIdentityRec> Identity = std::nullopt;
};

// What becomes of the output's header frame.
enum class HeaderFrameMode {
    None,      // nothing: the ranges are joined as they are
    KeepFirst, // the first input's Xing or "Info" frame, copied first, is rewritten at the end
    Reserve,   // the copy starts behind room for a new header frame, written at the end
    IfMixed,   // a new header frame goes in front only when the frames have more than one bit
               // rate: the output is then moved up by its length
};

// What the worker does with the frames it copies besides copying them.
struct FrameWalkInfo {
    bool WalkFrames = false; // count frames and play time (forces the read/write copy)
    HeaderFrameMode HeaderMode = HeaderFrameMode::None;
    std::array<std::uint8_t, 4> AudioHeader{}; // header of the output's first audio frame
    std::int64_t ReservedBytes = 0;            // Reserve: the new header frame's length
    bool MusicCRC = false;            // the header frame's LAME extension gets the CRC of the audio
    std::uint16_t EncoderPadding = 0; // samples, for the LAME extension (the last input's)
    // The output's header frame is rebuilt: the bytes of an input behind its last whole frame
    // (a frame cut off, zeros, junk) are not kept. Needs the frames walked.
    bool DropTails = false;
};

// Finds the range of an input again, from the open file the copy then reads, when the input is
// no longer as the plan saw it (TMergeInfo::Identity). Called on the worker thread.
class IInputPlanner {
public:
    virtual ~IInputPlanner() = default;
    // Input `index` of `infos`, open as `file`, changed since it was planned: its record gets the
    // range found in `file` now, with the file's identity. While nothing has been copied
    // (`nothingCopied`), the records of the later inputs and `walk` become what a plan made now
    // would make them; afterwards `walk` keeps its header frame's plan, and only the figures the
    // end of the copy takes from the inputs follow.
    virtual void Replan(std::size_t index, const TReadFile& file, bool nothingCopied,
                        std::vector<TMergeInfo>& infos, FrameWalkInfo& walk) = 0;
};

// Which tags go to the output: a set of these bits.
using TagFlags = std::uint8_t;
inline constexpr TagFlags TagFlagID3v1 = 1;
inline constexpr TagFlags TagFlagID3v2 = 2;

// What the worker puts around the joined audio and beside the output.
struct MergeOutputRec {
    TagFlags Tags = 0;
    TID3v1 ID3v1Tag;
    TID3v2 ID3v2Tag;
    // With the ID3v2 tag: one chapter per input with these titles, timed by the copied frames
    // (the frames must be walked).
    bool AddChapters = false;
    std::vector<std::string> ChapterTitles;
    // The CUE sheet: written beside the output once the output is in place; no sheet when the
    // name is empty.
    std::string CueName;
    TCueSheet CueSheet; // with the frames walked, its tracks are timed by them
    // An output or CUE sheet that stands at its name is replaced. When false, neither may exist
    // when the job starts, and one that appears meanwhile is kept: the new file is then kept
    // beside it under a free name, and the job fails saying so.
    bool ReplaceExisting = true;
};

// End offset of an input's copy range: FileLength - Lyrics3Size - ID3v1TagSize with an ID3v1 tag,
// FileLength without (a Lyrics3 block without an ID3v1 tag is copied); an APE tag that ends where
// the range ends is left out as well.
std::int64_t MergeRangeEnd(const TMergeInfo& info);

// Each piece is read into one buffer of this many bytes and written out from it. (Handing the
// pieces to the kernel's file-to-file copy took about 15% longer on ext4 for 200 MB of unaligned
// ranges with a warm page cache.)
inline constexpr std::int64_t MergePieceSize = std::int64_t{1024} * 1024;

// What a worker reports to its front end. The calls run on the worker thread. A front end
// shows progress from the count the worker publishes (TThreadMerge::BytesDone), read on a
// thread of its own, so that nothing it draws can hold up the copy.
class IMergeProgress {
public:
    virtual ~IMergeProgress() = default;
    // After each piece, with the bytes copied so far (already published); the copy goes on when
    // this returns, so it should only take note of the count. By default it does nothing.
    virtual void UpdateProgress(std::int64_t bytesDone) { (void)bytesDone; }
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

// How a worker ended. For a failure, FileName names the input, output, CUE sheet or folder and
// Reason says why ("cannot open: No such file or directory", "input shrank", "write failed:
// ...", "appeared while merging; the merged output is kept as ..."). A job that was stopped or
// failed leaves the output and CUE sheet names as they were, except a stop that keeps the
// partial output (TerminateKeepingPartial) and a failure after the output was put in place.
struct MergeResult {
    MergeStatus Status = MergeStatus::Done;
    std::string FileName;
    std::string Reason;
    std::int64_t BytesDone = 0;
    bool OutputCreated = false;   // the output (complete or partial) has been put in place
    bool PartialKept = false;     // stopped, and the part joined so far is in place
    std::size_t InputsJoined = 0; // inputs whose whole range is in the output
    // Inputs that had changed since the plan and whose range was found again before their copy,
    // in list order.
    std::vector<std::string> ChangedInputs;
    // With frames walked: the number of audio frames in the output and, per input, the play
    // time at the end of its frames (ticks of formats/FrameWalker.h, from the output's start).
    std::int64_t AudioFrames = 0;
    std::vector<std::int64_t> InputEndTicks;
    // The temporary files that ended runs had left in the output's folder, removed at the start.
    std::vector<std::string> RemovedTempFiles;
};

class TThreadMerge {
public:
    // Starts the worker at once. `progress` must outlive the worker.
    TThreadMerge(std::string outputName, std::vector<TMergeInfo> infos, IMergeProgress& progress);
    // The same with the frames walked as `walk` asks.
    TThreadMerge(std::string outputName, std::vector<TMergeInfo> infos, IMergeProgress& progress,
                 const FrameWalkInfo& walk);
    // The same with tags and a CUE sheet as `output` asks, and inputs that changed since the plan
    // planned again by `planner`; without one such an input fails the job.
    TThreadMerge(std::string outputName, std::vector<TMergeInfo> infos, IMergeProgress& progress,
                 const FrameWalkInfo& walk, MergeOutputRec output,
                 std::unique_ptr<IInputPlanner> planner = nullptr);
    // Requests a stop and joins: never from inside the sink's calls.
    ~TThreadMerge();
    TThreadMerge(const TThreadMerge&) = delete;
    TThreadMerge& operator=(const TThreadMerge&) = delete;

    // A unique, never reused identifier of this worker (the completion carries it).
    std::uint64_t Id() const { return m_id; }
    // Asks the worker to stop before its next input or piece; safe at any time, also after
    // the worker has ended. Nothing is put in place and the temporary file is removed.
    void Terminate();
    // The same, but the part joined so far gets its tags and is put in place under the output's
    // name (no CUE sheet). A stop that comes once the copy is complete finishes the job.
    void TerminateKeepingPartial();
    // True once the worker has called MergeDone.
    bool Finished() const { return m_finished.load(); }
    // The bytes copied so far: published after each piece, before UpdateProgress, and readable
    // from any thread at any time.
    std::int64_t BytesDone() const { return m_bytesDone.load(std::memory_order_acquire); }
    // Waits for the thread to end. Call only once MergeDone has been seen, or from a thread the
    // worker never waits on (a sink holding the worker in ReadyToCommit lets it go first, or a
    // stop is requested); never from inside the sink's calls. Safe to call more than once from
    // the owner's thread.
    void Join();
    // How the worker ended; valid once Finished() is true.
    const MergeResult& Result() const { return m_result; }

private:
    void Execute(std::stop_token stop);

    std::string m_outputName;        // handed over before start, then read by the worker only
    std::vector<TMergeInfo> m_infos; // handed over before start, then used by the worker only
    IMergeProgress& m_progress;
    FrameWalkInfo m_walk;                     // handed over before start, then the worker's
    MergeOutputRec m_output;                  // handed over before start
    std::unique_ptr<IInputPlanner> m_planner; // handed over before start, then the worker's
    std::uint64_t m_id;
    std::atomic<bool> m_keepPartial{false};   // set before the stop request it qualifies
    std::atomic<std::int64_t> m_bytesDone{0}; // written by the worker only
    MergeResult m_result;                     // written by the worker, read after m_finished is set
    std::atomic<bool> m_finished{false};
    std::jthread m_thread; // last: started after every other member exists
};

} // namespace varnholt
