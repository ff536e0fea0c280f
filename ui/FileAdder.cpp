#include "ui/FileAdder.h"

#include "formats/Lyrics3.h"
#include "formats/MPEGaudio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace varnholt {

namespace {

// Posted by the worker that finishes the last file of an add.
const QEvent::Type AddDoneEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

constexpr int DeliverIntervalMs = 50;
constexpr int WorkerNiceness = 5; // added to the process's nice value for the workers
// Files handed over at once: sized so that the window spends about BatchTargetMs on each
// batch; more wait for the next turn of the event loop, so that a long run of finished
// analyses never holds up the window.
constexpr int FirstBatch = 100;
constexpr int LeastBatch = 10;
constexpr int LargestBatch = 1000;
constexpr qint64 BatchTargetMs = 10;

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// ".MP3" or ".MP2" from the last dot of the file name (behind the last '/') on, in any case.
bool HasMpegExtension(const std::string& fileName)
{
    const std::size_t slash = fileName.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return false;
    std::string extension = fileName.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(), UpperAscii);
    return extension == ".MP3" || extension == ".MP2";
}

} // namespace

std::optional<TFileInfo> AnalyseForList(const std::string& fileName, bool tolerateErrors,
                                        TMPEGaudio& analyser)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0 || !HasMpegExtension(fileName))
        return std::nullopt;
    // A FIFO or device would hold the reader up indefinitely: it is not opened at all.
    const bool openable = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
    if (openable)
        analyser.LoadFromFile(fileName); // judged by Valid
    else
        analyser.Clear();
    if (!analyser.Valid() && !tolerateErrors)
        return std::nullopt;
    // With a frame found, the analysis read the Lyrics3 block just as a separate read would;
    // without one it was cleared with the analysis, and the separate read is made.
    std::int64_t lyrics3Size = 0;
    if (analyser.FrameHeader().Found) {
        lyrics3Size = analyser.Lyrics3().Size();
    } else if (openable) {
        TLyrics3 lyrics3;
        lyrics3.LoadFromFile(fileName);
        lyrics3Size = lyrics3.Size();
    }
    return MakeFileInfo(fileName, analyser, lyrics3Size);
}

struct TFileAdder::Job {
    struct Item {
        std::string FileName;
        bool TolerateErrors = false;
        bool Ready = false;
        std::optional<TFileInfo> Info;
    };

    std::mutex Mutex;
    std::deque<Item> Items;    // guarded by Mutex
    std::size_t Next = 0;      // guarded by Mutex: the next file to analyse
    std::size_t Completed = 0; // guarded by Mutex: files analysed
    int Active = 0;            // guarded by Mutex: workers that have not ended
    std::atomic<bool> Stop{false};
    std::vector<std::jthread> Workers; // user-interface thread only; joined first on destruction

    ~Job()
    {
        Stop = true;
        Workers.clear(); // joins
    }
};

TFileAdder::TFileAdder(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(DeliverIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        Deliver();
        Reap();
    });
}

TFileAdder::~TFileAdder()
{
    if (m_job)
        m_job->Stop = true;
    for (auto& job : m_gone)
        job->Stop = true;
    m_job.reset();
    m_gone.clear();
}

int TFileAdder::MaxWorkers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 2, 8);
}

int TFileAdder::Total() const
{
    if (!m_job)
        return 0;
    std::lock_guard lock(m_job->Mutex);
    return static_cast<int>(m_job->Items.size());
}

