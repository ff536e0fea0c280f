/*
 * Turns the choices in a dialog into a split request, hands it to a worker and follows that worker
 * until it ends. StartSplit checks the values and fills m_worker; from then on Running() is true
 * and UpdateControls locks the inputs. ProgressTick, driven by m_timer, moves the bar and, once
 * the worker has finished, takes it out of m_worker and either starts again with leave to
 * overwrite or calls Finish. Finish stores the outcome before it closes the dialog, because
 * callers read it afterwards. Abort and closing only ask the worker to stop, so the same tick ends
 * those runs too.
 */
#include "ui/SplitDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>
#include <utility>

namespace varnholt {

namespace {

// How often the dialog looks at the worker: about once per frame of a 60 Hz display.
constexpr int TickMs = 16;

QPushButton* DialogButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // whichever has the focus. With this off, Enter goes to the one button made default, Split.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TFSplit::TFSplit(const QString& sourceName, QWidget* parent)
    : QDialog(parent), m_sourceName(sourceName)
{
    setObjectName(QStringLiteral("FSplit"));
    setWindowTitle(tr("Split %1").arg(QFileInfo(sourceName).fileName()));

    CBSplitWay = new QComboBox(this);
    CBSplitWay->setObjectName(QStringLiteral("CBSplitWay"));
    // The entry's index is used as a Way value in UpdateControls and StartSplit, so this order,
    // the enum's and that of Hints must change together.
    CBSplitWay->addItems({tr("At its chapters"), tr("By a CUE sheet"), tr("At times"),
                          tr("Into pieces of a play time"), tr("Into pieces of at most a size")});
    edSplitValue = new QLineEdit(this);
    edSplitValue->setObjectName(QStringLiteral("edSplitValue"));
    BtnSplitBrowse = DialogButton(tr("..."), "BtnSplitBrowse", this);
    BtnSplitBrowse->setToolTip(tr("Opens a dialog to choose the CUE sheet"));
    auto* value = new QHBoxLayout;
    value->addWidget(edSplitValue, 1);
    value->addWidget(BtnSplitBrowse);
    edSplitPattern =
        new QLineEdit(QString::fromUtf8(DefaultSplitPattern.data(),
                                        static_cast<qsizetype>(DefaultSplitPattern.size())),
                      this);
    edSplitPattern->setObjectName(QStringLiteral("edSplitPattern"));
    edSplitPattern->setToolTip(tr("Names of the pieces, beside the file: {n} the number, {n:02} "
                                  "the number with two digits, {title} the chapter's or track's "
                                  "title, {name} the file's name"));

    auto* form = new QFormLayout;
    auto* wayLabel = new QLabel(tr("&Cut:"), this);
    wayLabel->setBuddy(CBSplitWay);
    form->addRow(wayLabel, CBSplitWay);
    auto* valueLabel = new QLabel(tr("&Value:"), this);
    valueLabel->setBuddy(edSplitValue);
    form->addRow(valueLabel, value);
    auto* patternLabel = new QLabel(tr("&Names:"), this);
    patternLabel->setBuddy(edSplitPattern);
    form->addRow(patternLabel, edSplitPattern);

    PBSplit = new QProgressBar(this);
    PBSplit->setObjectName(QStringLiteral("PBSplit"));
    PBSplit->setRange(0, 1000);
    PBSplit->setValue(0);
    lblSplitStatus = new QLabel(this);
    lblSplitStatus->setObjectName(QStringLiteral("lblSplitStatus"));
    lblSplitStatus->setWordWrap(true);

    BtnSplitStart = DialogButton(tr("&Split"), "BtnSplitStart", this);
    BtnSplitStart->setDefault(true);
    BtnSplitAbort = DialogButton(tr("&Abort"), "BtnSplitAbort", this);
    BtnSplitClose = DialogButton(tr("Close"), "BtnSplitClose", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnSplitStart);
    buttons->addWidget(BtnSplitAbort);
    buttons->addWidget(BtnSplitClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QDir::toNativeSeparators(sourceName), this));
    layout->addLayout(form);
    layout->addWidget(PBSplit);
    layout->addWidget(lblSplitStatus);
    layout->addLayout(buttons);

    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &TFSplit::ProgressTick);
    connect(BtnSplitStart, &QPushButton::clicked, this, &TFSplit::BtnSplitStartClick);
    connect(BtnSplitAbort, &QPushButton::clicked, this, &TFSplit::BtnSplitAbortClick);
    connect(BtnSplitClose, &QPushButton::clicked, this, &TFSplit::reject);
    connect(BtnSplitBrowse, &QPushButton::clicked, this, &TFSplit::BtnSplitBrowseClick);
    connect(CBSplitWay, &QComboBox::currentIndexChanged, this, &TFSplit::CBSplitWayChange);
    // The combo box took its first entry before the signal was connected, so the handler is called
    // once by hand to set the hint and the enabled states.
    CBSplitWayChange(CBSplitWay->currentIndex());
}

