/*
 * Builds the main window and joins its list, tag panel, buttons and settings. Paths from dialogs,
 * drops, the list and the command line go to m_adder, whose rows are appended to m_fileList as
 * they become ready. Changes to the list then go through ListChanged, which refreshes the details,
 * the proposed output name, the buttons and the status line. Details are loaded in the background:
 * ShowFileDetails asks for a file and DetailsLoaded fills the panel later. m_shownFile remembers
 * the file asked for, m_takeTags a wish to copy its tags, and m_listOperation keeps selection
 * signals from loading details while the list is being changed.
 */
#include "ui/FMain.h"

#include "Version.h"

#include "merge/FileInfo.h"
#include "ui/CoreTexts.h"
#include "ui/DetailsLoader.h"
#include "ui/FMainParts.h"
#include "ui/FileAdder.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
#include "ui/LoudnessOptions.h"
#include "ui/MPEGmergeDialog.h"
#include "ui/OptionsGroup.h"
#include "ui/TagEditorPanel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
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
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace varnholt {

using namespace mainform;

namespace {

// The dialogs add this to a name typed without a suffix.
const QString DefaultSuffix = QStringLiteral("mp3");

// The folder part of a path, with its separator, followed by "output.mp3". A bare name keeps
// the output beside it, in the current folder.
QString OutputNameBeside(const QString& fileName)
{
    // Looks for a forward slash, the separator Qt uses in its paths on every platform. For
    // "/a/b/c.mp3" the last one is at 4, so the first 5 characters, "/a/b/", are kept and the
    // output name follows.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return OutputFileName;
    return fileName.left(slash + 1) + OutputFileName;
}

// Runs one of the window's file dialogs, named `objectName`, over MPEG audio files; returns the
// names chosen, none when it was cancelled. Both kinds at once first, then each kind alone. The
// dialog opens in the detailed view, wide enough for its columns (name, size, type, date) as far
// as the screen allows, and (Qt's own dialog) fits the columns to the folder's entries.
QStringList ChooseFiles(QWidget* parent, const QString& title, const char* objectName,
                        QFileDialog::FileMode fileMode, QFileDialog::AcceptMode acceptMode)
{
    QFileDialog dialog(parent, title);
    dialog.setObjectName(QString::fromLatin1(objectName));
    dialog.setNameFilters({TMainForm::tr("MPEG audio (*.mp3 *.mp2)"), QStringLiteral("mp3 (*.mp3)"),
                           QStringLiteral("mp2 (*.mp2)")});
    dialog.setDefaultSuffix(DefaultSuffix);
    dialog.setFileMode(fileMode);
    dialog.setAcceptMode(acceptMode);
    dialog.setViewMode(QFileDialog::Detail);
    const QFontMetrics metrics = dialog.fontMetrics();
    // Measured in text heights so that the dialog grows with the user's font: a height of 16 asks
    // for 1200 by 512. The dialog's own size hint is the lower bound, and nine tenths of the
    // available screen the upper one, applied last so that it wins.
    QSize size(metrics.height() * 75, metrics.height() * 32);
    size = size.expandedTo(dialog.sizeHint());
    // The parent's screen is preferred because the dialog is not yet shown and should be sized for
    // the screen the user is working on.
    if (const QScreen* screen = parent != nullptr ? parent->screen() : dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
    // The view is found by the object name it has inside Qt's own dialog. If there is none, the
    // columns are left alone and the dialog works as usual.
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Size, type and date as wide as their entries; the name takes the width left.
        const auto fit = [tree](const QString& /*folder*/) {
            QHeaderView* header = tree->header();
            int others = 0;
            // Starts at 1 because column 0, the name, takes what the others leave. Hidden columns
            // count as 0, or their stored width would be taken from the name for nothing.
            for (int column = 1; column < header->count(); ++column) {
                tree->resizeColumnToContents(column);
                others += header->isSectionHidden(column) ? 0 : header->sectionSize(column);
            }
            // With a viewport of 1200 and 400 taken by the others, the name gets 800. If the
            // others take more than there is, it keeps at least the width its header needs.
            header->resizeSection(
                0, std::max(header->sectionSizeHint(0), tree->viewport()->width() - others));
        };
        // Fitted each time a folder has been read, since the entries and their widths are not
        // known before. The tree is the connection's context, so the connection ends with the
        // dialog.
        if (auto* model = qobject_cast<QFileSystemModel*>(tree->model()))
            QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, fit);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

// The words for why an add left a file out.
QString RefusalText(const InputRefusalInfo& refusal)
{
    // The caller's line puts the file name in front of this text. None has nothing to explain and
    // falls out of the switch to the empty string.
    switch (refusal.Reason) {
    case InputRefusal::None:
        break;
    case InputRefusal::Missing:
        return TMainForm::tr("no such file or folder");
    case InputRefusal::NotMPEGName:
        return TMainForm::tr("not an MP3 or MP2 file (the name must end in .mp3 or .mp2)");
    case InputRefusal::NotAFile:
        return TMainForm::tr("not a regular file");
    // Shares the text of the next case on purpose: for the user both mean that no audio was found.
    case InputRefusal::Unreadable: // the analysis finds nothing in it
    case InputRefusal::NoValidAudio:
        return TMainForm::tr("no valid MPEG audio found (\"Tolerate errors in MPEG headers\" "
                             "on the Settings page adds such files)");
    case InputRefusal::FolderUnreadable:
        return TMainForm::tr("the folder cannot be read: %1")
            .arg(QString::fromLocal8Bit(refusal.Error.message()));
    }
    return {};
}

} // namespace

// The order matters here. The pages come first because the connections below use their widgets,
// then the adder and the details loader, then the connections, then the settings, and last the
// files of the command line, whose adding relies on all of these.
TMainForm::TMainForm(const QStringList& fileNames, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(tr("Varnholt"));

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->addTab(Scrolled(CreateMergePage()), tr("Mer&ge"));
    m_pages->addTab(Scrolled(CreateSettingsPage()), tr("Setti&ngs"));
    // A screen reader names the tab bar after the page shown, and each tab by its caption.
    m_pages->setTabToolTip(0, tr("The files to join, their tags and the output; Ctrl+Tab goes to "
                                 "the Settings page"));
    m_pages->setTabToolTip(1, tr("The options of adding and merging files; Ctrl+Tab goes to the "
                                 "Merge page"));
    setCentralWidget(m_pages);
    // Ctrl+Tab and Ctrl+Shift+Tab change the page wherever the focus is.
    auto* nextPage = new QShortcut(QKeySequence::NextChild, this);
    nextPage->setObjectName(QStringLiteral("NextPageShortcut"));
    // Wraps from the last page to the first: with two pages, index 1 gives (1 + 1) % 2 = 0.
    connect(nextPage, &QShortcut::activated, this,
            [this] { m_pages->setCurrentIndex((m_pages->currentIndex() + 1) % m_pages->count()); });
    auto* previousPage = new QShortcut(QKeySequence::PreviousChild, this);
    previousPage->setObjectName(QStringLiteral("PreviousPageShortcut"));
    connect(previousPage, &QShortcut::activated, this, [this] {
        // The page count is added before 1 is taken off because % keeps the sign in C++: from page
        // 0 of 2 this gives 1, where (0 - 1) % 2 would give -1, which is no page.
        m_pages->setCurrentIndex((m_pages->currentIndex() + m_pages->count() - 1) %
                                 m_pages->count());
    });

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
    // Set before the Describe call below, which reads the tool tip back as the button's
    // description.
    BtnCancelAdd->setToolTip(tr("Stop adding files; the rows already in the list stay"));
    Describe(BtnCancelAdd, tr("Cancel adding"), BtnCancelAdd->toolTip());
    Describe(m_statusText, tr("Status"), tr("The number of files, their play time and size"));
    // Hidden until an add runs; UpdateCommands shows and hides it from then on.
    BtnCancelAdd->hide();
    statusBar->addPermanentWidget(BtnCancelAdd);
    setStatusBar(statusBar);
    // Room for all seven columns, but never more than the screen offers.
    QSize size(800, 640);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);

    // Both objects are children of the window and report by signal. They must exist before
    // UpdateCommands and AddFiles are called at the end of this constructor, since both of these
    // use the adder.
    m_adder = new TFileAdder(this);
    connect(m_adder, &TFileAdder::RowsReady, this, &TMainForm::AddRowsReady);
    connect(m_adder, &TFileAdder::Finished, this, &TMainForm::AddFinished);
    m_detailsLoader = new TDetailsLoader(this);
    connect(m_detailsLoader, &TDetailsLoader::Loaded, this, &TMainForm::DetailsLoaded);
    connect(BtnCancelAdd, &QPushButton::clicked, this, &TMainForm::CancelAdd);
    auto* addShortcut = new QShortcut(QKeySequence::Open, this);
    addShortcut->setObjectName(QStringLiteral("AddFilesShortcut"));
    connect(addShortcut, &QShortcut::activated, this, &TMainForm::BtnAddFilesClick);
    // textEdited comes from the user's typing and not from setText, so the name that ListChanged
    // proposes does not count as the user's choice.
    connect(Edit1, &QLineEdit::textEdited, this, [this] { m_outputNameChosen = true; });

    // These keep a dependent option usable only while its main option is on. toggled is sent on a
    // change of state alone, so the connections are made before the settings are loaded: a box
    // switched after this point passes its state on.
    connect(CBAddID3v1Tag, &QCheckBox::toggled, CBAddFirstID3v1Tag, &QWidget::setEnabled);
    connect(CBAddID3v2Tag, &QCheckBox::toggled, CBAddFirstID3v2Tag, &QWidget::setEnabled);
    connect(CBAddID3v2Tag, &QCheckBox::toggled, CBAddChapters, &QWidget::setEnabled);
    connect(CBFixVBRHeader, &QCheckBox::toggled, CBGaplessSeams, &QWidget::setEnabled);
    // The three sources for the CUE sheet's titles depend on one box and are switched together.
    for (QRadioButton* choice : {RBCueFilenames, RBCueID3v1Tags, RBCueID3v2Tags})
        connect(CBCreateCUEFile, &QCheckBox::toggled, choice, &QWidget::setEnabled);

    connect(BtnMergeFiles, &QPushButton::clicked, this, &TMainForm::BtnMergeFilesClick);
    connect(BtnAddFiles, &QPushButton::clicked, this, &TMainForm::BtnAddFilesClick);
    connect(BtnRemoveFiles, &QPushButton::clicked, this, &TMainForm::BtnRemoveFilesClick);
    connect(BtnRemoveAll, &QPushButton::clicked, this, &TMainForm::BtnRemoveAllClick);
    connect(BtnSortList, &QPushButton::clicked, this, &TMainForm::BtnSortListClick);
    connect(BtnPlay, &QPushButton::clicked, this, &TMainForm::BtnPlayClick);
    connect(BtnSplitFile, &QPushButton::clicked, this, &TMainForm::BtnSplitFileClick);
    connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
    connect(ListView1, &TFileListView::RowsDropped, this, &TMainForm::ListView1DragDrop);
    connect(ListView1, &TFileListView::MoveRequested, this, &TMainForm::MoveSelectedRows);
    connect(BtnMoveUp, &QToolButton::clicked, this, [this] { MoveSelectedRows(-1); });
    connect(BtnMoveDown, &QToolButton::clicked, this, [this] { MoveSelectedRows(1); });
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            &TMainForm::ListView1ContextMenu);
    connect(m_tagEditor, &TTagEditorPanel::TakeTagsRequested, this,
            &TMainForm::TakeTagsFromShownFile);
    connect(ListView1, &TFileListView::DeleteReleased, this, &TMainForm::BtnRemoveFilesClick);
    connect(ListView1, &TFileListView::FilesDropped, this, &TMainForm::AddFiles);
    // A view gets a new selection model when setModel is called. This connection belongs to the
    // present one, so the list's model must be set before this point and not be replaced later
    // without connecting again.
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainForm::ListView1SelectionChange);

    // Start-up: the version, the settings, the genre list, drops, the command line.
    Label4->setText(tr("Version %1").arg(QStringLiteral(VARNHOLT_VERSION)));
    // Binding comes before loading, so that the settings are tied to the window when Load runs.
    BindSettings();
    if (!m_settings.Load()) {
        // Said once the window is up; the defaults are in use meanwhile.
        QTimer::singleShot(0, this, [this] {
            QMessageBox::warning(this, tr("Varnholt"), m_settings.ReadErrorText());
        });
    }
    m_tagEditor->SetID3v1Genres();
    setAcceptDrops(true);
    // Sets the buttons for the empty list; no signal has done so yet.
    UpdateCommands();
    // Last, because adding reads the sort and tolerance boxes, which must have their loaded values
    // by now.
    if (!fileNames.isEmpty())
        AddFiles(fileNames);
}

