#include "merge/FileDetails.h"

#include <utility>

namespace varnholt {

TFileDetailsLoader::TFileDetailsLoader(std::function<void()> ready)
    : m_ready(std::move(ready)), m_thread([this](const std::stop_token& stop) { Work(stop); })
{
}

TFileDetailsLoader::~TFileDetailsLoader()
{
    m_thread.request_stop(); // wakes the wait in Work
    m_thread.join();
}

std::uint64_t TFileDetailsLoader::Load(const std::string& fileName)
{
    std::uint64_t request = 0;
    {
        std::lock_guard lock(m_mutex);
        request = ++m_latest;
        m_pending = fileName;
        m_result.reset();
    }
    m_changed.notify_all();
    return request;
}

void TFileDetailsLoader::Cancel()
{
    std::lock_guard lock(m_mutex);
    ++m_latest; // a load in progress is now overtaken
    m_pending.reset();
    m_result.reset();
}

std::optional<FileDetailsRec> TFileDetailsLoader::Take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_result, std::nullopt);
}

void TFileDetailsLoader::Work(const std::stop_token& stop)
{
    std::unique_lock lock(m_mutex);
    while (m_changed.wait(lock, stop, [this] { return m_pending.has_value(); })) {
        FileDetailsRec details;
        details.Request = m_latest;
        details.FileName = std::move(*m_pending);
        m_pending.reset();
        lock.unlock();
        try {
            details.Analysis.LoadFromFile(details.FileName); // judged by Valid
            details.Cover = LoadCoverSize(details.FileName); // none for an unreadable file
        } catch (...) {
            // Out of memory: shown as a file that cannot be read.
            details.Analysis.Clear();
            details.Cover = {};
        }
        lock.lock();
        if (details.Request != m_latest || stop.stop_requested())
            continue; // overtaken: the next request may be waiting already
        m_result = std::move(details);
        lock.unlock();
        m_ready();
        lock.lock();
    }
}

} // namespace varnholt
