#include "ui/MPEGmergeDialog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnholt {

namespace {

// How often the bar follows the worker's count: about once per frame of a 60 Hz display.
constexpr int ProgressPollMs = 16;
// How often the rate and the time left change: often enough to follow, rarely enough to read.
constexpr std::int64_t FiguresStepMs = 500;
// The file line's width in average characters: room for most file names.
constexpr int FileLineChars = 48;

// "1:05", "12:00", "1:02:05".
QString ClockText(std::int64_t seconds)
{
    const std::int64_t hours = seconds / 3600;
    const auto minutes = static_cast<qlonglong>(seconds / 60 % 60);
    const QString secondsText = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
    return QStringLiteral("%1:%2:%3")
        .arg(static_cast<qlonglong>(hours))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secondsText);
}

// The property of a figure's label that holds what the figure is ("Rate").
constexpr const char* FigureNameProperty = "figureName";

// A figure of the dialog: one line high even while it is empty, so the dialog keeps its size.
// Assistive technology reads it as "<what it is>: <text>".
QLabel* FigureLabel(QWidget* parent, const char* objectName, const QString& figureName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setMinimumHeight(label->fontMetrics().height());
    label->setProperty(FigureNameProperty, figureName);
    label->setAccessibleName(figureName);
    return label;
}

// Shows `text` (`shown`, when it is shortened to fit) in a figure's label, only when it changes.
void SetFigureText(QLabel* label, const QString& text, const QString& shown)
{
    if (label->text() == shown)
        return;
    label->setText(shown);
    const QString name = label->property(FigureNameProperty).toString();
    label->setAccessibleName(text.isEmpty() ? name : TFMPEGmerge::tr("%1: %2").arg(name, text));
}

void SetFigureText(QLabel* label, const QString& text)
{
    SetFigureText(label, text, text);
}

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

MergeProgressTexts ProgressTexts(const MergeProgressFigures& figures)
{
    MergeProgressTexts texts;
    const QString reading = TFMPEGmerge::tr("Reading the files…");
    if (figures.TotalBytes < 0) {
        texts.File = reading;
        return texts;
    }
    texts.File = reading; // until the first input is opened for its copy
    if (figures.InputIndex >= 0 && figures.InputIndex < figures.InputCount)
        texts.File = TFMPEGmerge::tr("File %1 of %2: %3")
                         .arg(static_cast<qlonglong>(figures.InputIndex) + 1)
                         .arg(static_cast<qlonglong>(figures.InputCount))
                         .arg(QFileInfo(figures.FileName).fileName());
    const std::int64_t done = std::max<std::int64_t>(figures.BytesDone, 0);
    const std::int64_t percent =
        figures.TotalBytes > 0 ? std::min<std::int64_t>(done * 100 / figures.TotalBytes, 100) : 0;
    texts.Percent = TFMPEGmerge::tr("%1 %").arg(static_cast<qlonglong>(percent));
    if (figures.ElapsedMs < EstimateAfterMs || done == 0)
        return texts;
    const double bytesPerSecond = static_cast<double>(done) * 1000.0 / figures.ElapsedMs;
    texts.Rate = TFMPEGmerge::tr("%1 MB/s").arg(
        QLocale().toString(bytesPerSecond / (1024.0 * 1024.0), 'f', 1));
    const std::int64_t remaining = figures.TotalBytes - done;
    if (remaining > 0) {
        const auto seconds =
            static_cast<std::int64_t>(std::ceil(static_cast<double>(remaining) / bytesPerSecond));
        texts.TimeLeft = TFMPEGmerge::tr("about %1 left").arg(ClockText(seconds));
    }
    return texts;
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

    m_fileLabel = FigureLabel(this, "FileLabel", tr("File being joined"));
    // A fixed width: the dialog keeps its size whatever the file is called.
    m_fileLabel->setFixedWidth(
        std::max(233, m_fileLabel->fontMetrics().averageCharWidth() * FileLineChars));

    PB = new TPercentBar(this);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setRange(0, 100);
    PB->setValue(0);
    PB->setTextVisible(false);
    PB->setAccessibleName(tr("Merge progress"));
    PB->setAccessibleDescription(tr("How much of the files has been joined, in per cent"));

    m_percentLabel = FigureLabel(this, "PercentLabel", tr("Share joined"));
    m_rateLabel = FigureLabel(this, "RateLabel", tr("Rate"));
    m_timeLeftLabel = FigureLabel(this, "TimeLeftLabel", tr("Time left"));

    Button1 = new QPushButton(tr("&Abort"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(true);
    Button1->setDefault(true);
    Button1->setAccessibleDescription(
        tr("Stops the merge; the output keeps what it held before (Enter or Escape)"));
    connect(Button1, &QPushButton::clicked, this, &TFMPEGmerge::Button1Click);

    // The file line, the bar, the figures under it, the button; the dialog as large as they
    // need and no larger.
    auto* figures = new QHBoxLayout;
    figures->addWidget(m_percentLabel);
    figures->addStretch(1);
    figures->addWidget(m_rateLabel);
    figures->addStretch(1);
    figures->addWidget(m_timeLeftLabel);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_fileLabel);
    layout->addWidget(PB);
    layout->addLayout(figures);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);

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
    m_totalBytes = -1;
    m_inputShown = -1;
    m_figuresStep = -1;
    ShowTexts(ProgressTexts(MergeProgressFigures{}), true);
    m_pollTimer.start();
    show();
    activateWindow();
}

