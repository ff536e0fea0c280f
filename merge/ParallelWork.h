#pragma once
// Work on several inputs at once: each input handed to the next free thread of a few, the first
// failure ending the rest, and the bytes worked through reported from the thread that waits.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

namespace varnholt {

// What the threads share with the one that waits for them.
struct ParallelWorkRec {
    std::mutex Mutex;
    std::condition_variable_any Changed;
    std::int64_t BytesDone = 0; // bytes worked through, over all inputs
    std::size_t Running = 0;    // threads not yet ended
    bool Failed = false;
    std::string FileName, Reason; // of the first failure
};

// Runs `work(i, stop)` for every i below `count` on at most `threads` threads (0: one per core),
// until one returns false or `stop` is requested; `work` adds to `shared.BytesDone` under its
// mutex and notifies `shared.Changed`, and records a failure there. Meanwhile the calling thread
// hands each new `shared.BytesDone` to `progress` (when given). Returns when every thread ended.
void RunInParallel(std::size_t count, unsigned threads, const std::stop_token& stop,
                   ParallelWorkRec& shared, const std::function<void(std::int64_t)>& progress,
                   const std::function<bool(std::size_t, const std::stop_token&)>& work);

} // namespace varnholt