void TFileAdder::Add(const QStringList& fileNames, bool tolerateErrors)
{
    Reap();
    if (!m_job) {
        m_job = std::make_unique<Job>();
        m_done = 0;
        m_batch = FirstBatch;
        m_timer.start();
    }
    Job& job = *m_job;
    std::size_t waiting = 0;
    int active = 0;
    {
        std::lock_guard lock(job.Mutex);
        for (const QString& fileName : fileNames)
            job.Items.push_back({fileName.toStdString(), tolerateErrors, false, std::nullopt});
        waiting = job.Items.size() - job.Next;
        active = job.Active;
    }
    const int wanted =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(MaxWorkers()), waiting));
    for (; active < wanted; ++active) {
        {
            std::lock_guard lock(job.Mutex);
            ++job.Active;
        }
        job.Workers.emplace_back(&TFileAdder::Work, std::ref(job), this);
    }
    if (fileNames.isEmpty())
        QCoreApplication::postEvent(this, new QEvent(AddDoneEvent));
}

void TFileAdder::Cancel()
{
    if (!m_job)
        return;
    m_job->Stop = true;
    m_gone.push_back(std::move(m_job));
    m_done = 0;
    m_timer.stop();
    Reap();
    emit Finished(true);
}

void TFileAdder::Work(Job& job, QObject* receiver)
{
    // Below the user-interface thread, so that the window is served first on a busy machine.
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, thread, std::min(nice + WorkerNiceness, 19));
    TMPEGaudio analyser;
    std::unique_lock lock(job.Mutex);
    while (!job.Stop && job.Next < job.Items.size()) {
        const std::size_t index = job.Next++;
        const std::string fileName = job.Items[index].FileName;
        const bool tolerateErrors = job.Items[index].TolerateErrors;
        lock.unlock();
        std::optional<TFileInfo> info;
        try {
            info = AnalyseForList(fileName, tolerateErrors, analyser);
        } catch (...) {
            info.reset(); // out of memory: the file is left out
        }
        lock.lock();
        Job::Item& item = job.Items[index];
        item.Info = std::move(info);
        item.Ready = true;
        if (++job.Completed == job.Items.size())
            QCoreApplication::postEvent(receiver, new QEvent(AddDoneEvent));
    }
    --job.Active;
}

void TFileAdder::customEvent(QEvent* event)
{
    if (event->type() != AddDoneEvent) {
        QObject::customEvent(event);
        return;
    }
    Deliver();
    Reap();
}

void TFileAdder::Deliver()
{
    if (!m_job)
        return;
    Job* job = m_job.get();
    std::vector<TFileInfo> rows;
    const int before = m_done;
    int total = 0;
    bool more = false;
    {
        std::lock_guard lock(job->Mutex);
        auto done = static_cast<std::size_t>(m_done);
        const std::size_t limit = done + static_cast<std::size_t>(m_batch);
        while (done < job->Items.size() && done < limit && job->Items[done].Ready) {
            Job::Item& item = job->Items[done];
            if (item.Info)
                rows.push_back(std::move(*item.Info));
            item.Info.reset();
            ++done;
        }
        m_done = static_cast<int>(done);
        total = static_cast<int>(job->Items.size());
        more = done == limit && done < job->Items.size() && job->Items[done].Ready;
    }
    if (m_done != before) {
        QElapsedTimer clock;
        clock.start();
        emit RowsReady(rows, m_done, total);
        // The next batch in proportion to how long the window took over this one.
        const qint64 spent = std::max<qint64>(clock.elapsed(), 1);
        if (rows.size() >= static_cast<std::size_t>(m_batch) / 2)
            m_batch = static_cast<int>(
                std::clamp<qint64>(m_batch * BatchTargetMs / spent, LeastBatch, LargestBatch));
    }
    if (m_job.get() != job)
        return; // cancelled by a receiver
    if (more)
        QTimer::singleShot(0, this, [this] { Deliver(); });
    if (m_done < total)
        return;
    m_timer.stop();
    const std::unique_ptr<Job> finished = std::move(m_job);
    m_done = 0;
    finished->Workers.clear(); // every file is analysed: the workers are ending
    emit Finished(false);
}

void TFileAdder::Reap()
{
    std::erase_if(m_gone, [](const std::unique_ptr<Job>& job) {
        std::lock_guard lock(job->Mutex);
        return job->Active == 0;
    });
}

} // namespace varnholt
