#include "ui/FMain.h"

#include "Version.h"

#include "formats/ID3v2Pictures.h"
#include "merge/FileInfo.h"
#include "merge/MergeCommand.h"
#include "ui/FileAdder.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
#include "ui/MPEGmergeDialog.h"
#include "ui/TagEditorPanel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace varnholt {

namespace {

const QString FileFilter = QStringLiteral("mp3 (*.mp3);;mp2 (*.mp2)");
const QString DefaultSuffix = QStringLiteral("mp3");
const QString OutputFileName = QStringLiteral("output.mp3");

std::string ToStd(const QString& text)
{
    return text.toStdString();
}

// The folder part of a path, with its separator, followed by "output.mp3". A bare name keeps
// the output beside it, in the current folder.
QString OutputNameBeside(const QString& fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return OutputFileName;
    return fileName.left(slash + 1) + OutputFileName;
}

QPushButton* MakeButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// A page whose content scrolls when the window is smaller than the content needs, so the
// window itself can be made small.
QScrollArea* Scrolled(QWidget* page)
{
    auto* area = new QScrollArea;
    area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

template <typename TButton>
TButton* MakeOption(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new TButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Runs one of the window's file dialogs, named `objectName`, over MPEG audio files; returns the
// names chosen, none when it was cancelled.
QStringList ChooseFiles(QWidget* parent, const QString& title, const char* objectName,
                        QFileDialog::FileMode fileMode, QFileDialog::AcceptMode acceptMode)
{
    QFileDialog dialog(parent, title);
    dialog.setObjectName(QString::fromLatin1(objectName));
    dialog.setNameFilters(FileFilter.split(QStringLiteral(";;")));
    dialog.setDefaultSuffix(DefaultSuffix);
    dialog.setFileMode(fileMode);
    dialog.setAcceptMode(acceptMode);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

TMainForm::TMainForm(const QStringList& fileNames, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(tr("Varnholt"));

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->addTab(Scrolled(CreateMergePage()), tr("Merge"));
    m_pages->addTab(Scrolled(CreateSettingsPage()), tr("Settings"));
    setCentralWidget(m_pages);

    auto* statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    statusBar->setSizeGripEnabled(true);
    m_statusText = new QLabel(statusBar);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    // A long line is cut rather than widening the window.
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusText->setMinimumWidth(1);
    statusBar->addWidget(m_statusText, 1);
    BtnCancelAdd = MakeButton(tr("Cancel"), "BtnCancelAdd", statusBar);
    BtnCancelAdd->setToolTip(tr("Stop adding files; the rows already in the list stay"));
    BtnCancelAdd->hide();
    statusBar->addPermanentWidget(BtnCancelAdd);
    setStatusBar(statusBar);
    // Room for all seven columns, but never more than the screen offers.
    QSize size(800, 640);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);

    m_adder = new TFileAdder(this);
    connect(m_adder, &TFileAdder::RowsReady, this, &TMainForm::AddRowsReady);
    connect(m_adder, &TFileAdder::Finished, this, &TMainForm::AddFinished);
    connect(BtnCancelAdd, &QPushButton::clicked, this, &TMainForm::CancelAdd);
    auto* addShortcut = new QShortcut(QKeySequence::Open, this);
    addShortcut->setObjectName(QStringLiteral("AddFilesShortcut"));
    connect(addShortcut, &QShortcut::activated, this, &TMainForm::BtnAddFilesClick);
    connect(Edit1, &QLineEdit::textEdited, this, [this] { m_outputNameChosen = true; });

    connect(CBAddID3v1Tag, &QCheckBox::toggled, CBAddFirstID3v1Tag, &QWidget::setEnabled);
    connect(CBAddID3v2Tag, &QCheckBox::toggled, CBAddFirstID3v2Tag, &QWidget::setEnabled);
    connect(CBAddID3v2Tag, &QCheckBox::toggled, CBAddChapters, &QWidget::setEnabled);
    for (QRadioButton* choice : {RBCueFilenames, RBCueID3v1Tags, RBCueID3v2Tags})
        connect(CBCreateCUEFile, &QCheckBox::toggled, choice, &QWidget::setEnabled);

    connect(BtnMergeFiles, &QPushButton::clicked, this, &TMainForm::BtnMergeFilesClick);
    connect(BtnAddFiles, &QPushButton::clicked, this, &TMainForm::BtnAddFilesClick);
    connect(BtnRemoveFiles, &QPushButton::clicked, this, &TMainForm::BtnRemoveFilesClick);
    connect(BtnRemoveAll, &QPushButton::clicked, this, &TMainForm::BtnRemoveAllClick);
    connect(BtnSortList, &QPushButton::clicked, this, &TMainForm::BtnSortListClick);
    connect(BtnPlay, &QPushButton::clicked, this, &TMainForm::BtnPlayClick);
    connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
    connect(ListView1, &TFileListView::RowDropped, this, &TMainForm::ListView1DragDrop);
    connect(ListView1, &TFileListView::DeleteReleased, this, &TMainForm::BtnRemoveFilesClick);
    connect(ListView1, &TFileListView::FilesDropped, this, &TMainForm::AddFiles);
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainForm::ListView1SelectionChange);

    // Start-up: the version, the settings, the genre list, drops, the command line.
    Label4->setText(tr("Version %1").arg(QStringLiteral(VARNHOLT_VERSION)));
    BindSettings();
    if (!m_settings.Load()) {
        // Said once the window is up; the defaults are in use meanwhile.
        QTimer::singleShot(0, this, [this] {
            QMessageBox::warning(this, tr("Varnholt"), m_settings.ReadErrorText());
        });
    }
    m_tagEditor->SetID3v1Genres();
    setAcceptDrops(true);
    UpdateCommands();
    if (!fileNames.isEmpty())
        AddFiles(fileNames);
}

TMainForm::~TMainForm()
{
    // The children go after this object's own members: none of them may call back in here.
    disconnect(ListView1->selectionModel(), nullptr, this, nullptr);
    disconnect(m_fileList, nullptr, this, nullptr);
    disconnect(m_adder, nullptr, this, nullptr);
}

QWidget* TMainForm::CreateMergePage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabSheet1"));

    m_tagEditor = new TTagEditorPanel(page);

    auto* outputLabel = new QLabel(tr("Output filename"), page);
    outputLabel->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(OutputFileName, page);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    outputLabel->setBuddy(Edit1);
    Button1 = MakeButton(tr("..."), "Button1", page);
    Button1->setMaximumWidth(Button1->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
    auto* output = new QHBoxLayout;
    output->addWidget(outputLabel);
    output->addWidget(Edit1, 1);
    output->addWidget(Button1);

    BtnMergeFiles = MakeButton(tr("&Merge files"), "BtnMergeFiles", page);
    BtnAddFiles = MakeButton(tr("&Add files..."), "BtnAddFiles", page);
    BtnRemoveFiles = MakeButton(tr("&Remove File"), "BtnRemoveFiles", page);
    BtnRemoveAll = MakeButton(tr("Rem&ove all"), "BtnRemoveAll", page);
    BtnSortList = MakeButton(tr("&Sort list"), "BtnSortList", page);
    BtnPlay = MakeButton(tr("&Play"), "BtnPlay", page);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button :
         {BtnMergeFiles, BtnAddFiles, BtnRemoveFiles, BtnRemoveAll, BtnSortList, BtnPlay})
        buttons->addWidget(button);
    buttons->addStretch(1);

    m_fileList = new TFileListModel(this);
    ListView1 = new TFileListView(page);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(m_fileList);
    std::vector<int> widths;
    widths.reserve(TFileListModel::ColumnCount);
    for (int column = 0; column < TFileListModel::ColumnCount; ++column)
        widths.push_back(TFileListModel::ColumnWidth(column));
    ListView1->SetMinimumColumnWidths(std::move(widths));
    // A few rows stay in view on a small screen; the page scrolls to them.
    ListView1->setMinimumHeight(ListView1->fontMetrics().height() * 8);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_tagEditor);
    layout->addLayout(output);
    layout->addLayout(buttons);
    layout->addWidget(ListView1, 1);
    return page;
}

