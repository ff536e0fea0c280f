/*
 * Spreads numbered pieces of work over a few threads while the calling thread waits and reports
 * progress. The workers draw their numbers from one atomic counter and meet the caller through the
 * shared record, whose mutex guards the running count and the byte total. A failure or a stop only
 * requests cancellation, so work already begun has to watch its token to end early.
 */
#include "merge/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace varnholt {

void RunInParallel(std::size_t count, unsigned threads, const std::stop_token& stop,
                   ParallelWorkRec& shared, const std::function<void(std::int64_t)>& progress,
                   const std::function<bool(std::size_t, const std::stop_token&)>& work)
{
    if (count == 0)
        return;
    if (threads == 0)
        threads = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t running = std::min<std::size_t>(threads, count);
    shared.Running = running;
    // The work ends on the caller's stop, and on the first failure.
    std::stop_source cancel;
    const std::stop_callback forward(stop, [&cancel] { cancel.request_stop(); });
    std::atomic<std::size_t> next{0};
    // Declared after `cancel` and `next`, so the threads are joined before the objects they refer
    // to are destroyed.
    std::vector<std::jthread> workers;
    workers.reserve(running);
    for (std::size_t t = 0; t < running; ++t)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) {
                if (cancel.stop_requested())
                    break;
                if (!work(i, cancel.get_token()))
                    cancel.request_stop();
            }
            {
                // Counted down under the mutex, so the waiting thread cannot miss the change
                // between its test and its sleep.
                const std::lock_guard lock(shared.Mutex);
                --shared.Running;
            }
            shared.Changed.notify_all();
        });
    std::int64_t shown = 0;
    std::unique_lock lock(shared.Mutex);
    while (shared.Running > 0) {
        shared.Changed.wait(lock, [&] { return shared.Running == 0 || shared.BytesDone != shown; });
        if (shared.BytesDone != shown) {
            shown = shared.BytesDone;
            if (progress) {
                // The callback runs unlocked, so a slow one does not hold up workers adding their
                // bytes.
                lock.unlock();
                progress(shown);
                lock.lock();
            }
        }
    }
}

} // namespace varnholt
