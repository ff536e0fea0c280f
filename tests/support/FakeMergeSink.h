#pragma once
// A progress sink for merge tests that marshals nothing: it records every call of the worker,
// can hold the worker inside UpdateProgress (as a busy window would), and lets the test thread
// wait for the completion, as a front end's main thread would.

#include "merge/TMergeThread.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace varnholt::test {

class TFakeMergeSink : public IMergeProgress {
public:
    // When set before the worker starts, MergeDone records whether a descriptor of this process
    // still refers to that file.
    std::string WatchedOutput;

    void UpdateProgress(std::int64_t bytesDone) override;
    void MergeDone(std::uint64_t workerId) override;

    // Waits until MergeDone has been called; returns its worker id.
    std::uint64_t WaitDone();
    // Blocks the next UpdateProgress calls until Release(); WaitBlocked() waits until one is held.
    void Block();
    void WaitBlocked();
    void Release();

    // Copies of what was recorded (safe while the worker runs).
    std::vector<std::int64_t> Updates() const;
    std::vector<std::uint64_t> DoneIds() const;
    // True when a call of UpdateProgress came after MergeDone.
    bool UpdateAfterDone() const;
    bool OutputOpenAtDone() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::int64_t> m_updates;
    std::vector<std::uint64_t> m_doneIds;
    bool m_updateAfterDone = false;
    bool m_outputOpenAtDone = false;
    bool m_blocking = false;
    bool m_blocked = false;
};

// True when a descriptor of this process refers to `path`.
bool FileOpenInProcess(const std::string& path);

} // namespace varnholt::test
