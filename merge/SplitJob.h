#pragma once
// Writing the pieces of a split: each into a new temporary file beside its name (its ID3v2 tag,
// room for its header frame, the source's bytes with the first frames that reach before the
// piece made silent, then the header frame true to the piece), all of them renamed into place
// only once every piece is complete. A stop or a failure leaves no temporary file and no piece
// behind. TSplitThread runs it on a worker thread of its own.

#include "merge/SplitPlan.h"

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace varnholt {

enum class SplitStatus { Done, Aborted, Failed };

// How the writing ended. For a failure, FileName names the source or the piece and Reason says
// why in English ("exists", "cannot create: Permission denied", "read failed: ...").
struct SplitResult {
    SplitStatus Status = SplitStatus::Done;
    std::string FileName;
    std::string Reason;
    std::vector<std::string> Written; // the pieces put in place, in order (all of them when Done)
    // TSplitThread on a request that may not replace files: the pieces whose names a file or
    // link holds, when any does (the job then fails with Reason "exists" before it writes).
    std::vector<std::string> Existing;
    // Temporary files that a split or merge killed before had left in the pieces' folders,
    // removed (TFileReplacement::RemoveStaleTempFiles).
    std::vector<std::string> RemovedTempFiles;
};

// The plan's pieces whose names a file or link holds now, in order.
std::vector<std::string> ExistingPieceNames(const SplitPlan& plan);

// Writes the plan's pieces of `sourceName`, counting the source bytes copied in `bytesDone`;
// `replaceExisting` lets a piece replace a file of its name, otherwise such a file fails the
// job. A stop request is looked at before every piece and every MiB. When a rename fails after
// others, the pieces already put in place that replaced nothing are removed again.
SplitResult WriteSplit(const SplitPlan& plan, const std::string& sourceName, bool replaceExisting,
                       const std::stop_token& stop, std::atomic<std::int64_t>& bytesDone);

class TSplitThread {
public:
    // Starts the worker at once on a plan made.
    TSplitThread(SplitPlan plan, std::string sourceName, bool replaceExisting);
    // Starts the worker at once on a request: it plans the split (a refusal fails it, naming
    // the source), checks the names (see SplitResult::Existing), then writes the pieces.
    explicit TSplitThread(SplitRequestRec request);
    // Requests a stop and joins.
    ~TSplitThread();
    TSplitThread(const TSplitThread&) = delete;
    TSplitThread& operator=(const TSplitThread&) = delete;

    // Asks the worker to stop before its next piece or MiB; nothing is put in place then (unless
    // the renames have begun). Safe at any time.
    void Terminate() { m_thread.request_stop(); }
    // True once the worker has ended; Result() is valid then. Readable from any thread.
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // The source bytes copied so far, and all of them (-1 until the plan is made); readable from
    // any thread.
    std::int64_t BytesDone() const { return m_bytesDone.load(std::memory_order_acquire); }
    std::int64_t TotalBytes() const { return m_totalBytes.load(std::memory_order_acquire); }
    // The number of pieces once the plan is made (0 before); valid once Finished() is true.
    std::size_t Pieces() const { return m_plan.Pieces.size(); }
    const SplitResult& Result() const { return m_result; }

private:
    void Plan(const SplitRequestRec& request);

    SplitPlan m_plan; // handed over before start (or made by the worker), then the worker's
    std::string m_sourceName;
    bool m_replaceExisting;
    std::atomic<std::int64_t> m_totalBytes{-1}; // written by the worker only, or before start
    std::atomic<std::int64_t> m_bytesDone{0};   // written by the worker only
    SplitResult m_result; // written by the worker, read once m_finished is set
    std::atomic<bool> m_finished{false};
    std::jthread m_thread; // last: started after every other member exists
};

} // namespace varnholt