QWidget* TMainForm::CreateSettingsPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabSheet2"));

    auto* mergeGroup = new QGroupBox(tr("Merge"), page);
    mergeGroup->setObjectName(QStringLiteral("MergeGroup"));
    CBTolerateErrors = MakeOption<QCheckBox>(tr("&Tolerate errors in MPEG headers"),
                                             "CBTolerateErrors", mergeGroup);
    CBAddID3v1Tag =
        MakeOption<QCheckBox>(tr("Add ID3v&1.1 tag to output file"), "CBAddID3v1Tag", mergeGroup);
    CBAddFirstID3v1Tag = MakeOption<QCheckBox>(
        tr("Add &ID3v1 tag from first file to the output file"), "CBAddFirstID3v1Tag", mergeGroup);
    CBAlwaysSortList =
        MakeOption<QCheckBox>(tr("Always sort &list"), "CBAlwaysSortList", mergeGroup);
    CBAddID3v2Tag =
        MakeOption<QCheckBox>(tr("Add ID3v&2.3 tag to output file"), "CBAddID3v2Tag", mergeGroup);
    CBAddFirstID3v2Tag = MakeOption<QCheckBox>(
        tr("Add ID3&v2 tag from first file to the output file"), "CBAddFirstID3v2Tag", mergeGroup);
    CBFixVBRHeader = MakeOption<QCheckBox>(tr("&Write a correct VBR header for the output"),
                                           "CBFixVBRHeader", mergeGroup);
    CBAddChapters =
        MakeOption<QCheckBox>(tr("Add c&hapters to the ID3v2 tag"), "CBAddChapters", mergeGroup);
    CBNaturalSort =
        MakeOption<QCheckBox>(tr("Sort &numbers by value"), "CBNaturalSort", mergeGroup);
    CBNaturalSort->setToolTip(tr(R"("Track 2" before "Track 10" when the list is sorted)"));
    CBTolerateErrors->setChecked(true);
    CBNaturalSort->setChecked(true);
    CBFixVBRHeader->setChecked(true);
    CBAddChapters->setChecked(true);
    CBAddFirstID3v1Tag->setEnabled(false);
    CBAddFirstID3v2Tag->setEnabled(false);
    CBAddChapters->setEnabled(false);
    auto* mergeLayout = new QGridLayout(mergeGroup);
    mergeLayout->addWidget(CBTolerateErrors, 0, 0);
    mergeLayout->addWidget(CBAddID3v1Tag, 1, 0);
    mergeLayout->addWidget(CBAddFirstID3v1Tag, 2, 0);
    mergeLayout->addWidget(CBAlwaysSortList, 0, 1);
    mergeLayout->addWidget(CBAddID3v2Tag, 1, 1);
    mergeLayout->addWidget(CBAddFirstID3v2Tag, 2, 1);
    mergeLayout->addWidget(CBFixVBRHeader, 3, 0);
    mergeLayout->addWidget(CBAddChapters, 3, 1);
    mergeLayout->addWidget(CBNaturalSort, 4, 0);

    auto* cueGroup = new QGroupBox(tr("CUE sheet"), page);
    cueGroup->setObjectName(QStringLiteral("CUEGroup"));
    CBCreateCUEFile =
        MakeOption<QCheckBox>(tr("Create &CUE sheet for output file"), "CBCreateCUEFile", cueGroup);
    RBCueFilenames =
        MakeOption<QRadioButton>(tr("Use &filenames for track titles"), "RBCueFilenames", cueGroup);
    RBCueID3v1Tags =
        MakeOption<QRadioButton>(tr("&Use ID3v1 tag for track titles"), "RBCueID3v1Tags", cueGroup);
    RBCueID3v2Tags = MakeOption<QRadioButton>(
        tr("If available us&e ID3v2 tag for track titles, else use ID3v1 tag"), "RBCueID3v2Tags",
        cueGroup);
    auto* cueLayout = new QVBoxLayout(cueGroup);
    cueLayout->addWidget(CBCreateCUEFile);
    for (QRadioButton* choice : {RBCueFilenames, RBCueID3v1Tags, RBCueID3v2Tags}) {
        choice->setEnabled(false);
        cueLayout->addWidget(choice);
    }

    auto* playGroup = new QGroupBox(tr("MP3 Play"), page);
    playGroup->setObjectName(QStringLiteral("GroupBox4"));
    RBLaunch = MakeOption<QRadioButton>(tr("Launch associated program"), "RBLaunch", playGroup);
    RadioButton2 = MakeOption<QRadioButton>(tr("Use mediaplayer"), "RadioButton2", playGroup);
    RBLaunch->setChecked(true);
    RadioButton2->setEnabled(false);
    auto* playLayout = new QVBoxLayout(playGroup);
    playLayout->addWidget(RBLaunch);
    playLayout->addWidget(RadioButton2);

    auto* infoGroup = new QGroupBox(tr("Info"), page);
    infoGroup->setObjectName(QStringLiteral("GroupBox3"));
    Label4 = new QLabel(infoGroup);
    Label4->setObjectName(QStringLiteral("Label4"));
    auto* credit =
        new QLabel(tr("Varnholt \u2014 joins MPEG audio files without re-encoding"), infoGroup);
    credit->setObjectName(QStringLiteral("lblCredit"));
    auto* contact = new QLabel(tr("Made by the Varnholt developers"), infoGroup);
    contact->setObjectName(QStringLiteral("lblContact"));
    auto* infoLayout = new QVBoxLayout(infoGroup);
    infoLayout->addWidget(Label4);
    infoLayout->addWidget(credit);
    infoLayout->addWidget(contact);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(mergeGroup);
    layout->addWidget(cueGroup);
    layout->addWidget(playGroup);
    layout->addWidget(infoGroup);
    layout->addStretch(1);
    return page;
}