TMainForm::~TMainForm()
{
    // The children go after this object's own members: none of them may call back in here.
    disconnect(ListView1->selectionModel(), nullptr, this, nullptr);
    disconnect(m_fileList, nullptr, this, nullptr);
    disconnect(m_adder, nullptr, this, nullptr);
    disconnect(m_detailsLoader, nullptr, this, nullptr);
}

// Passes false for sorting whatever the sort box says. If an add that asked for sorting is still
// running, the sort stays due, because StartAdd does not take it back.
void TMainForm::AddFile(const QString& fileName)
{
    StartAdd({fileName}, false);
}

void TMainForm::AddFiles(const QStringList& fileNames)
{
    StartAdd(fileNames, CBAlwaysSortList->isChecked());
}

// Starts an add or joins more names to the one running. The rows arrive later through
// AddRowsReady, so the list has not changed when this returns.
void TMainForm::StartAdd(const QStringList& fileNames, bool sortAfterAdd)
{
    // Kept with "or", so that one request for sorting among several joined adds is enough.
    // AddFinished clears it.
    m_sortAfterAdd = m_sortAfterAdd || sortAfterAdd;
    // Asked before Add, which may change the answer. The busy cursor is set only by the call that
    // starts the work and is taken back in AddFinished.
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

// Only tells the adder. The cursor, the pending sort and the buttons are put right in AddFinished.
void TMainForm::CancelAdd()
{
    m_adder->Cancel();
}

// Shows the rows as they come instead of waiting for the whole add. The two counts are not needed,
// as UpdateStatusBar asks the adder for them.
void TMainForm::AddRowsReady(const std::vector<TFileInfo>& rows, int /*done*/, int /*total*/)
{
    m_fileList->Append(rows);
    ListChanged();
}

// Closes an add, whether complete or cancelled. Rows already appended stay in the list in both
// cases.
void TMainForm::AddFinished(bool cancelled)
{
    unsetCursor();
    // Read and cleared in one step, also after a cancel, so that an old request cannot sort the
    // next add.
    const bool sort = std::exchange(m_sortAfterAdd, false);
    if (sort && !cancelled)
        BtnSortListClick();
    // Must come before ReportRefusals: ListChanged clears the status note, and would wipe one set
    // just before.
    ListChanged();
    const std::vector<InputRefusalInfo> refusals = m_adder->TakeRefusals();
    if (!cancelled && !refusals.empty())
        ReportRefusals(refusals);
}

void TMainForm::ReportRefusals(const std::vector<InputRefusalInfo>& refusals)
{
    // A few are named in a box; more are counted in the status line and named in its tooltip.
    constexpr std::size_t MaxInBox = 5;
    // With 45 refusals the tool tip names 40 and ends with "and 5 more", while the status line
    // gives the full 45. A box has at most 5 lines, so that closing line never appears in it.
    constexpr std::size_t MaxInToolTip = 40;
    QStringList lines;
    for (std::size_t i = 0; i < refusals.size() && i < MaxInToolTip; ++i)
        lines << tr("%1: %2").arg(
            QDir::toNativeSeparators(QString::fromStdString(refusals[i].FileName)),
            RefusalText(refusals[i]));
    if (refusals.size() > MaxInToolTip)
        lines << tr("and %1 more").arg(refusals.size() - MaxInToolTip);
    const int count = static_cast<int>(refusals.size());
    if (refusals.size() <= MaxInBox) {
        // Created with new because open() returns at once: a box on the stack would vanish at the
        // end of this block. WA_DeleteOnClose frees it when the user closes it.
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Varnholt"),
                                    (count == 1 ? tr("1 file could not be added:")
                                                : tr("%1 files could not be added:").arg(count)) +
                                        QStringLiteral("\n") + lines.join(QStringLiteral("\n")),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("RefusalMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open(); // the window goes on; the box waits for the user
        return;
    }
    // The note stays until the next ListChanged. While an add runs, UpdateStatusBar shows the
    // progress in its place.
    m_statusNote = tr("%1 files could not be added; point here for the list").arg(count);
    m_statusNoteToolTip = lines.join(QStringLiteral("\n"));
    UpdateStatusBar();
}

// To be called after each change to the rows. Calls made when nothing has changed do little harm,
// except that they drop the status note.
void TMainForm::ListChanged()
{
    m_statusNote.clear();
    m_statusNoteToolTip.clear();
    ShowSelectedDetails();
    // Until the user chooses a name, the output follows the first row, so sorting or moving rows
    // can change the folder proposed. An emptied list leaves the last proposal standing.
    if (!m_outputNameChosen && m_fileList->rowCount() > 0)
        Edit1->setText(OutputNameBeside(QString::fromStdString(m_fileList->Info(0).FileName)));
    UpdateCommands();
    UpdateStatusBar();
}

// Shows the selected file or, with none selected, the first in the list, so the panel is empty
// only when the list is.
void TMainForm::ShowSelectedDetails()
{
    int row = ListView1->SelectedRow();
    if (row < 0 && m_fileList->rowCount() > 0)
        row = 0;
    if (row < 0) {
        // m_shownFile tells whether there is anything to clear, which makes repeated calls on an
        // empty list do nothing. The wish to take tags goes too, as its file is no longer in the
        // list.
        if (m_shownFile) {
            m_shownFile.reset();
            m_takeTags = false;
            m_detailsLoader->Cancel();
            m_tagEditor->ClearFileDetails();
        }
        return;
    }
    const QString fileName = QString::fromStdString(m_fileList->Info(row).FileName);
    // Compared by name and not by row, so moving or sorting rows does not read the same file
    // again. An unset m_shownFile differs from every name and so leads to a load.
    if (m_shownFile != fileName)
        ShowFileDetails(fileName);
}

// Derives the state of the buttons afresh from the adder, the list and the selection, so it can be
// called at any time and in any order with the others.
void TMainForm::UpdateCommands()
{
    const bool adding = m_adder->Running();
    // Merging needs at least two files, and waits for the add to end because rows may still be
    // coming.
    BtnMergeFiles->setEnabled(!adding && m_fileList->rowCount() >= 2);
    BtnSortList->setEnabled(!adding);
    BtnRemoveFiles->setEnabled(!adding);
    const bool selected = !ListView1->SelectedRows().empty();
    // Unlike sorting and removing, moving stays possible during an add.
    BtnMoveUp->setEnabled(selected);
    BtnMoveDown->setEnabled(selected);
    BtnSplitFile->setEnabled(!adding && ListView1->SelectedRow() >= 0);
    BtnCancelAdd->setVisible(adding);
}

// Chooses the row as ShowSelectedDetails does, so the tags come from the file the panel stands
// for. It calls ShowFileDetails directly, since the comparison with m_shownFile would skip a file
// already shown.
void TMainForm::TakeTagsFromShownFile()
{
    int row = ListView1->SelectedRow();
    if (row < 0 && m_fileList->rowCount() > 0)
        row = 0;
    if (row < 0)
        return;
    // The file is read afresh; its tags are taken when its details arrive. Should another file
    // be shown first, its tags are taken instead, as the fields would follow it anyway.
    m_takeTags = true;
    ShowFileDetails(QString::fromStdString(m_fileList->Info(row).FileName));
}

void TMainForm::ShowFileDetails(const QString& fileName)
{
    // Until the figures arrive the panel keeps those of the file shown before (and the fields
    // their values), so that moving through the list does not blink through empty labels.
    m_detailsLoader->Load(fileName);
    // Names the file asked for, not one already loaded, so a second request for it is not made
    // while the first is under way.
    m_shownFile = fileName;
}

bool TMainForm::DetailsLoading() const
{
    return m_detailsLoader->Loading();
}

void TMainForm::DetailsLoaded(const FileDetailsRec& details)
{
    // Cleared as it is read, so the tags are taken once and a later selection does not overwrite
    // the fields through this path.
    if (std::exchange(m_takeTags, false))
        m_tagEditor->TakeTags(details.Analysis);
    m_tagEditor->ShowFileDetails(details.Analysis, QLocale().decimalPoint());
    // Measurements are looked up by file name. A file without one, or one whose analysis is not
    // valid, gets no loudness text here.
    if (const auto measured = m_measuredLoudness.find(details.FileName);
        measured != m_measuredLoudness.end() && details.Analysis.Valid())
        m_tagEditor->ShowLoudness(TLoudnessOptions::DetailsText(measured->second));
    m_tagEditor->ShowCover(details.Cover);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Nothing more to show: a load still running is dropped (its thread ends with the window),
    // and asked for again at the next change of the list or the selection.
    if (m_detailsLoader->Loading()) {
        m_detailsLoader->Cancel();
        m_takeTags = false;
        // Forgotten because its figures never arrived. Otherwise ShowSelectedDetails would take
        // the file as shown and not load it again.
        m_shownFile.reset();
    }
    // A failed save is reported, but the window closes all the same, so a settings file that
    // cannot be written does not trap the user.
    if (!m_settings.Save())
        QMessageBox::critical(this, tr("Varnholt"), m_settings.WriteErrorText());
    event->accept();
}

// Accepts a drag only if usable paths can be drawn from it, the same test as in dragMoveEvent and
// dropEvent, so what is accepted here is not turned down at the drop for another reason.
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
    // Goes through AddFiles and not AddFile, so the box for sorting after each add counts for
    // drops as well.
    AddFiles(paths);
}

void TMainForm::BtnAddFilesClick()
{
    const QStringList files = ChooseFiles(this, tr("Select files to merge"), "OpenDialog1",
                                          QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
    // A cancelled dialog gives an empty list, which must not start an add.
    if (!files.isEmpty())
        AddFiles(files);
}

void TMainForm::Button1Click()
{
    // AnyFile allows a name that does not exist yet, as an output usually does not.
    const QStringList files = ChooseFiles(this, tr("Select output file..."), "SaveDialog1",
                                          QFileDialog::AnyFile, QFileDialog::AcceptSave);
    if (files.isEmpty())
        return;
    Edit1->setText(files.first());
    // Set by hand because setText does not send textEdited. Without it the next ListChanged would
    // replace the chosen name by the proposed one.
    m_outputNameChosen = true;
}

// Serves both the button and the Delete key in the list. The key can arrive while the button is
// disabled, so the adder is checked here again.
void TMainForm::BtnRemoveFilesClick()
{
    const std::vector<int> rows = ListView1->SelectedRows();
    if (rows.empty() || m_adder->Running()) // waits for the add to end
        return;
    // Removing rows and clearing the selection both send selection signals, and each could load
    // details of a file about to go. With the flag set they do not, and ListChanged loads once at
    // the end. The old value is put back instead of false, so an operation inside another does not
    // lift the outer one's guard.
    const bool listOperation = std::exchange(m_listOperation, true);
    m_fileList->RemoveRows(rows);
    ListView1->clearSelection();
    m_listOperation = listOperation;
    ListChanged();
}

// Allowed during an add, unlike removing single rows, because it ends the add first.
void TMainForm::BtnRemoveAllClick()
{
    m_adder->Cancel(); // the files still to come would land in the emptied list
    const bool listOperation = std::exchange(m_listOperation, true);
    m_fileList->RemoveAll();
    m_listOperation = listOperation;
    ListChanged();
}

// Used by the button and by AddFinished. Natural sorting puts "track 2" before "track 10", while
// plain sorting puts "track 10" first.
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
    // Made absolute because a relative name, as the command line may give, would not make a
    // complete file URL. A false result means that no program could be started, and the user is
    // told.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath())))
        QMessageBox::warning(
            this, tr("Varnholt"),
            tr("No program could be started to play %1.").arg(QDir::toNativeSeparators(fileName)));
}

void TMainForm::ListView1DragDrop(const std::vector<int>& rows, int target)
{
    // The moved rows stay selected: the selection follows them.
    const bool listOperation = std::exchange(m_listOperation, true);
    const bool moved = m_fileList->MoveRowsAbove(rows, target);
    m_listOperation = listOperation;
    // A drop that moves nothing leaves the panel, the proposed name and any status note as they
    // are.
    if (moved)
        ListChanged();
}

// A step of -1 moves the selected rows up and 1 moves them down. Used by the two buttons, the
// context menu and the list's own request.
void TMainForm::MoveSelectedRows(int step)
{
    const bool listOperation = std::exchange(m_listOperation, true);
    const bool moved = m_fileList->MoveRowsBy(ListView1->SelectedRows(), step);
    m_listOperation = listOperation;
    if (!moved)
        return;
    // Keeps the current row in sight when repeated moves carry it past the edge of the view.
    ListView1->scrollTo(ListView1->currentIndex());
    ListChanged();
}

void TMainForm::ListView1ContextMenu(const QPoint& point)
{
    // Right-clicking below the last row opens no menu, since its commands act on a file.
    if (!ListView1->indexAt(point).isValid())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("ListMenu"));
    QAction* takeTags = menu.addAction(tr("Take &tags from this file"));
    menu.addSeparator();
    QAction* up = menu.addAction(tr("Move &up"));
    QAction* down = menu.addAction(tr("Move &down"));
    QAction* remove = menu.addAction(tr("&Remove"));
    QAction* play = menu.addAction(tr("&Play"));
    QAction* split = menu.addAction(tr("Spl&it..."));
    takeTags->setToolTip(m_tagEditor->findChild<QPushButton*>("BtnTakeTags")->toolTip());
    // Follows the button, so the entry is greyed out during an add without repeating the rule.
    remove->setEnabled(BtnRemoveFiles->isEnabled());
    // The position is relative to the viewport, not to the whole list with its header, so it is
    // mapped from there. exec waits for a choice while events go on, so the list may change
    // meanwhile and the handlers look at the selection afresh. A dismissed menu returns null,
    // which matches none of the actions.
    QAction* chosen = menu.exec(ListView1->viewport()->mapToGlobal(point));
    if (chosen == takeTags)
        TakeTagsFromShownFile();
    else if (chosen == up)
        MoveSelectedRows(-1);
    else if (chosen == down)
        MoveSelectedRows(1);
    else if (chosen == remove)
        BtnRemoveFilesClick();
    else if (chosen == play)
        BtnPlayClick();
    else if (chosen == split)
        BtnSplitFileClick();
}

void TMainForm::ListView1SelectionChange(const QItemSelection& /*selected*/,
                                         const QItemSelection& /*deselected*/)
{
    // Skipped while a list operation runs, because the selection then passes through states the
    // user never chose. The operation's own ListChanged shows the final one.
    if (!m_listOperation)
        ShowSelectedDetails();
    UpdateCommands();
    UpdateStatusBar();
}

// Progress comes first, then a note about refused files, then the totals. A note set earlier
// therefore waits behind a running add instead of hiding its progress.
void TMainForm::UpdateStatusBar()
{
    if (m_adder->Running())
        SetStatusText(tr("Adding %1 of %2 files\u2026").arg(m_adder->Done()).arg(m_adder->Total()));
    else if (!m_statusNote.isEmpty())
        SetStatusText(m_statusNote, m_statusNoteToolTip);
    else
        SetStatusText(TCoreTexts::StatusLine(ListTotals(m_fileList->Infos())));
}

void TMainForm::SetStatusText(const QString& text, const QString& toolTip)
{
    if (m_statusText->text() != text) // repainted only when the line changes
        m_statusText->setText(text);
    if (m_statusText->toolTip() != toolTip)
        m_statusText->setToolTip(toolTip);
}

} // namespace varnholt
