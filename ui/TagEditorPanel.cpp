/*
 * Shows a file's tags in editable fields and keeps two sets of values behind them, m_id3v1 and
 * m_id3v2, of which the radio group picks the one shown and edited. ShowSet writes a set into the
 * fields, and the fields' change handlers write each change back into the set picked. Two flags
 * steer those handlers: m_showing marks changes made by the program, which don't count as the
 * user's, and m_fillingGenres silences the genre handlers while the list is rebuilt. Once the user
 * has changed something, m_userEdited stops ShowFileDetails from loading another file's tags,
 * until TakeTags or ClearFileDetails resets it.
 */
#include "ui/TagEditorPanel.h"

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"
#include "formats/MPEGaudio.h"
#include "merge/FileInfo.h"
#include "merge/OutputTags.h"
#include "ui/CoreTexts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace varnholt {

namespace {

// ID3v1.1 keeps the track number in a single byte, so 255 is its largest; the spin box applies the
// same limit to ID3v2 values.
constexpr int MaxTrack = 255;

QString ToQString(const std::string& text)
{
    return QString::fromStdString(text);
}

QLineEdit* MakeLineEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace

TTrackSpinBox::TTrackSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setRange(0, MaxTrack);
    setValue(0);
    // The number can be stepped but not typed, which keeps half-entered values out.
    lineEdit()->setReadOnly(true);
}

TCommentEdit::TCommentEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    // Tab moves on to the next field, as in the line edits, instead of entering a tab character.
    setTabChangesFocus(true);
}

// Return and Enter put no line break into the comment. Ignoring the event passes it on to the
// parent widget, so it still acts there as it would from a one-line field.
void TCommentEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent)
{
    // With the width ignored, a long text can't widen the panel; the label takes what the layout
    // gives and paintEvent shortens the text to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void TElidedLabel::SetText(const QString& text)
{
    setText(text);
    UpdateToolTip();
}

// Compares the full text's width with the room inside the margins: 300 pixels of text in 200 are
// elided, exactly 200 are not. Painting and tool tip both ask here, so they agree.
bool TElidedLabel::Elided() const
{
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QSize TElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right(),
            minimumSizeHint().height()};
}

QSize TElidedLabel::minimumSizeHint() const
{
    // Room for a few characters; the height of one line, with or without text.
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(QStringLiteral("MMM\u2026")) + margins.left() +
                margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

// Only the painting is shortened. text() keeps the full string, which Elided, sizeHint and the
// tool tip measure or show, so widening the label brings the rest back.
void TElidedLabel::paintEvent(QPaintEvent* event)
{
    if (!Elided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          shown, foregroundRole());
}

void TElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

// Another font or style changes the text's width and height, so the layout has to ask for the
// hints again and the tool tip may come or go.
void TElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        UpdateToolTip();
    }
}

// The tool tip holds the full text only while part of it is cut off. It depends on text, width and
// font, hence the calls from SetText, resizeEvent and changeEvent.
void TElidedLabel::UpdateToolTip()
{
    const QString tip = Elided() ? text() : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent)
{
    auto* layout = new QHBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_items << button;
        layout->addWidget(button);
        // A change of choice toggles two buttons, one off and one on; only the one switched on
        // counts, so one change gives one signal. Clicks and SetItemIndex both end up here.
        connect(button, &QRadioButton::toggled, this, [this, i](bool checked) {
            if (checked && m_itemIndex != i) {
                m_itemIndex = i;
                emit ItemIndexChanged(i);
            }
        });
    }
}

int TRadioGroup::ItemIndex() const
{
    return m_itemIndex;
}

// An index outside the list clears the choice and is stored as -1. While the buttons are being
// cleared their toggled(false) is ignored by the handler, so this function sets the index and
// emits the signal itself.
void TRadioGroup::SetItemIndex(int index)
{
    if (index == m_itemIndex)
        return;
    if (index >= 0 && index < m_items.size()) {
        m_items[index]->setChecked(true); // announces through toggled
        return;
    }
    // An exclusive button cannot be unchecked while it is exclusive.
    for (QRadioButton* button : m_items) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    m_itemIndex = -1;
    emit ItemIndexChanged(-1);
}