TFSplit::~TFSplit()
{
    if (m_worker)
        m_worker->Terminate();
}

void TFSplit::SetOverwriteQuestion(std::function<bool(const QStringList&)> question)
{
    m_overwriteQuestion = std::move(question);
}

// Hints is indexed by Way. The texts are only marked for translation in the table and translated
// when shown; an index of -1 (no entry) keeps the old hint.
void TFSplit::CBSplitWayChange(int way)
{
    static const char* const Hints[] = {
        QT_TR_NOOP("No value needed"),
        QT_TR_NOOP("The CUE sheet of this file"),
        QT_TR_NOOP("Times separated by commas: seconds or [h:]mm:ss[.fff]"),
        QT_TR_NOOP("Play time of a piece: seconds or [h:]mm:ss[.fff]"),
        QT_TR_NOOP("Size of a piece: bytes, or with k, M or G (1024-based)"),
    };
    if (way >= 0 && way <= WayMaxSize)
        edSplitValue->setPlaceholderText(tr(Hints[way]));
    UpdateControls();
}

// Derives each enabled state from Running(), the chosen way and m_aborting, so it has to be called
// after any of them changes. Close is left alone: it works during a run as well, where it acts as
// Abort.
void TFSplit::UpdateControls()
{
    const bool running = Running();
    const int way = CBSplitWay->currentIndex();
    CBSplitWay->setEnabled(!running);
    edSplitValue->setEnabled(!running && way != WayChapters);
    BtnSplitBrowse->setEnabled(!running && way == WayCueSheet);
    edSplitPattern->setEnabled(!running);
    BtnSplitStart->setEnabled(!running);
    BtnSplitAbort->setEnabled(running && !m_aborting);
}

void TFSplit::BtnSplitBrowseClick()
{
    const QString sheet =
        QFileDialog::getOpenFileName(this, tr("CUE sheet"), QFileInfo(m_sourceName).absolutePath(),
                                     tr("CUE sheets (*.cue);;All files (*)"));
    if (!sheet.isEmpty())
        edSplitValue->setText(sheet);
}

void TFSplit::BtnSplitStartClick()
{
    if (!Running())
        StartSplit(false);
}

// Checks everything before it touches the dialog's state: a refused value leaves no worker and no
// timer running, only the reason in the status label.
bool TFSplit::StartSplit(bool replaceExisting)
{
    SplitRequestRec request;
    request.SourceName = m_sourceName.toStdString();
    request.ReplaceExisting = replaceExisting;
    const QString value = edSplitValue->text().trimmed();
    const std::string text = value.toStdString();
    const auto refuse = [this](const QString& why) {
        lblSplitStatus->setText(why);
        return false;
    };
    switch (CBSplitWay->currentIndex()) {
    case WayChapters:
        request.Way = SplitWay::Chapters;
        break;
    case WayCueSheet:
        if (value.isEmpty())
            return refuse(tr("Choose the CUE sheet of the file."));
        request.Way = SplitWay::CueSheet;
        request.CueSheetName = text;
        break;
    case WayAt: {
        request.Way = SplitWay::At;
        for (const QString& part : value.split(QLatin1Char(','))) {
            const std::optional<double> seconds = ParseSplitTime(part.trimmed().toStdString());
            // The times must rise strictly; the first has nothing to be compared with. "90, 240,
            // 200" is refused at 200, and so is a repeated 240.
            if (!seconds || (!request.Times.empty() && *seconds <= request.Times.back()))
                return refuse(tr("\"%1\" is no time after the one before it.").arg(part.trimmed()));
            request.Times.push_back(*seconds);
        }
        break;
    }
    case WayEvery: {
        request.Way = SplitWay::Every;
        const std::optional<double> seconds = ParseSplitTime(text);
        if (!seconds || *seconds <= 0)
            return refuse(tr("\"%1\" is no play time.").arg(value));
        request.Every = *seconds;
        break;
    }
    default: {
        request.Way = SplitWay::MaxSize;
        const std::optional<std::int64_t> size = ParseSplitSize(text);
        if (!size)
            return refuse(tr("\"%1\" is no size.").arg(value));
        request.MaxSize = *size;
        break;
    }
    }
    // The pieces go beside the file unless the pattern names a folder of its own.
    const QString pattern = edSplitPattern->text().trimmed();
    if (pattern.isEmpty())
        return refuse(tr("Give the pieces' names."));
    // A relative pattern is taken from the source's folder, not from the program's current one:
    // for /music/a.mp3, "{n:02}.mp3" becomes "/music/{n:02}.mp3". The placeholders are passed on
    // unexpanded.
    request.NamePattern =
        (QDir::isAbsolutePath(pattern) ? pattern
                                       : QFileInfo(m_sourceName).absoluteDir().filePath(pattern))
            .toStdString();
    lblSplitStatus->setText(tr("Reading the file\u2026"));
    PBSplit->setRange(0, 0); // busy until the plan is made
    m_aborting = false;
    // The worker must exist before UpdateControls runs, since Running() only tests this pointer.
    m_worker = std::make_unique<TSplitThread>(std::move(request));
    m_timer.start();
    UpdateControls();
    return true;
}

