#include "ui/FileAdder.h"

#include "ui/FileListModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLocale>

#include <algorithm>
#include <string>
#include <utility>

namespace varnholt {

namespace {

// Posted by the worker that finishes the last file of an add.
const QEvent::Type AddDoneEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

constexpr int DeliverIntervalMs = 50;
// Files handed over at once: sized so that the window spends about BatchTargetMs on each
// batch; more wait for the next turn of the event loop, so that a long run of finished
// analyses never holds up the window.
constexpr int FirstBatch = 100;
constexpr int LeastBatch = 10;
constexpr int LargestBatch = 1000;
constexpr qint64 BatchTargetMs = 10;

} // namespace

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
        m_job->Stop();
    for (auto& job : m_gone)
        job->Stop();
    m_job.reset();
    m_gone.clear();
}

int TFileAdder::MaxWorkers()
{
    return TInputAnalysis::MaxWorkers();
}

int TFileAdder::Total() const
{
    return m_job ? static_cast<int>(m_job->Total()) : 0;
}

void TFileAdder::Add(const QStringList& fileNames, bool tolerateErrors)
{
    Reap();
    if (!m_job) {
        // The order of a folder's entries is the default locale's at the time of the call.
        m_job = std::make_unique<TInputAnalysis>(
            [locale = QLocale()] { return CollatorTextCompare(locale); },
            [this] { QCoreApplication::postEvent(this, new QEvent(AddDoneEvent)); });
        m_done = 0;
        m_refusals.clear();
        m_batch = FirstBatch;
        m_timer.start();
    }
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(fileNames.size()));
    for (const QString& fileName : fileNames)
        paths.push_back(fileName.toStdString());
    m_job->Add(paths, tolerateErrors);
    if (fileNames.isEmpty())
        QCoreApplication::postEvent(this, new QEvent(AddDoneEvent));
}

void TFileAdder::Cancel()
{
    if (!m_job)
        return;
    m_job->Stop();
    m_gone.push_back(std::move(m_job));
    m_done = 0;
    m_timer.stop();
    Reap();
    emit Finished(true);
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
    TInputAnalysis* job = m_job.get();
    AnalysedBatchRec batch = job->Take(static_cast<std::size_t>(m_batch));
    for (InputRefusalInfo& refusal : batch.Refusals)
        m_refusals.push_back(std::move(refusal));
    const int before = m_done;
    m_done = static_cast<int>(batch.Done);
    if (m_done != before) {
        QElapsedTimer clock;
        clock.start();
        emit RowsReady(batch.Rows, m_done, static_cast<int>(batch.Total));
        // The next batch in proportion to how long the window took over this one.
        const qint64 spent = std::max<qint64>(clock.elapsed(), 1);
        if (batch.Rows.size() >= static_cast<std::size_t>(m_batch) / 2)
            m_batch = static_cast<int>(
                std::clamp<qint64>(m_batch * BatchTargetMs / spent, LeastBatch, LargestBatch));
    }
    if (m_job.get() != job)
        return; // cancelled by a receiver
    if (batch.NextReady)
        QTimer::singleShot(0, this, [this] { Deliver(); });
    if (!batch.Complete)
        return;
    m_timer.stop();
    // Every file is analysed: the workers are ending, and are joined when this goes.
    const std::unique_ptr<TInputAnalysis> finished = std::move(m_job);
    m_done = 0;
    emit Finished(false);
}

std::vector<InputRefusalInfo> TFileAdder::TakeRefusals()
{
    return std::exchange(m_refusals, {});
}

void TFileAdder::Reap()
{
    std::erase_if(m_gone, [](const std::unique_ptr<TInputAnalysis>& job) { return job->Idle(); });
}

} // namespace varnholt