QRadioButton* TRadioGroup::Item(int index) const
{
    return m_items.value(index, nullptr);
}

TTagEditorPanel::TTagEditorPanel(QWidget* parent)
    : QGroupBox(tr("MP3 Info"), parent), m_edArtist(MakeLineEdit("edArtist", this)),
      m_edTitle(MakeLineEdit("edTitle", this)), m_edAlbum(MakeLineEdit("edAlbum", this)),
      m_edTrack(new TTrackSpinBox(this)), m_edYear(MakeLineEdit("edYear", this)),
      m_edGenre(new QComboBox(this)), m_edComment(new TCommentEdit(this)),
      m_showEditID12(new TRadioGroup(tr("Show/Edit"), {tr("ID3v&1"), tr("ID3v&2")}, this)),
      m_btnTakeTags(new QPushButton(tr("Take tags from t&his file"), this)),
      m_lblCover(new TElidedLabel(this))
{
    setObjectName(QStringLiteral("GroupBox1"));
    m_edTrack->setObjectName(QStringLiteral("edTrack"));
    m_edGenre->setObjectName(QStringLiteral("edGenre"));
    m_edGenre->setEditable(false);
    m_edGenre->setInsertPolicy(QComboBox::NoInsert);
    m_edGenre->setMaxVisibleItems(20);
    m_edComment->setObjectName(QStringLiteral("edComment"));
    // Tall enough for three lines of the current font, plus 10 pixels.
    m_edComment->setFixedHeight(m_edComment->fontMetrics().lineSpacing() * 3 + 10);
    m_showEditID12->setObjectName(QStringLiteral("ShowEditID12"));
    m_showEditID12->Item(ShowID3v1)->setObjectName(QStringLiteral("RBShowID3v1"));
    m_showEditID12->Item(ShowID3v2)->setObjectName(QStringLiteral("RBShowID3v2"));
    m_btnTakeTags->setObjectName(QStringLiteral("BtnTakeTags"));
    m_btnTakeTags->setAutoDefault(false);
    m_btnTakeTags->setEnabled(false);
    m_id3v1.GenreIndex = 0; // the stored values start as empty texts and zeros

    static constexpr std::array<const char*, 6> DetailNames{"lblDuration",     "lblMpegVersion",
                                                            "lblMpegFlags",    "lblMPegParam",
                                                            "lblMpegStartEnd", "lblMpegInternal"};
    for (std::size_t i = 0; i < m_details.size(); ++i) {
        auto* label = new TElidedLabel(this);
        label->setObjectName(QString::fromLatin1(DetailNames[i]));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_details[i] = label;
    }
    m_lblCover->setObjectName(QStringLiteral("lblCover"));
    m_lblCover->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden without a cover, but its line stays: the list below never moves.
    QSizePolicy coverPolicy = m_lblCover->sizePolicy();
    coverPolicy.setRetainSizeWhenHidden(true);
    m_lblCover->setSizePolicy(coverPolicy);
    m_lblCover->hide();

    const QString followHint =
        tr("The fields show the tags of the selected file until you change one of them. From "
           "then on they keep your values, also when you select another file, until \"Remove "
           "all\" or \"Take tags from this file\".");
    auto* fields = new QGridLayout;
    // Adds a caption and its field in neighbouring columns. The caption's object name comes from
    // the field's, so the fields must have been named before; the buddy makes the caption's
    // shortcut key move the focus to the field.
    auto addField = [&](int row, int column, const QString& caption, QWidget* field, int span = 1) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(field->objectName() + QStringLiteral("Label"));
        label->setBuddy(field);
        field->setToolTip(followHint);
        fields->addWidget(label, row, column);
        fields->addWidget(field, row, column + 1, 1, span);
    };
    addField(0, 0, tr("Ar&tist"), m_edArtist, 3);
    addField(1, 0, tr("T&itle"), m_edTitle, 3);
    addField(2, 0, tr("A&lbum"), m_edAlbum, 3);
    addField(3, 0, tr("Trac&k"), m_edTrack);
    addField(3, 2, tr("&Year"), m_edYear);
    addField(4, 0, tr("G&enre"), m_edGenre, 3);
    addField(5, 0, tr("&Comment"), m_edComment, 3);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);
    m_btnTakeTags->setToolTip(followHint);
    setAccessibleName(tr("MP3 Info"));
    setAccessibleDescription(tr("The tags of the file shown, as they will be written to the "
                                "output, and the technical details of that file"));
    m_showEditID12->setAccessibleName(tr("Show/Edit"));
    m_showEditID12->setAccessibleDescription(
        tr("Which tag the fields show and edit: the ID3v1 or the ID3v2 values"));
    m_showEditID12->Item(ShowID3v1)->setAccessibleDescription(
        tr("The fields show and edit the values of the output's ID3v1 tag"));
    m_showEditID12->Item(ShowID3v2)->setAccessibleDescription(
        tr("The fields show and edit the values of the output's ID3v2 tag"));

    auto* details = new QVBoxLayout;
    details->addWidget(m_showEditID12);
    for (QLabel* label : m_details)
        details->addWidget(label);
    details->addWidget(m_lblCover);
    details->addStretch(1);
    details->addWidget(m_btnTakeTags, 0, Qt::AlignLeft);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields, 3);
    layout->addLayout(details, 2);

    // Chosen before the signals are connected, so this doesn't run ShowSet; the fields are first
    // filled by LoadSets or ClearFileDetails.
    m_showEditID12->SetItemIndex(ShowID3v1);

    connect(m_showEditID12, &TRadioGroup::ItemIndexChanged, this,
            &TTagEditorPanel::ShowEditID12Click);
    connect(m_btnTakeTags, &QPushButton::clicked, this, &TTagEditorPanel::TakeTagsRequested);
    connect(m_edArtist, &QLineEdit::textChanged, this, [this](const QString& text) {
        StoreText(&ID3v1Values::Artist, &ID3v2Values::Artist, text);
    });
    connect(m_edTitle, &QLineEdit::textChanged, this, [this](const QString& text) {
        StoreText(&ID3v1Values::Title, &ID3v2Values::Title, text);
    });
    connect(m_edAlbum, &QLineEdit::textChanged, this, [this](const QString& text) {
        StoreText(&ID3v1Values::Album, &ID3v2Values::Album, text);
    });
    connect(m_edYear, &QLineEdit::textChanged, this, [this](const QString& text) {
        StoreText(&ID3v1Values::Year, &ID3v2Values::Year, text);
    });
    connect(m_edComment, &QPlainTextEdit::textChanged, this, [this] {
        StoreText(&ID3v1Values::Comment, &ID3v2Values::Comment, m_edComment->toPlainText());
    });
    connect(m_edTrack, &QSpinBox::valueChanged, this, &TTagEditorPanel::edTrackChange);
    connect(m_edGenre, &QComboBox::currentIndexChanged, this, &TTagEditorPanel::edGenreIndexChange);
    connect(m_edGenre, &QComboBox::editTextChanged, this, &TTagEditorPanel::edGenreTextChange);
}

