/*
 * Records a worker's calls and lets a test thread hold and release that worker. One mutex guards
 * the recorded state and the flags, and one condition variable carries the signals in both
 * directions. A test calls Block, waits in WaitBlocked until an update is held, then calls
 * Release, and WaitDone waits for the completion. The open-file check reads /proc/self/fd and so
 * relies on Linux.
 */
#include "tests/support/FakeMergeSink.h"

#include <filesystem>

namespace varnholt::test {

void TFakeMergeSink::UpdateProgress(std::int64_t bytesDone)
{
    std::unique_lock lock(m_mutex);
    m_updates.push_back(bytesDone);
    if (!m_doneIds.empty())
        m_updateAfterDone = true;
    if (m_blocking) {
        m_blocked = true;
        m_changed.notify_all();
        // Waiting gives up the mutex, so WaitBlocked, Release and the getters can proceed while
        // the worker is held here.
        m_changed.wait(lock, [this] { return !m_blocking; });
        m_blocked = false;
    }
}

void TFakeMergeSink::MergeDone(std::uint64_t workerId)
{
    // The scan runs before the lock is taken and before the id is stored, so WaitDone cannot
    // return until its result is recorded.
    const bool open = !WatchedOutput.empty() && FileOpenInProcess(WatchedOutput);
    std::lock_guard lock(m_mutex);
    m_outputOpenAtDone = open;
    m_doneIds.push_back(workerId);
    m_changed.notify_all();
}

std::uint64_t TFakeMergeSink::WaitDone()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_doneIds.empty(); });
    return m_doneIds.front();
}

void TFakeMergeSink::Block()
{
    std::lock_guard lock(m_mutex);
    m_blocking = true;
}

void TFakeMergeSink::WaitBlocked()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_blocked; });
}

void TFakeMergeSink::Release()
{
    std::lock_guard lock(m_mutex);
    m_blocking = false;
    m_changed.notify_all();
}

std::vector<std::int64_t> TFakeMergeSink::Updates() const
{
    std::lock_guard lock(m_mutex);
    return m_updates;
}

std::vector<std::uint64_t> TFakeMergeSink::DoneIds() const
{
    std::lock_guard lock(m_mutex);
    return m_doneIds;
}

bool TFakeMergeSink::UpdateAfterDone() const
{
    std::lock_guard lock(m_mutex);
    return m_updateAfterDone;
}

bool TFakeMergeSink::OutputOpenAtDone() const
{
    std::lock_guard lock(m_mutex);
    return m_outputOpenAtDone;
}

bool FileOpenInProcess(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(path, ec);
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        if (!linkError && target == wanted)
            return true;
    }
    return false;
}

} // namespace varnholt::test