// Doesn't wait: m_worker stays set and the timer goes on until the worker reports that it has
// finished. m_aborting greys the button out in the meantime.
void TFSplit::BtnSplitAbortClick()
{
    if (!m_worker)
        return;
    m_aborting = true;
    m_worker->Terminate();
    UpdateControls();
}

// QDialog also comes here for Escape and the window's close button, so none of them can close the
// dialog under a running worker.
void TFSplit::reject()
{
    if (!Running()) {
        QDialog::reject();
        return;
    }
    // Closed while it runs: as Abort; the dialog goes once the worker has ended.
    BtnSplitAbortClick();
}

void TFSplit::ProgressTick()
{
    if (!m_worker)
        return;
    const std::int64_t total = m_worker->TotalBytes();
    if (total >= 0) {
        // A maximum of 0 is the busy state set by StartSplit, so this runs once per split, at the
        // first tick that sees a total.
        if (PBSplit->maximum() == 0) {
            PBSplit->setRange(0, 1000);
            lblSplitStatus->setText(tr("Writing the pieces\u2026"));
        }
        // Thousandths of the total, multiplied before dividing because integer division would
        // otherwise give 0 until the end: 5,000,000 of 20,000,000 bytes gives 250. A total of 0
        // counts as full and avoids dividing by zero.
        const auto share =
            total > 0 ? static_cast<int>(m_worker->BytesDone() * 1000 / total) : 1000;
        if (PBSplit->value() != share)
            PBSplit->setValue(share);
    }
    if (!m_worker->Finished())
        return;
    m_timer.stop();
    // Emptying m_worker makes Running() false for UpdateControls and leaves room for the worker of
    // a second StartSplit. The local pointer keeps the old one alive to the end of the function,
    // as `result` refers into it.
    const std::unique_ptr<TSplitThread> worker = std::move(m_worker);
    const SplitResult& result = worker->Result();
    UpdateControls();
    if (result.Status == SplitStatus::Done) {
        const auto pieces = static_cast<int>(worker->Pieces());
        Finish(true, pieces == 1 ? tr("Split into 1 file") : tr("Split into %1 files").arg(pieces));
        return;
    }
    if (result.Status == SplitStatus::Aborted) {
        Finish(false, tr("Split aborted; nothing was written"));
        return;
    }
    // Existing pieces are told apart from other failures by this list. With consent the whole
    // split starts anew, now with ReplaceExisting set; a refusal ends it like a failure.
    if (!result.Existing.empty()) {
        QStringList names;
        for (const std::string& name : result.Existing)
            names << QDir::toNativeSeparators(QString::fromStdString(name));
        if (m_overwriteQuestion && m_overwriteQuestion(names)) {
            StartSplit(true);
            return;
        }
        Finish(false,
               tr("Split not done: %1 not overwritten").arg(names.join(QStringLiteral(", "))));
        return;
    }
    // Both texts go into one arg() call, so a "%2" inside a file name isn't taken for a
    // placeholder.
    Finish(false, tr("Split failed: %1: %2")
                      .arg(QDir::toNativeSeparators(QString::fromStdString(result.FileName)),
                           QString::fromStdString(result.Reason)));
}

// Needs m_worker to be empty already, or UpdateControls would keep the inputs locked. The dialog
// is accepted after failures too, so its result code says nothing about success; Succeeded() does.
void TFSplit::Finish(bool succeeded, const QString& text)
{
    m_succeeded = succeeded;
    m_resultText = text;
    PBSplit->setRange(0, 1000);
    PBSplit->setValue(succeeded ? 1000 : 0);
    lblSplitStatus->setText(text);
    UpdateControls();
    // However the split ended, the dialog goes; the window's status line says how. Only a value
    // that is none keeps it open (StartSplit).
    QDialog::accept();
}

} // namespace varnholt