int TTagEditorPanel::ShowEditIndex() const
{
    return m_showEditID12->ItemIndex();
}

// Anything below -1 becomes -1 (no set chosen), anything too large becomes ID3v2.
void TTagEditorPanel::SetShowEditIndex(int index)
{
    m_showEditID12->SetItemIndex(std::clamp(index, -1, ShowID3v2));
}

// The technical details follow the selected file in any case; the tags do so only while the user
// has changed nothing. Lines missing from the list come back empty and blank their labels.
void TTagEditorPanel::ShowFileDetails(const TMPEGaudio& analyser, const QString& decimalSeparator)
{
    if (!m_userEdited)
        LoadSets(analyser);
    const QStringList lines = TCoreTexts::DetailsLines(MakeDetailsInfo(analyser), decimalSeparator);
    for (std::size_t i = 0; i < m_details.size(); ++i)
        m_details[i]->SetText(lines.value(static_cast<qsizetype>(i)));
    // Sets no new value, but works out the button's state again, which depends on the first detail
    // line filled just above.
    SetUserEdited(m_userEdited);
}

// Appends to the line ShowFileDetails has written, so it belongs after that call and once per
// call: "A" and "B" give "A, B".
void TTagEditorPanel::ShowLoudness(const QString& text)
{
    m_details[1]->SetText(tr("%1, %2").arg(m_details[1]->text(), text));
}