void TMainForm::BindSettings()
{
    m_settings.BindButton("Merge", "Tolerate Errors", true, CBTolerateErrors);
    m_settings.BindButton("Merge", "Add ID3v1 Tag", false, CBAddID3v1Tag);
    m_settings.BindButton("Merge", "Add ID3v2 Tag", false, CBAddID3v2Tag);
    m_settings.BindButton("Merge", "Add First ID3v1 Tag", false, CBAddFirstID3v1Tag);
    m_settings.BindButton("Merge", "Add First ID3v2 Tag", false, CBAddFirstID3v2Tag);
    m_settings.BindButton("Merge", "Always Sort List", false, CBAlwaysSortList);
    m_settings.BindButton("CUE", "Create CUE file", false, CBCreateCUEFile);
    m_settings.BindButton("CUE", "Use Filename as Track Title", true, RBCueFilenames);
    m_settings.BindButton("CUE", "Use ID3v1 as Track Title", false, RBCueID3v1Tags);
    m_settings.BindButton("CUE", "Use ID3v2 as Track Title", false, RBCueID3v2Tags);
    m_settings.BindInteger(
        "Merge", "Show/Edit ID Tag", 0, [this](int value) { m_tagEditor->SetShowEditIndex(value); },
        [this] { return m_tagEditor->ShowEditIndex(); });
    m_settings.BindButton("Merge", "Fix VBR Header", true, CBFixVBRHeader);
    m_settings.BindButton("Merge", "Add Chapters", true, CBAddChapters);
    m_settings.BindButton("Merge", "Natural Sort", true, CBNaturalSort);
}

