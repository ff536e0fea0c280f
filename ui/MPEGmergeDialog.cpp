#include "ui/MPEGmergeDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace varnholt {

namespace {

// How often the bar follows the worker's count: about once per frame of a 60 Hz display.
constexpr int ProgressPollMs = 16;

} // namespace

TMergeDoneEvent::TMergeDoneEvent(std::uint64_t workerId) : QEvent(EventType())
{
    m_workerId.store(workerId, std::memory_order_release);
}

QEvent::Type TMergeDoneEvent::EventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void TMergeProgressAdapter::UpdateProgress(std::int64_t bytesDone)
{
    m_bytesDone.store(bytesDone, std::memory_order_relaxed);
}

void TMergeProgressAdapter::ReadyToCommit(std::uint64_t workerId, const std::stop_token& stop)
{
    m_postedId = workerId;
    QCoreApplication::postEvent(&m_receiver, new TMergeDoneEvent(workerId));
    std::unique_lock lock(m_gateMutex);
    m_gate.wait(lock, stop, [&] { return m_releasedId == workerId; });
}

void TMergeProgressAdapter::MergeDone(std::uint64_t workerId)
{
    if (m_postedId != workerId)
        QCoreApplication::postEvent(&m_receiver, new TMergeDoneEvent(workerId));
}

void TMergeProgressAdapter::Release(std::uint64_t workerId)
{
    {
        std::lock_guard lock(m_gateMutex);
        m_releasedId = workerId;
    }
    m_gate.notify_all();
}

int ProgressBarShift(std::int64_t totalKiB)
{
    int shift = 0;
    while (totalKiB > std::numeric_limits<int>::max()) {
        totalKiB >>= 1;
        ++shift;
    }
    return shift;
}

TFMPEGmerge::TFMPEGmerge(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FMPEGmerge"));
    setWindowTitle(tr("Merging files..."));
    setModal(false);
    setFixedSize(289, 96);

    PB = new QProgressBar(this);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setGeometry(28, 18, 233, 17);
    PB->setRange(0, 100);
    PB->setValue(0);
    PB->setTextVisible(false);

    Button1 = new QPushButton(tr("&Abort"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(107, 56, 75, 25);
    Button1->setAutoDefault(true);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TFMPEGmerge::Button1Click);

    m_pollTimer.setInterval(ProgressPollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &TFMPEGmerge::PollProgress);

    TMergeDoneEvent::EventType();
}

TFMPEGmerge::~TFMPEGmerge()
{
    // The window that would hear of the end may already be gone: nothing is emitted. The worker's
    // completion event, still queued, goes with this object.
    if (m_job.Running())
        StopAndJoin(true);
}

void TFMPEGmerge::StartMerge(const std::vector<std::string>& inputNames,
                             const std::string& outputName, TagFlags tagFlags,
                             const TID3v1& id3v1Tag, const TID3v2& id3v2Tag)
{
    OutputOptionsRec plain;
    plain.FixVBRHeader = false;
    plain.AddChapters = false;
    StartMerge(inputNames, outputName, tagFlags, id3v1Tag, id3v2Tag, plain);
}

void TFMPEGmerge::StartMerge(const std::vector<std::string>& inputNames,
                             const std::string& outputName, TagFlags tagFlags,
                             const TID3v1& id3v1Tag, const TID3v2& id3v2Tag,
                             const OutputOptionsRec& options)
{
    if (m_job.Running())
        return;
    // The bar is only moved by this thread's timer, so it is set up in time although the worker
    // is already running.
    m_progress.Reset();
    m_bytesShown = 0;
    if (!m_job.StartMerge(inputNames, outputName, tagFlags, id3v1Tag, id3v2Tag, options,
                          m_progress))
        return;

    const std::int64_t totalKiB = m_job.TotalKiB();
    m_barShift = ProgressBarShift(totalKiB);
    if (totalKiB <= 0) {
        // Everything below 1 KiB: an empty bar that fills once a KiB has been copied.
        PB->setRange(0, 1);
        PB->setValue(0);
    } else {
        PB->setRange(1, static_cast<int>(totalKiB >> m_barShift));
        PB->setValue(1);
    }
    m_pollTimer.start();
    show();
    activateWindow();
}

void TFMPEGmerge::UpdateProgress(qint64 bytesDone)
{
    // Positions beyond the maximum show as full; the bar itself would ignore them.
    const qint64 position =
        std::clamp<qint64>((bytesDone / 1024) >> m_barShift, PB->minimum(), PB->maximum());
    if (position != PB->value())
        PB->setValue(static_cast<int>(position));
}

void TFMPEGmerge::PollProgress()
{
    ShowBytesDone(m_progress.BytesDone());
}

void TFMPEGmerge::ShowBytesDone(std::int64_t bytesDone)
{
    while (m_bytesShown < bytesDone) {
        m_bytesShown = std::min(m_bytesShown + MergePieceSize, bytesDone);
        UpdateProgress(m_bytesShown);
    }
}

void TFMPEGmerge::Button1Click()
{
    if (m_job.Running())
        Finish(StopAndJoin(false));
}

bool TFMPEGmerge::event(QEvent* e)
{
    if (e->type() == TMergeDoneEvent::EventType()) {
        WMMergeDone(static_cast<TMergeDoneEvent*>(e)->WorkerId());
        return true;
    }
    return QDialog::event(e);
}

void TFMPEGmerge::closeEvent(QCloseEvent* e)
{
    // Not the base class's handler: that would reject, which is Abort here.
    if (m_job.Running())
        Finish(StopAndJoin(true));
    e->accept();
}

void TFMPEGmerge::reject()
{
    Button1Click();
}

void TFMPEGmerge::WMMergeDone(std::uint64_t workerId)
{
    // The worker may be waiting to put the output in place: it goes on, and the join below lasts
    // as long as that takes. A completion of a worker already joined by Abort or closing, or of
    // no job, is ignored.
    if (m_job.Running() && workerId == m_job.WorkerId())
        m_progress.Release(workerId);
    std::optional<MergeJobResult> result = m_job.HandleMergeDone(workerId);
    if (!result)
        return;
    ShowBytesDone(m_progress.BytesDone());
    Finish(*result);
}

MergeJobResult TFMPEGmerge::StopAndJoin(bool keepPartial)
{
    if (keepPartial)
        m_job.TerminateKeepingPartial();
    else
        m_job.Terminate();
    // The stop also ends a wait before the output is put in place. The worker's completion
    // event, if posted, is then a stray.
    return *m_job.HandleMergeDone(m_job.WorkerId());
}

void TFMPEGmerge::Finish(const MergeJobResult& result)
{
    m_pollTimer.stop();
    hide();
    emit MergeFinished(result);
}

} // namespace varnholt
