// The main window's two pages, "Merge" and "Settings", and the settings they are bound to.

#include "ui/FMain.h"
#include "ui/FMainParts.h"
#include "ui/FileAdder.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
#include "ui/LoudnessOptions.h"
#include "ui/OptionsGroup.h"
#include "ui/SettingsBinding.h"
#include "ui/SilenceOptions.h"
#include "ui/TagEditorPanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace varnholt {

using namespace mainform;

namespace {

// Creates one check box or radio button as a child of its group, which owns it. The button type
// appears only in the return value, so callers have to name it, as in MakeOption<QCheckBox>. They
// get that type back and can assign the result without a cast.
template <typename TButton>
TButton* MakeOption(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new TButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

// Builds the page from top to bottom and stores the controls that other methods need in members.
// No signals are connected here. BindSettings reaches m_tagEditor through its callbacks, so this
// has to run before those are called.
QWidget* TMainForm::CreateMergePage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabSheet1"));

    m_tagEditor = new TTagEditorPanel(page);

    auto* outputLabel = new QLabel(tr("Output &filename"), page);
    outputLabel->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(OutputFileName, page);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The mnemonic in a label works only through a buddy: Alt+F on "Output &filename" moves the
    // focus to Edit1, which therefore has to exist by now.
    outputLabel->setBuddy(Edit1);
    Describe(Edit1, tr("Output filename"), tr("The file the joined audio is written to"));
    Button1 = MakeButton(tr("..."), "Button1", page);
    Button1->setToolTip(tr("Choose the output file"));
    // The caption "..." says nothing when read aloud, so this button gets an explicit accessible
    // name as well as a description.
    Describe(Button1, tr("Choose the output file"),
             tr("Opens a dialog to choose the file the joined audio is written to"));
    // Caps the width at four dots of the current font plus 24 pixels for the frame, so the button
    // stays small but follows the font size. If four dots measure 16 pixels, the cap is 40.
    Button1->setMaximumWidth(Button1->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
    auto* output = new QHBoxLayout;
    output->addWidget(outputLabel);
    output->addWidget(Edit1, 1);
    output->addWidget(Button1);

    // The captions on this page use the mnemonics F, M, A, R, O, S and P. A new one needs a free
    // letter, because Qt only moves the focus between controls that share a mnemonic instead of
    // pressing one.
    BtnMergeFiles = MakeButton(tr("&Merge files"), "BtnMergeFiles", page);
    BtnAddFiles = MakeButton(tr("&Add files..."), "BtnAddFiles", page);
    BtnRemoveFiles = MakeButton(tr("&Remove File"), "BtnRemoveFiles", page);
    BtnRemoveAll = MakeButton(tr("Rem&ove all"), "BtnRemoveAll", page);
    BtnSortList = MakeButton(tr("&Sort list"), "BtnSortList", page);
    BtnPlay = MakeButton(tr("&Play"), "BtnPlay", page);
    auto* buttons = new QHBoxLayout;
    // This list sets the order from left to right. Tab follows the order in which the widgets are
    // created, so a change here should be made to the MakeButton calls as well.
    for (QPushButton* button :
         {BtnMergeFiles, BtnAddFiles, BtnRemoveFiles, BtnRemoveAll, BtnSortList, BtnPlay})
        buttons->addWidget(button);
    BtnSplitFile = MakeButton(tr("Split..."), "BtnSplitFile", page);
    // With an empty name Describe leaves the accessible name unset, and Qt then uses the button's
    // caption. The same holds for the other calls that pass {}.
    Describe(BtnSplitFile, {}, tr("Splits the selected file into pieces, without re-encoding"));
    buttons->addWidget(BtnSplitFile);
    // The stretch takes up the spare width, which pushes the two arrow buttons added after it to
    // the right end of the row.
    buttons->addStretch(1);
    // Two arrows at the end of the row of buttons, above the list's right edge: narrow enough
    // for the row to fit at any scale.
    const auto makeMove = [page](Qt::ArrowType arrow, const char* name, const QString& caption,
                                 const QString& toolTip) {
        auto* button = new QToolButton(page);
        button->setObjectName(QString::fromLatin1(name));
        button->setArrowType(arrow);
        button->setToolTip(toolTip);
        // A QToolButton by default takes focus from Tab but not from a click. StrongFocus allows
        // both, as with the push buttons beside it.
        button->setFocusPolicy(Qt::StrongFocus);
        // An arrow button has no caption that could serve as its name, so the name has to be
        // passed here.
        Describe(button, caption, toolTip);
        return button;
    };
    // The keys named in these tooltips are plain text. Changing the text does not change a
    // shortcut, so the two have to be kept in step by hand.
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

    // The model is a child of the form, not of the page or the view, and setModel does not take
    // ownership. Other commands of the form read it directly, as BtnSplitFileClick does for the
    // selected row.
    m_fileList = new TFileListModel(this);
    ListView1 = new TFileListView(page);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(m_fileList);
    // With this policy a right click shows no menu by itself. The view emits
    // customContextMenuRequested, and whatever is connected to that signal has to open the menu.
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    Describe(ListView1, tr("Files to merge"),
             tr("The input files in merge order. Shift and Ctrl select several; Ctrl+Up and "
                "Ctrl+Down or dragging move the selected files; Delete removes them"));
    // One width per column, with the column number as the index: the entry at 0 belongs to column
    // 0. The vector is moved into the view afterwards and must not be read again here.
    std::vector<int> widths;
    widths.reserve(TFileListModel::ColumnCount);
    for (int column = 0; column < TFileListModel::ColumnCount; ++column)
        widths.push_back(TFileListModel::ColumnWidth(column));
    ListView1->SetMinimumColumnWidths(std::move(widths));
    // A few rows stay in view on a small screen; the page scrolls to them.
    ListView1->setMinimumHeight(ListView1->fontMetrics().height() * 8);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_tagEditor);
    // The two rows were made without a parent. Adding them here hands them to the page's layout,
    // which then owns them.
    layout->addLayout(output);
    layout->addLayout(buttons);
    // Only the list has a stretch factor, so it gets the extra height when the window grows.
    layout->addWidget(ListView1, 1);
    return page;
}

// Builds the option groups with their starting states. BindSettings passes on the button pointers
// assigned here, so this page has to be built before it runs.
QWidget* TMainForm::CreateSettingsPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabSheet2"));

