#pragma once
// The merge job: starts one worker on a request (TThreadMerge, which plans and joins on its own
// thread) and finishes it. Front ends (the window's progress dialog, the command line) drive it
// from their main thread; starting returns at once.

#include "merge/MergeRequest.h"
#include "merge/TMergeThread.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnholt {

// How a job ended, as the front end reports it.
struct MergeJobResult {
    MergeResult Copy;       // the worker's result
    std::size_t Inputs = 0; // the number of inputs of the job
    bool Ok() const { return Copy.Status == MergeStatus::Done; }
};

class TMergeJob {
public:
    TMergeJob() = default;
    // Stops and joins a worker still running: its sink must not be waiting on this thread.
    ~TMergeJob();
    TMergeJob(const TMergeJob&) = delete;
    TMergeJob& operator=(const TMergeJob&) = delete;

    // Starts a worker on `request` that reports to `progress`, and returns at once; the worker
    // plans the job (TotalKiB is known once it has). Returns false and does nothing while a job
    // runs.
    bool StartMerge(MergeRequestRec request, IMergeProgress& progress);

    bool Running() const { return m_running; }
    // The job's total in KiB once its worker has planned it; -1 before. It stays the last job's
    // once that has ended (-1 before any job, or when the job was stopped before its plan).
    std::int64_t TotalKiB() const { return m_worker ? m_worker->TotalKiB() : m_endedTotalKiB; }
    const std::string& OutputName() const { return m_outputName; }
    // Id of the worker of the last job started (0 before any).
    std::uint64_t WorkerId() const { return m_workerId; }
    // The bytes the running worker has copied so far (TThreadMerge::BytesDone); 0 while no job
    // runs. Call from the thread that started the job, which may do so at any time.
    std::int64_t BytesDone() const { return m_worker ? m_worker->BytesDone() : 0; }
    // The index of the input the running worker is copying (TThreadMerge::InputIndex); -1 before
    // its first and while no job runs. Called as BytesDone is.
    std::int64_t InputIndex() const { return m_worker ? m_worker->InputIndex() : -1; }
    // The inputs of the last job started, in list order.
    const std::vector<std::string>& InputNames() const { return m_inputNames; }

    // Asks the running worker to stop; safe when none runs or it has already ended. Nothing is
    // put in place.
    void Terminate();
    // The same, but the part joined so far is tagged and put in place under the output's name.
    void TerminateKeepingPartial();

    // To be called in the front end's main thread when a worker's MergeDone arrives. A
    // completion that is not the current worker's, or that arrives when no job runs, is ignored
    // (nullopt). Otherwise joins the worker and returns how the job ended; Running() is false
    // afterwards. The worker has written the asked tags (with chapters asked for, one chapter
    // per input timed by the frames it counted) and the CUE sheet, and put them in place, or,
    // after a stop or a failure, left the output's and the sheet's names as they were.
    std::optional<MergeJobResult> HandleMergeDone(std::uint64_t workerId);

private:
    std::unique_ptr<TThreadMerge> m_worker;
    bool m_running = false;
    std::uint64_t m_workerId = 0;
    std::vector<std::string> m_inputNames;
    std::int64_t m_endedTotalKiB = -1; // the total of the job that ended last
    std::string m_outputName;
};

} // namespace varnholt
