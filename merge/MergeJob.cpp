/*
 * Owns at most one worker at a time: a start creates it, and the handled completion joins it,
 * takes its result and frees it, which makes room for the next start.
 */
#include "merge/MergeJob.h"

#include <utility>

namespace varnholt {

TMergeJob::~TMergeJob() = default; // the worker's destructor stops and joins it

bool TMergeJob::StartMerge(MergeRequestRec request, IMergeProgress& progress)
{
    if (m_running)
        return false;
    // Copied before the request is moved into the worker, which leaves it unusable here.
    m_outputName = request.OutputName;
    m_inputNames = request.InputNames;
    m_worker = std::make_unique<TThreadMerge>(std::move(request), progress);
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
    result.Inputs = m_inputNames.size();
    // Read before the reset, as TotalKiB() has no worker to ask afterwards.
    m_endedTotalKiB = m_worker->TotalKiB();
    m_worker.reset();
    m_running = false;
    return result;
}

} // namespace varnholt