// Drops the user's values in both sets, not only in the one shown. Filling the fields doesn't set
// the flag again, because ShowSet runs with m_showing on.
void TTagEditorPanel::TakeTags(const TMPEGaudio& analyser)
{
    SetUserEdited(false);
    LoadSets(analyser);
}

void TTagEditorPanel::LoadSets(const TMPEGaudio& analyser)
{
    m_id3v1 = StoredValuesOf(analyser.ID3v1());
    m_id3v2 = StoredValuesOf(analyser.ID3v2());
    // The set shown stays the same, so the genre box keeps its style; only its contents are
    // replaced.
    ShowSet(ShowEditIndex(), false);
}

void TTagEditorPanel::SetUserEdited(bool edited)
{
    m_userEdited = edited;
    // Useful only while the fields keep the user's values and a file is shown.
    m_btnTakeTags->setEnabled(edited && !m_details[0]->text().isEmpty());
}

void TTagEditorPanel::ClearFileDetails()
{
    // Values of empty tag objects stand for "no file". The labels are cleared before
    // SetUserEdited, which reads the first of them.
    m_id3v1 = StoredValuesOf(TID3v1());
    m_id3v2 = StoredValuesOf(TID3v2());
    ShowSet(ShowEditIndex(), false);
    for (TElidedLabel* label : m_details)
        label->SetText(QString());
    ShowCover(CoverSizeInfo());
    SetUserEdited(false);
}

// Three cases: no cover hides the label, a cover of known size gives for example "Cover: 600×400",
// and one without a size says so.
void TTagEditorPanel::ShowCover(const CoverSizeInfo& cover)
{
    QString text;
    if (cover.Found) {
        text = cover.Size ? tr("Cover: %1\u00d7%2").arg(cover.Size->Width).arg(cover.Size->Height)
                          : tr("Cover: size unknown");
    }
    m_lblCover->SetText(text);
    m_lblCover->setVisible(!text.isEmpty());
}

QString TTagEditorPanel::SelectedGenreText() const
{
    if (m_edGenre->isEditable())
        return m_edGenre->currentText();
    const int index = m_edGenre->currentIndex();
    return index >= 0 ? m_edGenre->itemText(index) : QString();
}

// The rows keep the order of GenreNames, because a row number is stored directly as the ID3v1
// genre index: row 17 is genre 17. The old flag value is put back rather than false, so a caller
// that is itself filling stays silenced.
void TTagEditorPanel::SetID3v1Genres()
{
    const bool filling = std::exchange(m_fillingGenres, true);
    m_edGenre->clear();
    for (std::string_view name : GenreNames)
        m_edGenre->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    m_edGenre->setCurrentIndex(-1);
    m_fillingGenres = filling;
}

void TTagEditorPanel::SetID3v2Genres()
{
    const bool filling = std::exchange(m_fillingGenres, true);
    SetID3v1Genres();
    // One more row after the known names, into which ShowSet puts the file's own genre text,
    // whether or not the list has it.
    m_edGenre->addItem(QString());
    m_edGenre->setCurrentIndex(-1);
    m_fillingGenres = filling;
}

// The user or SetShowEditIndex picked another set, so the genre box must change its style too: a
// fixed list for ID3v1, free text for ID3v2.
void TTagEditorPanel::ShowEditID12Click(int index)
{
    ShowSet(index, true);
}

