#include "ui/MPEGmergeDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace varnholt {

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
    m_bytesDone.store(bytesDone, std::memory_order_release);
    // The string form: the call is queued to the dialog's thread and this thread waits for it.
    QMetaObject::invokeMethod(&m_dialog, "ServeProgress", Qt::BlockingQueuedConnection);
}

void TMergeProgressAdapter::MergeDone(std::uint64_t workerId)
{
    QCoreApplication::postEvent(&m_dialog, new TMergeDoneEvent(workerId));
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

    TMergeDoneEvent::EventType();
}

TFMPEGmerge::~TFMPEGmerge()
{
    // The worker may be waiting for a progress update in this thread: wait with events flowing.
    m_destroying = true;
    if (m_job.Running() && m_waitLoop == nullptr) {
        m_closing = true;
        StopAndWait();
    }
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
    // The worker's first report can only be handled once control is back in the event loop,
    // so the bar is set up in time although the worker is already running.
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

void TFMPEGmerge::ServeProgress()
{
    UpdateProgress(m_progress.BytesDone());
}

void TFMPEGmerge::Button1Click()
{
    if (!m_job.Running() || m_waitLoop != nullptr)
        return;
    m_aborting = true;
    StopAndWait();
    m_aborting = false;
    Finish(m_abortResult);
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
    if (m_job.Running() && m_waitLoop == nullptr) {
        m_closing = true;
        StopAndWait();
        m_closing = false;
    }
    e->accept();
}

void TFMPEGmerge::reject()
{
    Button1Click();
}

void TFMPEGmerge::WMMergeDone(std::uint64_t workerId)
{
    std::optional<MergeJobResult> result = m_job.HandleMergeDone(workerId);
    if (!result)
        return;
    if (m_waitLoop != nullptr)
        m_waitLoop->quit();
    if (m_aborting)
        m_abortResult = *result; // Abort finishes once its wait has ended
    else
        Finish(*result);
}

void TFMPEGmerge::StopAndWait()
{
    // Closing the window keeps the part joined so far; Abort keeps nothing.
    if (m_closing)
        m_job.TerminateKeepingPartial();
    else
        m_job.Terminate();
    // The worker's end arrives as an event; until then progress calls must still be served.
    while (m_job.Running()) {
        // A progress call or the end may already be queued behind the event being delivered
        // now (when this wait starts from a queued call): a nested loop is not woken for those,
        // so they are served first. What the worker posts from now on wakes the loop.
        QCoreApplication::sendPostedEvents(this);
        if (!m_job.Running())
            break;
        QEventLoop loop;
        m_waitLoop = &loop;
        loop.exec();
        m_waitLoop = nullptr;
    }
}

void TFMPEGmerge::Finish(const MergeJobResult& result)
{
    hide();
    if (!m_destroying)
        emit MergeFinished(result);
}

} // namespace varnholt
