#include "ui/FileAdder.h"

#include "formats/MPEGaudio.h"
#include "merge/InputFiles.h"
#include "ui/FileListModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <sys/resource.h>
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

} // namespace

struct TFileAdder::Job {
    // A path as it was given, a file or a folder, waiting to be expanded into files.
    struct Input {
        std::string Path;
        bool TolerateErrors = false;
    };
    struct Item {
        std::string FileName;
        bool TolerateErrors = false;
        bool Ready = false;
        std::optional<TFileInfo> Info;
        InputRefusal Refusal = InputRefusal::Missing; // without Info: why
    };

    explicit Job(const QLocale& locale) : Locale(locale) {}

    std::mutex Mutex;
    std::condition_variable Changed; // items appended, the expansion ended, or Stop
    std::deque<Input> Inputs;        // guarded by Mutex: paths not yet expanded, in order
    bool Expanding = false;          // guarded by Mutex: a worker is expanding paths into Items
    std::deque<Item> Items;          // guarded by Mutex
    std::vector<AddRefusalInfo> FolderErrors; // guarded by Mutex: folders that could not be listed
    std::size_t Next = 0;                     // guarded by Mutex: the next file to analyse
    std::size_t Completed = 0;                // guarded by Mutex: files analysed
    int Active = 0;                           // guarded by Mutex: workers that have not ended
    std::atomic<bool> Stop{false};
    const QLocale Locale;              // the order of a folder's entries; set before the start
    std::vector<std::jthread> Workers; // user-interface thread only; joined first on destruction

    // Whether files may still be appended to Items. Mutex held.
    bool MoreToCome() const { return Expanding || !Inputs.empty(); }

    // Asks the workers to end, waking those that wait for files.
    void RequestStop()
    {
        {
            std::lock_guard lock(Mutex);
            Stop = true;
        }
        Changed.notify_all();
    }

    ~Job()
    {
        RequestStop();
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
        m_job->RequestStop();
    for (auto& job : m_gone)
        job->RequestStop();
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
    return static_cast<int>(m_job->Items.size() + m_job->Inputs.size());
}

void TFileAdder::Add(const QStringList& fileNames, bool tolerateErrors)
{
    Reap();
    if (!m_job) {
        m_job = std::make_unique<Job>(QLocale());
        m_done = 0;
        m_refusals.clear();
        m_batch = FirstBatch;
        m_timer.start();
    }
    Job& job = *m_job;
    int active = 0;
    {
        std::lock_guard lock(job.Mutex);
        for (const QString& fileName : fileNames)
            job.Inputs.push_back({fileName.toStdString(), tolerateErrors});
        active = job.Active;
    }
    job.Changed.notify_all();
    // A folder may hold any number of files: all workers start, and those without a file to
    // analyse wait until the expansion has given them one or has ended.
    const int wanted = fileNames.isEmpty() ? 0 : MaxWorkers();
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
    m_job->RequestStop();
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
    while (!job.Stop) {
        if (job.Next == job.Items.size()) {
            if (!job.Inputs.empty() && !job.Expanding) {
                Expand(job, lock, receiver);
            } else if (job.Expanding) {
                job.Changed.wait(lock);
            } else {
                break; // every file is taken and none will come
            }
            continue;
        }
        const std::size_t index = job.Next++;
        const std::string fileName = job.Items[index].FileName;
        const bool tolerateErrors = job.Items[index].TolerateErrors;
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
        Job::Item& item = job.Items[index];
        item.Info = std::move(info);
        item.Refusal = refusal;
        item.Ready = true;
        if (++job.Completed == job.Items.size() && !job.MoreToCome())
            QCoreApplication::postEvent(receiver, new QEvent(AddDoneEvent));
    }
    --job.Active;
}

void TFileAdder::Expand(Job& job, std::unique_lock<std::mutex>& lock, QObject* receiver)
{
    // One worker at a time takes the given paths in order, so the files keep their place.
    job.Expanding = true;
    std::optional<TextCompare> compare; // made in this thread, when a folder needs it
    while (!job.Stop && !job.Inputs.empty()) {
        // The path stays queued while it is expanded: it counts as one file until then.
        const Job::Input input = job.Inputs.front();
        lock.unlock();
        ExpandedInputsInfo expanded;
        try {
            if (!compare)
                compare = CollatorTextCompare(job.Locale);
            // A folder that cannot be listed adds nothing, as a missing file does.
            expanded = ExpandFolders({input.Path}, *compare);
        } catch (...) {
            expanded = {}; // out of memory: the path is left out
        }
        std::vector<std::string>& files = expanded.Files;
        lock.lock();
        for (const FolderErrorRec& error : expanded.Errors)
            job.FolderErrors.push_back({error.Path, InputRefusal::FolderUnreadable, error.Error});
        job.Inputs.pop_front();
        for (std::string& file : files)
            job.Items.push_back({std::move(file), input.TolerateErrors, false, std::nullopt});
        job.Changed.notify_all();
    }
    job.Expanding = false;
    job.Changed.notify_all();
    if (!job.Stop && job.Inputs.empty() && job.Completed == job.Items.size())
        QCoreApplication::postEvent(receiver, new QEvent(AddDoneEvent));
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
    bool moreToCome = false;
    {
        std::lock_guard lock(job->Mutex);
        auto done = static_cast<std::size_t>(m_done);
        const std::size_t limit = done + static_cast<std::size_t>(m_batch);
        while (done < job->Items.size() && done < limit && job->Items[done].Ready) {
            Job::Item& item = job->Items[done];
            if (item.Info)
                rows.push_back(std::move(*item.Info));
            else
                m_refusals.push_back({item.FileName, item.Refusal, {}});
            item.Info.reset();
            ++done;
        }
        m_done = static_cast<int>(done);
        total = static_cast<int>(job->Items.size());
        for (AddRefusalInfo& error : job->FolderErrors)
            m_refusals.push_back(std::move(error));
        job->FolderErrors.clear();
        moreToCome = job->MoreToCome();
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
    if (m_done < total || moreToCome)
        return;
    m_timer.stop();
    const std::unique_ptr<Job> finished = std::move(m_job);
    m_done = 0;
    finished->Workers.clear(); // every file is analysed: the workers are ending
    emit Finished(false);
}

std::vector<AddRefusalInfo> TFileAdder::TakeRefusals()
{
    return std::exchange(m_refusals, {});
}

void TFileAdder::Reap()
{
    std::erase_if(m_gone, [](const std::unique_ptr<Job>& job) {
        std::lock_guard lock(job->Mutex);
        return job->Active == 0;
    });
}

} // namespace varnholt
