#include "merge/InputAnalysis.h"

#include "formats/MPEGaudio.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace varnholt {

namespace {

constexpr int WorkerNiceness = 5; // added to the process's nice value for the workers

// Below the thread that takes the results, so that a window is served first on a busy machine.
void LowerPriority()
{
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, thread, std::min(nice + WorkerNiceness, 19));
}

} // namespace

TInputAnalysis::TInputAnalysis(std::function<TextCompare()> makeCompare,
                               std::function<void()> finished, std::size_t maxAhead)
    : m_makeCompare(std::move(makeCompare)), m_finished(std::move(finished)),
      m_maxAhead(std::max<std::size_t>(maxAhead, 1))
{
}

TInputAnalysis::~TInputAnalysis()
{
    Stop();
    m_workers.clear(); // joins
}

int TInputAnalysis::MaxWorkers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 2, 8);
}

void TInputAnalysis::Add(const std::vector<std::string>& paths, bool tolerateErrors)
{
    if (paths.empty())
        return;
    int active = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const std::string& path : paths)
            m_inputs.push_back({path, tolerateErrors});
        active = m_active;
    }
    m_changed.notify_all();
    // A folder may hold any number of files: all workers start, and those without a file to
    // analyse wait until the expansion has given them one or has ended.
    for (; active < MaxWorkers(); ++active) {
        {
            std::lock_guard lock(m_mutex);
            ++m_active;
        }
        m_workers.emplace_back([this] { Work(); });
    }
}

void TInputAnalysis::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
}

bool TInputAnalysis::Idle() const
{
    std::lock_guard lock(m_mutex);
    return m_active == 0;
}

std::size_t TInputAnalysis::Total() const
{
    std::lock_guard lock(m_mutex);
    return Known() + m_inputs.size();
}

std::size_t TInputAnalysis::Analysed() const
{
    std::lock_guard lock(m_mutex);
    return m_completed;
}

AnalysedBatchRec TInputAnalysis::Take(std::size_t limit)
{
    AnalysedBatchRec batch;
    {
        std::lock_guard lock(m_mutex);
        std::size_t taken = 0;
        while (taken < limit && !m_items.empty() && m_items.front().Ready) {
            Item& item = m_items.front();
            if (item.Info)
                batch.Rows.push_back(std::move(*item.Info));
            else
                batch.Refusals.push_back({std::move(item.FileName), item.Refusal, {}});
            m_items.pop_front();
            ++m_taken;
            ++taken;
        }
        for (InputRefusalInfo& error : m_folderErrors)
            batch.Refusals.push_back(std::move(error));
        m_folderErrors.clear();
        batch.Done = m_taken;
        batch.Total = Known();
        batch.NextReady = !m_items.empty() && m_items.front().Ready;
        batch.Complete = m_items.empty() && !MoreToCome();
    }
    m_changed.notify_all(); // room for the workers that ran ahead
    return batch;
}

void TInputAnalysis::Work()
{
    LowerPriority();
    TMPEGaudio analyser;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_next == Known()) {
            if (!m_inputs.empty() && !m_expanding)
                Expand(lock);
            else if (m_expanding)
                m_changed.wait(lock);
            else
                break; // every file is taken and none will come
            continue;
        }
        if (m_next - m_taken >= m_maxAhead) {
            m_changed.wait(lock); // far enough ahead of the taker
            continue;
        }
        const std::size_t index = m_next++;
        const Item& next = m_items[index - m_taken];
        const std::string fileName = next.FileName;
        const bool tolerateErrors = next.TolerateErrors;
        lock.unlock();
        std::optional<TFileInfo> info;
        InputRefusal refusal = InputRefusal::NoValidAudio;
        try {
            InputCheckRec check = CheckInput(fileName, analyser);
            refusal = check.Refusal;
            // With errors tolerated, a file that cannot be read is listed with cleared figures.
            if (InputTaken(check, tolerateErrors ? Tolerance::UnreadToo : Tolerance::None))
                info = std::move(check.Row);
        } catch (...) {
            info.reset(); // out of memory: the file is left out
        }
        lock.lock();
        // Nothing is taken beyond a file that is not ready, so the item is still there.
        Item& item = m_items[index - m_taken];
        item.Info = std::move(info);
        item.Refusal = refusal;
        item.Ready = true;
        if (++m_completed == Known() && !MoreToCome())
            m_finished();
    }
    --m_active;
}

void TInputAnalysis::Expand(std::unique_lock<std::mutex>& lock)
{
    // One worker at a time takes the given paths in order, so the files keep their place.
    m_expanding = true;
    std::optional<TextCompare> compare; // made in this thread, when a folder needs it
    while (!m_stop && !m_inputs.empty()) {
        // The path stays queued while it is expanded: it counts as one file until then.
        const Input input = m_inputs.front();
        lock.unlock();
        ExpandedInputsInfo expanded;
        try {
            if (!compare)
                compare = m_makeCompare();
            // A folder that cannot be listed adds nothing, as a missing file does.
            expanded = ExpandFolders({input.Path}, *compare);
        } catch (...) {
            expanded = {}; // out of memory: the path is left out
        }
        lock.lock();
        for (const FolderErrorRec& error : expanded.Errors)
            m_folderErrors.push_back({error.Path, InputRefusal::FolderUnreadable, error.Error});
        m_inputs.pop_front();
        for (std::string& file : expanded.Files)
            m_items.push_back({std::move(file), input.TolerateErrors, false, std::nullopt});
        m_changed.notify_all();
    }
    m_expanding = false;
    m_changed.notify_all();
    if (!m_stop && m_inputs.empty() && m_completed == Known())
        m_finished();
}

} // namespace varnholt