// With index -1 neither branch runs and the fields keep what they show.
void TTagEditorPanel::ShowSet(int index, bool changeGenreStyle)
{
    const bool showing = std::exchange(m_showing, true);
    // Putting a value into a field stores it back through the field's change handler, so a
    // value the field cannot show is stored as shown.
    const auto showCommonFields = [this](const auto& values) {
        m_edArtist->setText(ToQString(values.Artist));
        m_edTitle->setText(ToQString(values.Title));
        m_edAlbum->setText(ToQString(values.Album));
        m_edTrack->setValue(values.Track);
        m_edYear->setText(ToQString(values.Year));
    };
    if (index == ShowID3v1) {
        // A copy, because the handlers write into m_id3v1 while the fields are being filled from
        // it.
        const ID3v1Values values = m_id3v1;
        showCommonFields(values);
        // Clearing and refilling the list moves the current row; without the flag those passing
        // rows would be stored as the genre.
        const bool filling = std::exchange(m_fillingGenres, true);
        if (changeGenreStyle)
            m_edGenre->setEditable(false);
        SetID3v1Genres();
        SelectGenre(values.GenreIndex);
        m_fillingGenres = filling;
        m_edComment->setPlainText(ToQString(values.Comment));
    } else if (index == ShowID3v2) {
        const ID3v2Values values = m_id3v2;
        showCommonFields(values);
        const bool filling = std::exchange(m_fillingGenres, true);
        if (changeGenreStyle) {
            m_edGenre->setEditable(true);
            m_edGenre->setInsertPolicy(QComboBox::NoInsert);
        }
        SetID3v2Genres();
        const int last = m_edGenre->count() - 1;
        // The genre goes into the spare last row, which is then selected, so a text outside the
        // list shows like any other: "Krautfolk" appears there unchanged.
        m_edGenre->setItemText(last, ToQString(values.Genre));
        m_edGenre->setCurrentIndex(last);
        m_fillingGenres = filling;
        m_edComment->setPlainText(ToQString(values.Comment));
    }
    m_showing = showing;
}

void TTagEditorPanel::SelectGenre(int index)
{
    // An index beyond the list (255: no genre, -1: none chosen) selects nothing.
    m_edGenre->setCurrentIndex(index >= 0 && index < m_edGenre->count() ? index : -1);
}

// The two member pointers name the same field in both sets, and only the set shown is written; the
// other keeps its own value. A change made by ShowSet is stored but not counted as an edit.
void TTagEditorPanel::StoreText(std::string ID3v1Values::*v1, std::string ID3v2Values::*v2,
                                const QString& text)
{
    if (ShowEditIndex() == ShowID3v1)
        m_id3v1.*v1 = text.toStdString();
    else if (ShowEditIndex() == ShowID3v2)
        m_id3v2.*v2 = text.toStdString();
    if (!m_showing)
        SetUserEdited(true);
}

void TTagEditorPanel::edTrackChange(int value)
{
    if (ShowEditIndex() == ShowID3v1)
        m_id3v1.Track = value;
    else if (ShowEditIndex() == ShowID3v2)
        m_id3v2.Track = value;
    if (!m_showing)
        SetUserEdited(true);
}

// For ID3v1 the row itself is the value, -1 meaning none; for ID3v2 the row's text is stored,
// since that set keeps its genre as text.
void TTagEditorPanel::edGenreIndexChange(int index)
{
    if (m_fillingGenres)
        return;
    if (ShowEditIndex() == ShowID3v1)
        m_id3v1.GenreIndex = index;
    else if (ShowEditIndex() == ShowID3v2)
        m_id3v2.Genre = index >= 0 ? m_edGenre->itemText(index).toStdString() : std::string();
    if (!m_showing)
        SetUserEdited(true);
}

void TTagEditorPanel::edGenreTextChange(const QString& text)
{
    // Typed into the editable box: the typed text is the ID3v2 genre.
    if (m_fillingGenres || !m_edGenre->isEditable() || ShowEditIndex() != ShowID3v2)
        return;
    m_id3v2.Genre = text.toStdString();
    if (!m_showing)
        SetUserEdited(true);
}

} // namespace varnholt
