#include "ui/FMain.h"

#include "Version.h"

#include "formats/ID3v2Pictures.h"
#include "merge/FileInfo.h"
#include "merge/MergeCommand.h"
#include "ui/FileAdder.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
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

namespace {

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

// What assistive technology reads for a control: its name, and what it is for.
void Describe(QWidget* widget, const QString& name, const QString& description)
{
    if (!name.isEmpty())
        widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}

// A page whose content scrolls when the window is smaller than the content needs, so the
// window itself can be made small. The scroll area itself takes no focus: Tab goes straight to
// the page's controls.
QScrollArea* Scrolled(QWidget* page)
{
    auto* area = new QScrollArea;
    area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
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
    QSize size(metrics.height() * 75, metrics.height() * 32);
    size = size.expandedTo(dialog.sizeHint());
    if (const QScreen* screen = parent != nullptr ? parent->screen() : dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Size, type and date as wide as their entries; the name takes the width left.
        const auto fit = [tree](const QString& /*folder*/) {
            QHeaderView* header = tree->header();
            int others = 0;
            for (int column = 1; column < header->count(); ++column) {
                tree->resizeColumnToContents(column);
                others += header->isSectionHidden(column) ? 0 : header->sectionSize(column);
            }
            header->resizeSection(
                0, std::max(header->sectionSizeHint(0), tree->viewport()->width() - others));
        };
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
    switch (refusal.Reason) {
    case InputRefusal::None:
        break;
    case InputRefusal::Missing:
        return TMainForm::tr("no such file or folder");
    case InputRefusal::NotMPEGName:
        return TMainForm::tr("not an MP3 or MP2 file (the name must end in .mp3 or .mp2)");
    case InputRefusal::NotAFile:
        return TMainForm::tr("not a regular file");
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

// English ordinal of a file's place: "1st", "2nd", "3rd", "17th".
QString Ordinal(std::size_t place)
{
    const std::size_t lastTwo = place % 100;
    const std::size_t last = place % 10;
    const auto number = static_cast<qulonglong>(place);
    if (lastTwo < 11 || lastTwo > 13) {
        if (last == 1)
            return TMainForm::tr("%1st").arg(number);
        if (last == 2)
            return TMainForm::tr("%1nd").arg(number);
        if (last == 3)
            return TMainForm::tr("%1rd").arg(number);
    }
    return TMainForm::tr("%1th").arg(number);
}

} // namespace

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
    connect(nextPage, &QShortcut::activated, this,
            [this] { m_pages->setCurrentIndex((m_pages->currentIndex() + 1) % m_pages->count()); });
    auto* previousPage = new QShortcut(QKeySequence::PreviousChild, this);
    previousPage->setObjectName(QStringLiteral("PreviousPageShortcut"));
    connect(previousPage, &QShortcut::activated, this, [this] {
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
    BtnCancelAdd->setToolTip(tr("Stop adding files; the rows already in the list stay"));
    Describe(BtnCancelAdd, tr("Cancel adding"), BtnCancelAdd->toolTip());
    Describe(m_statusText, tr("Status"), tr("The number of files, their play time and size"));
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

    auto* outputLabel = new QLabel(tr("Output &filename"), page);
    outputLabel->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(OutputFileName, page);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    outputLabel->setBuddy(Edit1);
    Describe(Edit1, tr("Output filename"), tr("The file the joined audio is written to"));
    Button1 = MakeButton(tr("..."), "Button1", page);
    Button1->setToolTip(tr("Choose the output file"));
    Describe(Button1, tr("Choose the output file"),
             tr("Opens a dialog to choose the file the joined audio is written to"));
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
    // Two arrows at the end of the row of buttons, above the list's right edge: narrow enough
    // for the row to fit at any scale.
    const auto makeMove = [page](Qt::ArrowType arrow, const char* name, const QString& caption,
                                 const QString& toolTip) {
        auto* button = new QToolButton(page);
        button->setObjectName(QString::fromLatin1(name));
        button->setArrowType(arrow);
        button->setToolTip(toolTip);
        button->setFocusPolicy(Qt::StrongFocus);
        Describe(button, caption, toolTip);
        return button;
    };
    BtnMoveUp = makeMove(Qt::UpArrow, "BtnMoveUp", tr("Move up"),
                         tr("Move the selected files one place up (Ctrl+Up)"));
    BtnMoveDown = makeMove(Qt::DownArrow, "BtnMoveDown", tr("Move down"),
                           tr("Move the selected files one place down (Ctrl+Down)"));
    buttons->addWidget(BtnMoveUp);
    buttons->addWidget(BtnMoveDown);
    Describe(BtnMergeFiles, {}, tr("Joins the listed files, in list order, into the output file"));
    Describe(BtnAddFiles, {}, tr("Opens a dialog to add MP3 and MP2 files to the list (Ctrl+O)"));
    Describe(BtnRemoveFiles, {}, tr("Removes the selected files from the list (Delete)"));
    Describe(BtnRemoveAll, {}, tr("Removes every file from the list"));
    Describe(BtnSortList, {}, tr("Sorts the list by file name"));
    Describe(BtnPlay, {}, tr("Opens the selected file in the desktop's player"));

    m_fileList = new TFileListModel(this);
    ListView1 = new TFileListView(page);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(m_fileList);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    Describe(ListView1, tr("Files to merge"),
             tr("The input files in merge order. Shift and Ctrl select several; Ctrl+Up and "
                "Ctrl+Down or dragging move the selected files; Delete removes them"));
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

    auto* mergeGroup = new TOptionsGroup(tr("Merge"), page);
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
        MakeOption<QCheckBox>(tr("Sort numbers &by value"), "CBNaturalSort", mergeGroup);
    CBNaturalSort->setToolTip(tr(R"("Track 2" before "Track 10" when the list is sorted)"));
    CBTolerateErrors->setChecked(true);
    CBNaturalSort->setChecked(true);
    CBFixVBRHeader->setChecked(true);
    CBAddChapters->setChecked(true);
    CBAddFirstID3v1Tag->setEnabled(false);
    CBAddFirstID3v2Tag->setEnabled(false);
    CBAddChapters->setEnabled(false);
    // Row by row, as it is read (and as Tab goes); one column where two do not fit.
    mergeGroup->SetOptions({CBTolerateErrors, CBAlwaysSortList, CBAddID3v1Tag, CBAddID3v2Tag,
                            CBAddFirstID3v1Tag, CBAddFirstID3v2Tag, CBFixVBRHeader, CBAddChapters,
                            CBNaturalSort});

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

    Describe(mergeGroup, tr("Merge options"), tr("How files are added and what the output gets"));
    Describe(cueGroup, tr("CUE sheet options"),
             tr("Whether a CUE sheet is written beside the output, and its track titles"));
    Describe(playGroup, tr("Playing"), tr("How \"Play\" opens a file"));
    Describe(infoGroup, tr("About"), tr("The program's version and makers"));
    const std::vector<std::pair<QAbstractButton*, QString>> descriptions{
        {CBTolerateErrors, tr("Adds files in which no valid MPEG audio is found as well")},
        {CBAddID3v1Tag, tr("Appends an ID3v1.1 tag with the tag fields' values to the output")},
        {CBAddFirstID3v1Tag,
         tr("Takes the output's ID3v1 tag from the first file in place of the tag fields")},
        {CBAlwaysSortList, tr("Sorts the list by file name after every add")},
        {CBAddID3v2Tag, tr("Puts an ID3v2.3 tag with the tag fields' values before the output")},
        {CBAddFirstID3v2Tag,
         tr("Takes the output's ID3v2 tag from the first file in place of the tag fields")},
        {CBFixVBRHeader, tr("Gives the output one header frame that describes all of it, so "
                            "that players show the right play time")},
        {CBAddChapters, tr("Adds one chapter per input file to the output's ID3v2 tag")},
        {CBNaturalSort, CBNaturalSort->toolTip()},
        {CBCreateCUEFile, tr("Writes a CUE sheet with one track per input beside the output")},
        {RBCueFilenames, tr("The CUE sheet's tracks are named after the input files")},
        {RBCueID3v1Tags, tr("The CUE sheet's tracks take title and performer from the inputs' "
                            "ID3v1 tags")},
        {RBCueID3v2Tags, tr("The CUE sheet's tracks take title and performer from the inputs' "
                            "ID3v2 tags, else from their ID3v1 tags")},
        {RBLaunch, tr("\"Play\" opens a file with the program the desktop associates with it")},
        {RadioButton2, tr("Not available")}};
    for (const auto& [button, description] : descriptions)
        Describe(button, {}, description);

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
    if (m_mergeDialog != nullptr) {
        connect(m_mergeDialog, &TFMPEGmerge::MergeFinished, this, &TMainForm::MergeFinished);
        m_mergeDialog->SetCloseQuestion([this] { return AskKeepPartial(); });
    }
}

CloseChoice TMainForm::AskKeepPartial()
{
    const QString output = QDir::toNativeSeparators(QString::fromStdString(
        m_mergeDialog != nullptr ? m_mergeDialog->Job().OutputName() : std::string()));
    QMessageBox box(QMessageBox::Question, tr("Stop the merge?"),
                    tr("Stop the merge? \"Keep\" puts the part joined so far in place as %1; "
                       "\"Discard\" leaves %1 as it was before the merge.")
                        .arg(output),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_mergeDialog);
    box.setObjectName(QStringLiteral("KeepPartialQuestion"));
    box.button(QMessageBox::Save)->setText(tr("&Keep"));
    box.button(QMessageBox::Discard)->setText(tr("&Discard"));
    box.button(QMessageBox::Cancel)->setText(tr("&Go on merging"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return CloseChoice::KeepPart;
    case QMessageBox::Discard:
        return CloseChoice::DiscardPart;
    default:
        return CloseChoice::GoOn;
    }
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
    const std::vector<InputRefusalInfo> refusals = m_adder->TakeRefusals();
    if (!cancelled && !refusals.empty())
        ReportRefusals(refusals);
}

void TMainForm::ReportRefusals(const std::vector<InputRefusalInfo>& refusals)
{
    // A few are named in a box; more are counted in the status line and named in its tooltip.
    constexpr std::size_t MaxInBox = 5;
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
    m_statusNote = tr("%1 files could not be added; point here for the list").arg(count);
    m_statusNoteToolTip = lines.join(QStringLiteral("\n"));
    UpdateStatusBar();
}

void TMainForm::ListChanged()
{
    m_statusNote.clear();
    m_statusNoteToolTip.clear();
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
    const bool selected = !ListView1->SelectedRows().empty();
    BtnMoveUp->setEnabled(selected);
    BtnMoveDown->setEnabled(selected);
    BtnCancelAdd->setVisible(adding);
}

void TMainForm::TakeTagsFromShownFile()
{
    int row = ListView1->SelectedRow();
    if (row < 0 && m_fileList->rowCount() > 0)
        row = 0;
    if (row < 0)
        return;
    const QString fileName = QString::fromStdString(m_fileList->Info(row).FileName);
    Analyser.LoadFromFile(ToStd(fileName)); // judged by Valid
    m_tagEditor->TakeTags(Analyser);
    ShowFileDetails(fileName);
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
    if (m_mergeDialog == nullptr || m_adder->Running() || rows.size() < 2)
        return;
    if (!TMergeCommandRunner::CanMerge(rows.size(), ToStd(output))) {
        QMessageBox::warning(this, tr("Varnholt"),
                             tr("Enter the name of the output file under \"Output filename\"."));
        Edit1->setFocus();
        return;
    }
    MergeRequestRec request = CurrentMergeOptions();
    request.OutputName = ToStd(output);
    for (const TFileInfo& row : rows)
        request.InputNames.push_back(row.FileName);

    const MergeChecksRec checks = CheckMerge(request, rows);
    // What would be refused anyway comes before any question.
    if (const std::optional<OutputRefusalRec>& refusal = checks.Refusal) {
        // The check's words after the name, and what to do about it.
        const QString text =
            tr("%1 %2. %3")
                .arg(QDir::toNativeSeparators(QString::fromStdString(refusal->FileName)),
                     QString::fromStdString(OutputRefusalText(*refusal)),
                     refusal->Problem == OutputProblem::IsFolder
                         ? tr("Choose a file name for the output.")
                         : tr("Choose another name for the output."));
        QMessageBox::warning(this, tr("Varnholt"), text);
        Edit1->setFocus();
        return;
    }
    // The output and its CUE sheet are replaced only when the user agrees.
    QStringList existing;
    for (const std::string& name : checks.ExistingNames)
        existing << QString::fromStdString(name);
    if (!existing.isEmpty() &&
        QMessageBox::question(
            this, tr("Confirm"), tr("Overwrite %1?").arg(existing.join(tr(" and "))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // Without that "yes" the merge replaces nothing, also no file that appears meanwhile.
    request.ReplaceExisting = !existing.isEmpty();
    if (const std::vector<std::string> lines = FormatWarningLines(checks.FormatDifferences);
        !lines.empty()) {
        if (QMessageBox::warning(
                this, tr("Warning"), QString::fromStdString(FormatWarningText(lines)),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::No)
            return;
    }

    // The line of an earlier merge goes; the result of this one replaces the list's line.
    m_statusNote.clear();
    m_statusNoteToolTip.clear();
    UpdateStatusBar();
    hide();
    request.StoredID3v1 = m_tagEditor->ID3v1Set();
    if (request.StoredID3v1.GenreIndex < 0) // no genre chosen: the tag says "none"
        request.StoredID3v1.GenreIndex = NoGenreIndex;
    request.StoredID3v2 = m_tagEditor->ID3v2Set();
    request.StoredID3v2.Genre = ToStd(m_tagEditor->SelectedGenreText());
    // The worker reads the inputs and the first input's tags; this thread only starts it.
    m_mergeDialog->StartMerge(std::move(request));
}

void TMainForm::MergeFinished(const MergeJobResult& result)
{
    show();
    const MergeResult& copy = result.Copy;
    const QString outputName =
        QDir::toNativeSeparators(QString::fromStdString(m_mergeDialog->Job().OutputName()));
    const JoinedShareInfo share = JoinedShare(result);
    if (copy.Status == MergeStatus::Done) {
        long double seconds = 0;
        for (const TFileInfo& row : m_fileList->Infos())
            seconds += row.Duration;
        QString joined =
            share.WithAudio == 1 ? tr("1 file joined") : tr("%1 files joined").arg(share.WithAudio);
        if (share.WithoutAudio > 0)
            joined = tr("%1, %2 without audio").arg(joined).arg(share.WithoutAudio);
        QString text = tr("Wrote %1: %2 KB, %3, %4")
                           .arg(outputName)
                           .arg(copy.OutputBytes / 1024)
                           .arg(QString::fromStdString(FormatPlayTime(seconds)), joined);
        if (!copy.ChangedInputs.empty()) {
            QStringList names;
            for (const std::string& name : copy.ChangedInputs)
                names << QDir::toNativeSeparators(QString::fromStdString(name));
            text += tr("; changed during the merge and analysed again before its copy: %1")
                        .arg(names.join(", "));
        }
        SetStatusText(text);
    } else if (copy.Status == MergeStatus::Aborted && copy.PartialKept) {
        SetStatusText(tr("Merge stopped; the part joined so far was kept"));
    } else if (copy.Status == MergeStatus::Aborted) {
        SetStatusText(tr("Merge aborted; no output was written"));
    } else {
        SetStatusText(copy.OutputCreated ? tr("Merge failed after %1 was written").arg(outputName)
                                         : tr("Merge failed; no output was written"));
    }
    if (!copy.RemovedTempFiles.empty())
        SetStatusText(m_statusText->text() +
                      (copy.RemovedTempFiles.size() == 1
                           ? tr(" (removed 1 temporary file left behind by a run that ended early)")
                           : tr(" (removed %1 temporary files left behind by runs that ended "
                                "early)")
                                 .arg(copy.RemovedTempFiles.size())));
    // What the output lacks of what was asked (pictures too large to carry), told with the
    // result when an output was written.
    QString lacking;
    if (copy.OutputCreated) {
        for (const std::string& warning : copy.Warnings)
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
        QString part = tr("%1 of %2 files")
                           .arg(static_cast<qulonglong>(share.WholeInputs))
                           .arg(static_cast<qulonglong>(result.Inputs));
        if (share.PercentOfNext > 0)
            part = tr("%1 and %2 % of the %3")
                       .arg(part)
                       .arg(share.PercentOfNext)
                       .arg(Ordinal(share.WholeInputs + 1));
        QMessageBox::information(this, tr("Varnholt"),
                                 tr("The merge was stopped. %1 holds the part joined so far: %2.")
                                         .arg(outputName, part) +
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
    const std::vector<int> rows = ListView1->SelectedRows();
    if (rows.empty() || m_adder->Running()) // waits for the add to end
        return;
    const bool listOperation = std::exchange(m_listOperation, true);
    m_fileList->RemoveRows(rows);
    ListView1->clearSelection();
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

void TMainForm::ListView1DragDrop(const std::vector<int>& rows, int target)
{
    // The moved rows stay selected: the selection follows them.
    const bool listOperation = std::exchange(m_listOperation, true);
    const bool moved = m_fileList->MoveRowsAbove(rows, target);
    m_listOperation = listOperation;
    if (moved)
        ListChanged();
}

void TMainForm::MoveSelectedRows(int step)
{
    const bool listOperation = std::exchange(m_listOperation, true);
    const bool moved = m_fileList->MoveRowsBy(ListView1->SelectedRows(), step);
    m_listOperation = listOperation;
    if (!moved)
        return;
    ListView1->scrollTo(ListView1->currentIndex());
    ListChanged();
}

void TMainForm::ListView1ContextMenu(const QPoint& point)
{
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
    takeTags->setToolTip(m_tagEditor->findChild<QPushButton*>("BtnTakeTags")->toolTip());
    remove->setEnabled(BtnRemoveFiles->isEnabled());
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
}

void TMainForm::ListView1SelectionChange(const QItemSelection& /*selected*/,
                                         const QItemSelection& /*deselected*/)
{
    if (!m_listOperation)
        ShowSelectedDetails();
    UpdateCommands();
    UpdateStatusBar();
}

void TMainForm::UpdateStatusBar()
{
    if (m_adder->Running())
        SetStatusText(tr("Adding %1 of %2 files\u2026").arg(m_adder->Done()).arg(m_adder->Total()));
    else if (!m_statusNote.isEmpty())
        SetStatusText(m_statusNote, m_statusNoteToolTip);
    else
        SetStatusText(QString::fromStdString(StatusLine(m_fileList->Infos())));
}

void TMainForm::SetStatusText(const QString& text, const QString& toolTip)
{
    if (m_statusText->text() != text) // repainted only when the line changes
        m_statusText->setText(text);
    if (m_statusText->toolTip() != toolTip)
        m_statusText->setToolTip(toolTip);
}

} // namespace varnholt
