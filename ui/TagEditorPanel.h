#pragma once
// The "MP3 Info" group of the main window: the tag fields, the choice of the tag set they show
// and edit (ID3v1 or ID3v2), the two stored sets of tag values meant for the output, and the
// six labels with the technical details of the file last shown, and a line with the size of
// its cover picture. The sets follow the file shown until the user edits a field; from then on
// they keep the user's values until they are taken from a file again or cleared.

#include "merge/OutputTags.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <array>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace varnholt {

class TMPEGaudio;
struct CoverSizeInfo;

// A spin box whose number is only stepped with the arrows, never typed.
class TTrackSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TTrackSpinBox(QWidget* parent = nullptr);
};

// A multi-line edit in which Enter starts no new line.
class TCommentEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TCommentEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A one-line label that keeps its height: a text wider than the label is cut with "…" and shown
// whole in the tooltip. text() is always the whole text.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);
    void SetText(const QString& text);
    // Whether the text is cut at the label's present width.
    bool Elided() const;
    // One line high, with or without text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateToolTip();
};

// A group of radio buttons with one item index: -1 while none is selected.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

    int ItemIndex() const;
    // Selects an item (-1: none) as a click would; announces it when the index changes.
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const;

signals:
    void ItemIndexChanged(int index);

private:
    QList<QRadioButton*> m_items;
    int m_itemIndex = -1;
};

class TTagEditorPanel : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int ShowID3v1 = 0;
    static constexpr int ShowID3v2 = 1;

    explicit TTagEditorPanel(QWidget* parent = nullptr);

    // The stored sets, as the fields and ShowFileDetails left them.
    const ID3v1Values& ID3v1Set() const { return m_id3v1; }
    const ID3v2Values& ID3v2Set() const { return m_id3v2; }

    // The set shown by the fields: 0 ID3v1, 1 ID3v2, -1 none.
    int ShowEditIndex() const;
    // Selects the shown set as the user would (values below -1 or above 1 are clamped).
    void SetShowEditIndex(int index);

    // Fills the six labels from the file `analyser` has just analysed (all "???" when it is not
    // valid) and, until the user has edited a field, loads both sets from its tags and shows the
    // selected set (the genre box keeps its style).
    void ShowFileDetails(const TMPEGaudio& analyser, const QString& decimalSeparator);
    // Adds `text` (the file's measured loudness) to the details' layer line shown last.
    void ShowLoudness(const QString& text);
    // Loads both sets from the tags of the file `analyser` has just analysed and shows the
    // selected set, whatever the user typed; the sets follow the file shown again.
    void TakeTags(const TMPEGaudio& analyser);
    // Whether the user has edited a field since the sets were last taken from a file.
    bool UserEdited() const { return m_userEdited; }
    // The cover line: "Cover: W×H" for a cover whose image size could be read, "Cover: size
    // unknown" for one whose size could not; hidden and empty without a cover.
    void ShowCover(const CoverSizeInfo& cover);
    // Shows no file: both sets as for a file without tags (the user's values too), the six
    // labels and the cover line empty; the sets follow the next file shown.
    void ClearFileDetails();

    // The text of the genre box's selected entry (the typed text while it is editable); empty
    // when none is selected. This is the output's ID3v2 genre.
    QString SelectedGenreText() const;

    // Fills the genre box with the genre names (SetID3v2Genres adds an empty last entry).
    void SetID3v1Genres();
    void SetID3v2Genres();

signals:
    // "Take tags from this file" was pressed.
    void TakeTagsRequested();

private:
    void LoadSets(const TMPEGaudio& analyser);
    void SetUserEdited(bool edited);
    void ShowEditID12Click(int index);
    void ShowSet(int index, bool changeGenreStyle);
    void SelectGenre(int index);
    void StoreText(std::string ID3v1Values::*v1, std::string ID3v2Values::*v2, const QString& text);
    void edTrackChange(int value);
    void edGenreIndexChange(int index);
    void edGenreTextChange(const QString& text);

    QLineEdit* m_edArtist;
    QLineEdit* m_edTitle;
    QLineEdit* m_edAlbum;
    TTrackSpinBox* m_edTrack;
    QLineEdit* m_edYear;
    QComboBox* m_edGenre;
    TCommentEdit* m_edComment;
    TRadioGroup* m_showEditID12;
    QPushButton* m_btnTakeTags;
    std::array<TElidedLabel*, 6> m_details{};
    TElidedLabel* m_lblCover;

    ID3v1Values m_id3v1;          // the stored ID3v1 set
    ID3v2Values m_id3v2;          // the stored ID3v2 set
    bool m_fillingGenres = false; // the program fills or selects in the genre box
    bool m_showing = false;       // the program puts a set into the fields
    bool m_userEdited = false;    // see UserEdited
};

} // namespace varnholt