void TMainForm::SetMergeDialog(TFMPEGmerge* dialog)
{
    if (m_mergeDialog != nullptr)
        disconnect(m_mergeDialog, nullptr, this, nullptr);
    m_mergeDialog = dialog;
    if (m_mergeDialog != nullptr)
        connect(m_mergeDialog, &TFMPEGmerge::MergeFinished, this, &TMainForm::MergeFinished);
}

void TMainForm::AddFile(const QString& fileName)
{
    StartAdd({fileName}, false);
}

void TMainForm::AddFiles(const QStringList& fileNames)
{
    StartAdd(fileNames, CBAlwaysSortList->isChecked());
}

void TMainForm::StartAdd(const QStringList& fileNames, bool sortAfterAdd)
{
    m_sortAfterAdd = m_sortAfterAdd || sortAfterAdd;
    const bool started = !m_adder->Running();
    m_adder->Add(fileNames, CBTolerateErrors->isChecked());
    if (started)
        setCursor(Qt::BusyCursor);
    UpdateCommands();
    UpdateStatusBar();
}

bool TMainForm::Adding() const
{
    return m_adder->Running();
}

void TMainForm::CancelAdd()
{
    m_adder->Cancel();
}

void TMainForm::AddRowsReady(const std::vector<TFileInfo>& rows, int /*done*/, int /*total*/)
{
    m_fileList->Append(rows);
    ListChanged();
}