    auto* mergeGroup = new TOptionsGroup(tr("Merge"), page);
    mergeGroup->setObjectName(QStringLiteral("MergeGroup"));
    // Each mnemonic in the merge and CUE captions written in this method is used once: T, 1, I, L,
    // 2, V, W, H, B, D and J here, then C, F, U and E. A new option needs a letter that is still
    // free.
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
    // Has to be set before the table of descriptions further down, which reads this tooltip back
    // as the option's accessible description.
    CBNaturalSort->setToolTip(tr(R"("Track 2" before "Track 10" when the list is sorted)"));
    CBConformFormats = MakeOption<QCheckBox>(tr("Convert files whose format &differs"),
                                             "CBConformFormats", mergeGroup);
    // This option has no entry in the table of descriptions below. Qt uses the tooltip when the
    // accessible description is empty, so this text serves both purposes.
    CBConformFormats->setToolTip(
        tr("Files whose sampling rate, channel count, MPEG version or layer differs from the "
           "format most of the audio has are converted to it; the others are copied as they "
           "are"));
    CBGaplessSeams = MakeOption<QCheckBox>(
        tr("Gapless seams (re-encode a few frames at each &join)"), "CBGaplessSeams", mergeGroup);
    m_loudness = new TLoudnessOptions(mergeGroup);
    // These four match the options that BindSettings gives a default of true. Change both places
    // together, or the page starts in a state that differs from the defaults.
    CBTolerateErrors->setChecked(true);
    CBNaturalSort->setChecked(true);
    CBFixVBRHeader->setChecked(true);
    CBAddChapters->setChecked(true);
    // These three start greyed out, and nothing in this method enables them. CBAddChapters is
    // checked and disabled at once, and isChecked still returns true for it in that state.
    CBAddFirstID3v1Tag->setEnabled(false);
    CBAddFirstID3v2Tag->setEnabled(false);
    CBAddChapters->setEnabled(false);
    m_silenceOptions = new TSilenceOptions(mergeGroup);
    // Row by row, as it is read (and as Tab goes); one column where two do not fit.
    mergeGroup->SetOptions({CBTolerateErrors, CBAlwaysSortList, CBAddID3v1Tag, CBAddID3v2Tag,
                            CBAddFirstID3v1Tag, CBAddFirstID3v2Tag, CBFixVBRHeader, CBAddChapters,
                            CBNaturalSort, CBConformFormats, CBGaplessSeams, m_loudness});
    // Passes the whole list again with the silence rows at its end, so the twelve entries set
    // above keep their places and order.
    mergeGroup->SetOptions(mergeGroup->Options() + m_silenceOptions->Rows());