void TFMPEGmerge::SetBarRange(std::int64_t totalKiB)
{
    m_barSet = true;
    m_totalBytes = totalKiB * 1024;
    m_copyClock.start();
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
    const std::int64_t bytesDone = m_job.BytesDone();
    ShowBytesDone(bytesDone);
    ShowFigures(bytesDone, m_job.InputIndex(), false);
}

void TFMPEGmerge::ShowFigures(std::int64_t bytesDone, std::int64_t inputIndex, bool final)
{
    const std::vector<std::string>& names = m_job.InputNames();
    if (inputIndex >= 0)
        m_inputShown = inputIndex;
    MergeProgressFigures figures;
    figures.BytesDone = bytesDone;
    figures.TotalBytes = m_totalBytes;
    figures.ElapsedMs = m_copyClock.isValid() ? m_copyClock.elapsed() : 0;
    figures.InputIndex = m_inputShown;
    figures.InputCount = static_cast<std::int64_t>(names.size());
    if (m_inputShown >= 0 && m_inputShown < figures.InputCount)
        figures.FileName = QString::fromStdString(names[static_cast<std::size_t>(m_inputShown)]);
    const std::int64_t step = figures.ElapsedMs / FiguresStepMs;
    const bool withEstimate = final || step != m_figuresStep;
    if (withEstimate)
        m_figuresStep = step;
    ShowTexts(ProgressTexts(figures), withEstimate);
}

void TFMPEGmerge::ShowTexts(const MergeProgressTexts& texts, bool withEstimate)
{
    if (texts.File != m_fileText) {
        // Elided in the middle, so that the start of the name and its end stay.
        m_fileText = texts.File;
        const QString shown = m_fileLabel->fontMetrics().elidedText(m_fileText, Qt::ElideMiddle,
                                                                    m_fileLabel->maximumWidth());
        SetFigureText(m_fileLabel, m_fileText, shown);
        m_fileLabel->setToolTip(shown != m_fileText ? m_fileText : QString());
    }
    SetFigureText(m_percentLabel, texts.Percent);
    if (withEstimate) {
        SetFigureText(m_rateLabel, texts.Rate);
        SetFigureText(m_timeLeftLabel, texts.TimeLeft);
    }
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
    ShowFigures(result->Copy.BytesDone, -1, true);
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