void TMainForm::AddFinished(bool cancelled)
{
    unsetCursor();
    const bool sort = std::exchange(m_sortAfterAdd, false);
    if (sort && !cancelled)
        BtnSortListClick();
    ListChanged();
}

void TMainForm::ListChanged()
{
    ShowSelectedDetails();
    if (!m_outputNameChosen && m_fileList->rowCount() > 0)
        Edit1->setText(OutputNameBeside(QString::fromStdString(m_fileList->Info(0).FileName)));
    UpdateCommands();
    UpdateStatusBar();
}

void TMainForm::ShowSelectedDetails()
{
    int row = ListView1->SelectedRow();
    if (row < 0 && m_fileList->rowCount() > 0)
        row = 0;
    if (row < 0) {
        if (m_shownFile) {
            m_shownFile.reset();
            m_tagEditor->ClearFileDetails();
        }
        return;
    }
    const QString fileName = QString::fromStdString(m_fileList->Info(row).FileName);
    if (m_shownFile != fileName)
        ShowFileDetails(fileName);
}

void TMainForm::UpdateCommands()
{
    const bool adding = m_adder->Running();
    BtnMergeFiles->setEnabled(!adding && m_fileList->rowCount() >= 2);
    BtnSortList->setEnabled(!adding);
    BtnRemoveFiles->setEnabled(!adding);
    BtnCancelAdd->setVisible(adding);
}