    auto* cueGroup = new QGroupBox(tr("CUE sheet"), page);
    cueGroup->setObjectName(QStringLiteral("CUEGroup"));
    CBCreateCUEFile =
        MakeOption<QCheckBox>(tr("Create &CUE sheet for output file"), "CBCreateCUEFile", cueGroup);
    // Radio buttons with the same parent exclude each other. The three CUE choices share cueGroup
    // and the two play choices share playGroup, so a choice in one group leaves the other group
    // alone.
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
        // The choices start disabled, in line with CBCreateCUEFile, which starts unchecked. None
        // is checked here; the default that selects the file names is in BindSettings.
        choice->setEnabled(false);
        cueLayout->addWidget(choice);
    }

    auto* playGroup = new QGroupBox(tr("MP3 Play"), page);
    playGroup->setObjectName(QStringLiteral("GroupBox4"));
    RBLaunch = MakeOption<QRadioButton>(tr("Launch associated program"), "RBLaunch", playGroup);
    RadioButton2 = MakeOption<QRadioButton>(tr("Use mediaplayer"), "RadioButton2", playGroup);
    RBLaunch->setChecked(true);
    // Leaves RBLaunch, checked above, as the one choice the user can make. Neither button is bound
    // in BindSettings.
    RadioButton2->setEnabled(false);
    auto* playLayout = new QVBoxLayout(playGroup);
    playLayout->addWidget(RBLaunch);
    playLayout->addWidget(RadioButton2);

    auto* infoGroup = new QGroupBox(tr("Info"), page);
    infoGroup->setObjectName(QStringLiteral("GroupBox3"));
    // Created without text and kept in a member so that it can be filled in later, unlike the two
    // labels after it, whose texts are fixed here.
    Label4 = new QLabel(infoGroup);
    Label4->setObjectName(QStringLiteral("Label4"));
    // tr reads its literal as UTF-8, so the escaped dash depends on the compiler's execution
    // character set being UTF-8.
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
    // The table copies the button pointers, so it has to come after all of them are assigned.
    // QAbstractButton is the common base that lets check boxes and radio buttons share one list.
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
        {CBGaplessSeams,
         tr("Where both files of a seam have a LAME tag and one format, encodes the last "
            "frames of one and the first of the next again without the silence the encoder "
            "added, so that the seam adds no gap; needs the correct VBR header")},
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
    // Takes up the spare height below the groups, so they stay together at the top in a tall
    // window.
    layout->addStretch(1);
    return page;
}

// Ties each stored value, named by section and key, to a control and a default. The names identify
// what users have already saved: after a rename, a value stored under the old key is no longer
// found.
void TMainForm::BindSettings()
{
    m_settings.BindButton("Merge", "Tolerate Errors", true, CBTolerateErrors);
    m_settings.BindButton("Merge", "Add ID3v1 Tag", false, CBAddID3v1Tag);
    m_settings.BindButton("Merge", "Add ID3v2 Tag", false, CBAddID3v2Tag);
    m_settings.BindButton("Merge", "Add First ID3v1 Tag", false, CBAddFirstID3v1Tag);
    m_settings.BindButton("Merge", "Add First ID3v2 Tag", false, CBAddFirstID3v2Tag);
    m_settings.BindButton("Merge", "Always Sort List", false, CBAlwaysSortList);
    m_settings.BindButton("CUE", "Create CUE file", false, CBCreateCUEFile);
    // One choice is kept as three separate flags. Checking one of these buttons unchecks the other
    // two, and setChecked(false) on the checked one has no effect in Qt. Exactly one default is
    // true, so file names are used until something else is stored.
    m_settings.BindButton("CUE", "Use Filename as Track Title", true, RBCueFilenames);
    m_settings.BindButton("CUE", "Use ID3v1 as Track Title", false, RBCueID3v1Tags);
    m_settings.BindButton("CUE", "Use ID3v2 as Track Title", false, RBCueID3v2Tags);
    // The first callback puts a value into the panel and the second reads it back. Both look up
    // m_tagEditor when they are called, not now. The stored number is an index, so reordering the
    // panel's choices would change the meaning of saved values.
    m_settings.BindInteger(
        "Merge", "Show/Edit ID Tag", 0, [this](int value) { m_tagEditor->SetShowEditIndex(value); },
        [this] { return m_tagEditor->ShowEditIndex(); });
    m_settings.BindButton("Merge", "Fix VBR Header", true, CBFixVBRHeader);
    m_settings.BindButton("Merge", "Add Chapters", true, CBAddChapters);
    m_settings.BindButton("Merge", "Natural Sort", true, CBNaturalSort);
    m_settings.BindButton("Merge", "Conform Formats", false, CBConformFormats);
    m_settings.BindButton("Merge", "Gapless Seams", false, CBGaplessSeams);
    // The silence options register their own values with the same settings object, so their keys
    // and defaults are kept there and not in this list.
    m_silenceOptions->Bind(m_settings);
    m_settings.BindInteger(
        "Merge", "Loudness", 0, [this](int value) { m_loudness->SetModeIndex(value); },
        [this] { return m_loudness->ModeIndex(); });
    // The target is kept as a whole number of LUFS: -18 or -16 can be stored, -16.5 cannot. It has
    // its own key, apart from the mode's index above.
    m_settings.BindInteger(
        "Merge", "Loudness Target", -18, [this](int value) { m_loudness->SetTargetLUFS(value); },
        [this] { return m_loudness->TargetLUFS(); });
}

} // namespace varnholt
