#include "ui/TagEditorPanel.h"

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"
#include "formats/MPEGaudio.h"
#include "merge/FileInfo.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace varnholt {

namespace {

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
    lineEdit()->setReadOnly(true);
}

TCommentEdit::TCommentEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

void TCommentEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent)
{
    auto* layout = new QHBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_items << button;
        layout->addWidget(button);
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
      m_showEditID12(new TRadioGroup(tr("Show/Edit"), {tr("ID3v1"), tr("ID3v2")}, this)),
      m_lblCover(new QLabel(this))
{
    setObjectName(QStringLiteral("GroupBox1"));
    m_edTrack->setObjectName(QStringLiteral("edTrack"));
    m_edGenre->setObjectName(QStringLiteral("edGenre"));
    m_edGenre->setEditable(false);
    m_edGenre->setInsertPolicy(QComboBox::NoInsert);
    m_edGenre->setMaxVisibleItems(20);
    m_edComment->setObjectName(QStringLiteral("edComment"));
    m_edComment->setFixedHeight(m_edComment->fontMetrics().lineSpacing() * 3 + 10);
    m_showEditID12->setObjectName(QStringLiteral("ShowEditID12"));
    m_id3v1.GenreIndex = 0; // the stored values start as empty texts and zeros

    static constexpr std::array<const char*, 6> DetailNames{"lblDuration",     "lblMpegVersion",
                                                            "lblMpegFlags",    "lblMPegParam",
                                                            "lblMpegStartEnd", "lblMpegInternal"};
    for (std::size_t i = 0; i < m_details.size(); ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(DetailNames[i]));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(280);
        m_details[i] = label;
    }
    m_lblCover->setObjectName(QStringLiteral("lblCover"));
    m_lblCover->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lblCover->hide();

    auto* fields = new QGridLayout;
    auto addField = [&](int row, int column, const QString& caption, QWidget* field, int span = 1) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        fields->addWidget(label, row, column);
        fields->addWidget(field, row, column + 1, 1, span);
    };
    addField(0, 0, tr("Artist"), m_edArtist, 3);
    addField(1, 0, tr("Title"), m_edTitle, 3);
    addField(2, 0, tr("Album"), m_edAlbum, 3);
    addField(3, 0, tr("Track"), m_edTrack);
    addField(3, 2, tr("Year"), m_edYear);
    addField(4, 0, tr("Genre"), m_edGenre, 3);
    addField(5, 0, tr("Comment"), m_edComment, 3);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);

    auto* details = new QVBoxLayout;
    details->addWidget(m_showEditID12);
    for (QLabel* label : m_details)
        details->addWidget(label);
    details->addWidget(m_lblCover);
    details->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields, 3);
    layout->addLayout(details, 2);

    m_showEditID12->SetItemIndex(ShowID3v1);

    connect(m_showEditID12, &TRadioGroup::ItemIndexChanged, this,
            &TTagEditorPanel::ShowEditID12Click);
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

void TTagEditorPanel::SetShowEditIndex(int index)
{
    m_showEditID12->SetItemIndex(std::clamp(index, -1, ShowID3v2));
}

void TTagEditorPanel::ShowFileDetails(const TMPEGaudio& analyser, const QString& decimalSeparator)
{
    m_id3v1 = StoredValuesOf(analyser.ID3v1());
    m_id3v2 = StoredValuesOf(analyser.ID3v2());
    ShowSet(ShowEditIndex(), false);

    const std::vector<std::string> lines = DetailsLines(analyser, decimalSeparator.toStdString());
    for (std::size_t i = 0; i < m_details.size(); ++i)
        m_details[i]->setText(i < lines.size() ? ToQString(lines[i]) : QString());
}

void TTagEditorPanel::ClearFileDetails()
{
    m_id3v1 = StoredValuesOf(TID3v1());
    m_id3v2 = StoredValuesOf(TID3v2());
    ShowSet(ShowEditIndex(), false);
    for (QLabel* label : m_details)
        label->clear();
    ShowCover(CoverSizeInfo());
}

void TTagEditorPanel::ShowCover(const CoverSizeInfo& cover)
{
    QString text;
    if (cover.Found) {
        text = cover.Size ? tr("Cover: %1\u00d7%2").arg(cover.Size->Width).arg(cover.Size->Height)
                          : tr("Cover: size unknown");
    }
    m_lblCover->setText(text);
    m_lblCover->setVisible(!text.isEmpty());
}

QString TTagEditorPanel::SelectedGenreText() const
{
    if (m_edGenre->isEditable())
        return m_edGenre->currentText();
    const int index = m_edGenre->currentIndex();
    return index >= 0 ? m_edGenre->itemText(index) : QString();
}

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
    m_edGenre->addItem(QString());
    m_edGenre->setCurrentIndex(-1);
    m_fillingGenres = filling;
}

void TTagEditorPanel::ShowEditID12Click(int index)
{
    ShowSet(index, true);
}

void TTagEditorPanel::ShowSet(int index, bool changeGenreStyle)
{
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
        const ID3v1Values values = m_id3v1;
        showCommonFields(values);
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
        m_edGenre->setItemText(last, ToQString(values.Genre));
        m_edGenre->setCurrentIndex(last);
        m_fillingGenres = filling;
        m_edComment->setPlainText(ToQString(values.Comment));
    }
}

void TTagEditorPanel::SelectGenre(int index)
{
    // An index beyond the list (255: no genre, -1: none chosen) selects nothing.
    m_edGenre->setCurrentIndex(index >= 0 && index < m_edGenre->count() ? index : -1);
}

void TTagEditorPanel::StoreText(std::string ID3v1Values::*v1, std::string ID3v2Values::*v2,
                                const QString& text)
{
    if (ShowEditIndex() == ShowID3v1)
        m_id3v1.*v1 = text.toStdString();
    else if (ShowEditIndex() == ShowID3v2)
        m_id3v2.*v2 = text.toStdString();
}

void TTagEditorPanel::edTrackChange(int value)
{
    if (ShowEditIndex() == ShowID3v1)
        m_id3v1.Track = value;
    else if (ShowEditIndex() == ShowID3v2)
        m_id3v2.Track = value;
}

void TTagEditorPanel::edGenreIndexChange(int index)
{
    if (m_fillingGenres)
        return;
    if (ShowEditIndex() == ShowID3v1)
        m_id3v1.GenreIndex = index;
    else if (ShowEditIndex() == ShowID3v2)
        m_id3v2.Genre = index >= 0 ? m_edGenre->itemText(index).toStdString() : std::string();
}

void TTagEditorPanel::edGenreTextChange(const QString& text)
{
    // Typed into the editable box: the typed text is the ID3v2 genre.
    if (m_fillingGenres || !m_edGenre->isEditable() || ShowEditIndex() != ShowID3v2)
        return;
    m_id3v2.Genre = text.toStdString();
}

} // namespace varnholt