void TMainForm::ShowFileDetails(const QString& fileName)
{
    Analyser.LoadFromFile(ToStd(fileName)); // judged by Valid
    m_tagEditor->ShowFileDetails(Analyser, QLocale().decimalPoint());
    m_tagEditor->ShowCover(LoadCoverSize(ToStd(fileName))); // none for an unreadable file
    m_shownFile = fileName;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!m_settings.Save())
        QMessageBox::critical(this, tr("Varnholt"), m_settings.WriteErrorText());
    event->accept();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedFilePaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event)
{
    if (!DroppedFilePaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedFilePaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    AddFiles(paths);
}

MergeRequestRec TMainForm::CurrentMergeOptions() const
{
    MergeRequestRec options;
    options.AddID3v1 = CBAddID3v1Tag->isChecked();
    options.AddID3v2 = CBAddID3v2Tag->isChecked();
    options.FirstID3v1 = CBAddFirstID3v1Tag->isEnabled() && CBAddFirstID3v1Tag->isChecked();
    options.FirstID3v2 = CBAddFirstID3v2Tag->isEnabled() && CBAddFirstID3v2Tag->isChecked();
    options.CreateCue = CBCreateCUEFile->isChecked();
    if (RBCueFilenames->isChecked())
        options.CueMode = CueTitleMode::FileNames;
    else if (RBCueID3v1Tags->isChecked())
        options.CueMode = CueTitleMode::ID3v1;
    else if (RBCueID3v2Tags->isChecked())
        options.CueMode = CueTitleMode::ID3v2;
    options.FixVBRHeader = CBFixVBRHeader->isChecked();
    options.AddChapters = CBAddChapters->isEnabled() && CBAddChapters->isChecked();
    return options;
}

void TMainForm::BtnMergeFilesClick()
{
    const QString output = Edit1->text();
    const std::vector<TFileInfo> rows = m_fileList->Infos();
    if (m_mergeDialog == nullptr || m_adder->Running() ||
        !TMergeCommandRunner::CanMerge(rows.size(), ToStd(output)))
        return;
    MergeRequestRec request = CurrentMergeOptions();
    request.OutputName = ToStd(output);
    for (const TFileInfo& row : rows)
        request.InputNames.push_back(row.FileName);

    // Nothing is written over an input, nor the output over its own CUE sheet.
    if (const std::optional<NameClashInfo> clash = OutputNameClash(request)) {
        QMessageBox::warning(this, tr("Varnholt"),
                             tr("Nothing was merged.\n%1: %2")
                                 .arg(QString::fromStdString(clash->FileName),
                                      QString::fromStdString(clash->Reason)));
        return;
    }
    // The output and its CUE sheet are replaced only when the user agrees.
    QStringList existing;
    for (const std::string& name : ExistingOutputNames(request)) {
        if (!QFileInfo(QString::fromStdString(name)).isDir())
            existing << QString::fromStdString(name);
    }
    if (!existing.isEmpty() &&
        QMessageBox::question(
            this, tr("Confirm"), tr("Overwrite %1?").arg(existing.join(tr(" and "))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // Without that "yes" the merge replaces nothing, also no file that appears meanwhile.
    request.ReplaceExisting = !existing.isEmpty();
    if (const std::optional<std::string> warning = FormatWarning(rows)) {
        if (QMessageBox::warning(this, tr("Warning"), QString::fromStdString(*warning),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::No)
            return;
    }

    hide();
    m_mergeDialog->show();
    request.StoredID3v1 = m_tagEditor->ID3v1Set();
    request.StoredID3v2 = m_tagEditor->ID3v2Set();
    request.StoredID3v2.Genre = ToStd(m_tagEditor->SelectedGenreText());
    const PreparedMergeRec& prepared = m_mergeCommand.Prepare(request, Analyser);
    m_mergeDialog->StartMerge(request.InputNames, request.OutputName, prepared.Tags,
                              prepared.OutputID3v1, prepared.OutputID3v2, prepared.Options);
}

void TMainForm::MergeFinished(const MergeJobResult& result)
{
    show();
    const MergeResult& copy = result.Copy;
    const QString outputName = QString::fromStdString(m_mergeDialog->Job().OutputName());
    if (copy.Status == MergeStatus::Done) {
        long double seconds = 0;
        for (const TFileInfo& row : m_fileList->Infos())
            seconds += row.Duration;
        QString text = tr("Wrote %1: %2 KB, %3, %4 files joined")
                           .arg(QDir::toNativeSeparators(outputName))
                           .arg(QFileInfo(outputName).size() / 1024)
                           .arg(QString::fromStdString(FormatPlayTime(seconds)))
                           .arg(m_fileList->rowCount());
        if (!copy.ChangedInputs.empty()) {
            QStringList names;
            for (const std::string& name : copy.ChangedInputs)
                names << QDir::toNativeSeparators(QString::fromStdString(name));
            text += tr("; changed during the merge and analysed again before its copy: %1")
                        .arg(names.join(", "));
        }
        m_statusText->setText(text);
    } else if (copy.Status == MergeStatus::Aborted && copy.PartialKept) {
        m_statusText->setText(tr("Merge stopped; the part joined so far was kept"));
    } else if (copy.Status == MergeStatus::Aborted) {
        m_statusText->setText(tr("Merge aborted; no output was written"));
    }
    if (!copy.RemovedTempFiles.empty())
        m_statusText->setText(
            m_statusText->text() +
            tr(" (removed %n temporary file(s) left behind by runs that ended early)", nullptr,
               static_cast<int>(copy.RemovedTempFiles.size())));
    // What the output lacks of what was asked (pictures too large to carry), told with the
    // result when an output was written.
    QString lacking;
    if (copy.OutputCreated) {
        for (const std::string& warning : m_mergeCommand.Prepared.Warnings)
            lacking += QStringLiteral("\n") + QString::fromStdString(warning);
    }
    if (copy.Status == MergeStatus::Failed) {
        QString text = copy.OutputCreated
                           ? tr("The files were merged into %1, but not everything could be "
                                "written.")
                                 .arg(outputName)
                           : tr("The files could not be merged.");
        if (!copy.FileName.empty() || !copy.Reason.empty())
            text += QStringLiteral("\n%1: %2")
                        .arg(QString::fromStdString(copy.FileName),
                             QString::fromStdString(copy.Reason));
        QMessageBox::warning(this, tr("Varnholt"), text + lacking);
    } else if (copy.Status == MergeStatus::Aborted && copy.PartialKept) {
        QMessageBox::information(
            this, tr("Varnholt"),
            tr("The merge was stopped. %1 holds the part joined so far: %2 of the %3 input "
               "files.")
                    .arg(outputName)
                    .arg(static_cast<qulonglong>(copy.InputsJoined))
                    .arg(static_cast<qulonglong>(result.Inputs)) +
                lacking);
    } else if (!lacking.isEmpty()) {
        QMessageBox::warning(this, tr("Varnholt"),
                             tr("The files were merged into %1, without what could not be "
                                "carried:")
                                     .arg(outputName) +
                                 lacking);
    }
}

void TMainForm::BtnAddFilesClick()
{
    const QStringList files = ChooseFiles(this, tr("Select files to merge"), "OpenDialog1",
                                          QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
    if (!files.isEmpty())
        AddFiles(files);
}

void TMainForm::Button1Click()
{
    const QStringList files = ChooseFiles(this, tr("Select output file..."), "SaveDialog1",
                                          QFileDialog::AnyFile, QFileDialog::AcceptSave);
    if (files.isEmpty())
        return;
    Edit1->setText(files.first());
    m_outputNameChosen = true;
}

void TMainForm::BtnRemoveFilesClick()
{
    const int row = ListView1->SelectedRow();
    if (row < 0 || m_adder->Running()) // waits for the add to end
        return;
    const bool listOperation = std::exchange(m_listOperation, true);
    m_fileList->RemoveRow(row);
    m_listOperation = listOperation;
    ListChanged();
}

void TMainForm::BtnRemoveAllClick()
{
    m_adder->Cancel(); // the files still to come would land in the emptied list
    const bool listOperation = std::exchange(m_listOperation, true);
    m_fileList->RemoveAll();
    m_listOperation = listOperation;
    ListChanged();
}

void TMainForm::BtnSortListClick()
{
    if (m_adder->Running()) // sorted when the add ends, if asked
        return;
    const bool listOperation = std::exchange(m_listOperation, true);
    m_fileList->Sort(CBNaturalSort->isChecked() ? SortMode::Natural : SortMode::Plain);
    m_listOperation = listOperation;
    ListChanged();
}

void TMainForm::BtnPlayClick()
{
    const int row = ListView1->SelectedRow();
    if (row < 0)
        return;
    const QString fileName = QString::fromStdString(m_fileList->Info(row).FileName);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath())))
        QMessageBox::warning(
            this, tr("Varnholt"),
            tr("No program could be started to play %1.").arg(QDir::toNativeSeparators(fileName)));
}

void TMainForm::ListView1DragDrop(int source, int target)
{
    const bool listOperation = std::exchange(m_listOperation, true);
    m_fileList->MoveRowAbove(source, target);
    ListView1->clearSelection();
    ListView1->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    m_listOperation = listOperation;
    ListChanged();
}

void TMainForm::ListView1SelectionChange(const QItemSelection& /*selected*/,
                                         const QItemSelection& /*deselected*/)
{
    if (!m_listOperation)
        ShowSelectedDetails();
    UpdateStatusBar();
}

void TMainForm::UpdateStatusBar()
{
    const QString text =
        m_adder->Running()
            ? tr("Adding %1 of %2 files\u2026").arg(m_adder->Done()).arg(m_adder->Total())
            : QString::fromStdString(StatusLine(m_fileList->Infos()));
    if (m_statusText->text() != text) // repainted only when the line changes
        m_statusText->setText(text);
}

} // namespace varnholt
