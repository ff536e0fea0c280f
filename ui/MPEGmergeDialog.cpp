#include "ui/MPEGmergeDialog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace varnholt {

namespace {

// How often the bar follows the worker's count: about once per frame of a 60 Hz display.
constexpr int ProgressPollMs = 16;

// What assistive technology reads of a TPercentBar: its share in per cent, not its KiB.
class TPercentBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TPercentBarAccessible(TPercentBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return TFMPEGmerge::tr("%1 %").arg(Bar()->Percent());
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return Bar()->Percent(); }
    void setCurrentValue(const QVariant& /*value*/) override {} // shows progress only
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    TPercentBar* Bar() const { return static_cast<TPercentBar*>(widget()); }
};

QAccessibleInterface* PercentBarFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(TPercentBar::staticMetaObject.className()) &&
        object != nullptr && object->isWidgetType())
        return new TPercentBarAccessible(static_cast<TPercentBar*>(object));
    return nullptr;
}

} // namespace

TPercentBar::TPercentBar(QWidget* parent) : QProgressBar(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(PercentBarFactory);
        return true;
    }();
    (void)installed;
}

int TPercentBar::Percent() const
{
    const qint64 span = qint64{maximum()} - minimum();
    if (span <= 0)
        return value() >= maximum() && value() > minimum() ? 100 : 0;
    const qint64 done = std::clamp<qint64>(qint64{value()} - minimum(), 0, span);
    return static_cast<int>(done * 100 / span);
}

TMergeDoneEvent::TMergeDoneEvent(std::uint64_t workerId, MergeEndStage stage) : QEvent(EventType())
{
    m_stage.store(stage, std::memory_order_release);
    m_workerId.store(workerId, std::memory_order_release);
}

QEvent::Type TMergeDoneEvent::EventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void TMergeProgressAdapter::ReadyToCommit(std::uint64_t workerId, const std::stop_token& stop)
{
    QCoreApplication::postEvent(&m_receiver,
                                new TMergeDoneEvent(workerId, MergeEndStage::CommitPoint));
    std::unique_lock lock(m_gateMutex);
    m_gate.wait(lock, stop, [&] { return m_releasedId == workerId; });
}

void TMergeProgressAdapter::MergeDone(std::uint64_t workerId)
{
    QCoreApplication::postEvent(&m_receiver, new TMergeDoneEvent(workerId, MergeEndStage::LastAct));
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

    PB = new TPercentBar(this);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setGeometry(28, 18, 233, 17);
    PB->setRange(0, 100);
    PB->setValue(0);
    PB->setTextVisible(false);
    PB->setAccessibleName(tr("Merge progress"));
    PB->setAccessibleDescription(tr("How much of the files has been joined, in per cent"));

    Button1 = new QPushButton(tr("&Abort"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(107, 56, 75, 25);
    Button1->setAutoDefault(true);
    Button1->setDefault(true);
    Button1->setAccessibleDescription(
        tr("Stops the merge; the output keeps what it held before (Enter or Escape)"));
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

void TFMPEGmerge::StartMerge(MergeRequestRec request)
{
    if (m_job.Running())
        return;
    // The bar is only moved by this thread's timer, so it is set up in time although the worker
    // is already running.
    m_bytesShown = 0;
    m_committing = false;
    if (!m_job.StartMerge(std::move(request), m_progress))
        return;
    // Busy until the worker has planned the job.
    m_barSet = false;
    m_barShift = 0;
    PB->setRange(0, 0);
    PB->setValue(0);
    m_pollTimer.start();
    show();
    activateWindow();
}

void TFMPEGmerge::SetBarRange(std::int64_t totalKiB)
{
    m_barSet = true;
    m_barShift = ProgressBarShift(totalKiB);
    if (totalKiB <= 0) {
        // Everything below 1 KiB: an empty bar that fills once a KiB has been copied.
        PB->setRange(0, 1);
        PB->setValue(0);
    } else {
        PB->setRange(1, static_cast<int>(totalKiB >> m_barShift));
        PB->setValue(1);
    }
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
    if (!m_barSet) {
        const std::int64_t totalKiB = m_job.TotalKiB();
        if (totalKiB < 0)
            return; // still planning
        SetBarRange(totalKiB);
    }
    ShowBytesDone(m_job.BytesDone());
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
    if (!m_job.Running())
        return;
    if (!m_committing) // once the output is being put in place, the job ends as done
        Finish(StopAndJoin(false));
}

void TFMPEGmerge::SetCloseQuestion(std::function<CloseChoice()> question)
{
    m_closeQuestion = std::move(question);
}

bool TFMPEGmerge::event(QEvent* e)
{
    if (e->type() == TMergeDoneEvent::EventType()) {
        const auto* end = static_cast<TMergeDoneEvent*>(e);
        // The answer decides what becomes of the output: the worker waits until it is given.
        if (m_asking)
            m_heldEnd = {end->WorkerId(), end->Stage()};
        else
            WMMergeDone(end->WorkerId(), end->Stage());
        return true;
    }
    return QDialog::event(e);
}

void TFMPEGmerge::closeEvent(QCloseEvent* e)
{
    // Not the base class's handler: that would reject, which is Abort here.
    if (m_asking) { // asked already: the answer decides
        e->ignore();
        return;
    }
    if (!m_job.Running()) {
        e->accept();
        return;
    }
    if (m_committing) { // the complete output is on its way; the job's end hides the dialog
        e->ignore();
        return;
    }
    CloseChoice choice = CloseChoice::KeepPart;
    if (m_closeQuestion) {
        m_asking = true;
        choice = m_closeQuestion();
        m_asking = false;
    }
    const auto heldEnd = std::exchange(m_heldEnd, std::nullopt);
    if (choice == CloseChoice::GoOn) {
        e->ignore();
        if (heldEnd) {
            WMMergeDone(heldEnd->first, heldEnd->second);
            // The end came while asking: it is over before closing returns, as a stop would be,
            // with events handled until the worker's last act.
            QEventLoop untilEnd;
            connect(this, &TFMPEGmerge::MergeFinished, &untilEnd, &QEventLoop::quit);
            if (m_job.Running())
                untilEnd.exec();
        }
        return;
    }
    if (m_job.Running())
        Finish(StopAndJoin(choice == CloseChoice::KeepPart));
    e->accept();
}

void TFMPEGmerge::reject()
{
    Button1Click();
}

void TFMPEGmerge::WMMergeDone(std::uint64_t workerId, MergeEndStage stage)
{
    // An end of a worker already joined by Abort or closing, or of no job, is ignored.
    if (!m_job.Running() || workerId != m_job.WorkerId())
        return;
    if (stage == MergeEndStage::CommitPoint) {
        // The worker goes on to put the output in place; its last act comes as another event.
        // Nothing can be aborted from here on, so Abort is off until then.
        m_committing = true;
        Button1->setEnabled(false);
        m_progress.Release(workerId);
        return;
    }
    PollProgress(); // the bar's range, when the job ended before a tick saw it
    // MergeDone was the worker's last act, so this join is short.
    std::optional<MergeJobResult> result = m_job.HandleMergeDone(workerId);
    if (!result)
        return;
    ShowBytesDone(result->Copy.BytesDone);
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
    m_committing = false;
    Button1->setEnabled(true);
    m_pollTimer.stop();
    hide();
    emit MergeFinished(result);
}

} // namespace varnholt
