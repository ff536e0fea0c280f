// The tag editor as the main window drives it ("MP3 Info"): switching between the ID3v1 and
// the ID3v2 set, genres the box cannot show, the track and comment fields, the details labels
// and the cover line of the shown file. The panel on its own: tst_TagEditorPanel.

#include "tests/support/ID3v2Builder.h"
#include "tests/support/PictureBuilders.h"
#include "tests/support/TagBuilders.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
#include "ui/TagEditorPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <string>
#include <string_view>

using namespace varnholt;
using namespace varnholt::uitest;

// Drives the tag editor through the main window and compares two things that can differ: what the
// fields show and what the panel holds. The panel keeps an ID3v1 and an ID3v2 set, and the same
// fields show one of them at a time; ShowSet(0) and ShowSet(1) switch between them. Test files are
// built with chosen tags and frames and opened or added, after which fields, labels and cover line
// are compared. After a row is selected, WaitForDetails must come before the labels are read.
class TestTagEditorInWindow : public TWindowTestCase {
    Q_OBJECT
private slots:
    void tagSetSwitching();
    void genreCases_data();
    void genreCases();
    void trackAndComment();
    void detailsLabels_data();
    void detailsLabels();
    void coverLine_data();
    void coverLine();
};

// Follows one file with both tags through several switches, then moves to a file without tags. An
// edit must stay in the set it was made in, survive the switches, and give way only when the tags
// of the other file are taken.
void TestTagEditorInWindow::tagSetSwitching()
{
    // The two tags differ in their texts, so a field showing the wrong set is noticed. Track 300
    // lies beyond the box's maximum of 255, and Synthwave is not among the listed genres.
    const QString file = Mp3("tagged.mp3", ID3v2Tag("V2 title", "V2 artist", "300", "Synthwave"),
                             ID3v1Tag("V1 title", "V1 artist", 7, 17));
    const QString plain = Mp3("plain.mp3");
    m_form = OpenWindow();
    AddFile(file);
    auto* title = Find<QLineEdit>("edTitle");
    auto* artist = Find<QLineEdit>("edArtist");
    auto* track = Find<QSpinBox>("edTrack");
    auto* genre = Find<QComboBox>("edGenre");
    auto* comment = Find<QPlainTextEdit>("edComment");

    // The window starts on the ID3v1 set although the file has both tags.
    QCOMPARE(title->text(), QString("V1 title"));
    QCOMPARE(artist->text(), QString("V1 artist"));
    QCOMPARE(Find<QLineEdit>("edAlbum")->text(), QString("V1 Album"));
    QCOMPARE(Find<QLineEdit>("edYear")->text(), QString("1999"));
    QCOMPARE(comment->toPlainText(), QString("v1 comment"));
    QCOMPARE(track->value(), 7);
    // The position in the box is the genre number of the ID3v1 tag.
    QCOMPARE(genre->currentIndex(), 17);
    QCOMPARE(genre->currentText(), QString("Rock"));
    QVERIFY(!genre->isEditable());

    ShowSet(1);
    QCOMPARE(title->text(), QString("V2 title"));
    QCOMPARE(artist->text(), QString("V2 artist"));
    QCOMPARE(comment->toPlainText(), QString("v2 comment"));
    QVERIFY(genre->isEditable());
    // The 148 listed genres have the positions 0 to 147; a name that is not listed is added behind
    // them, which makes 149 entries with Synthwave at 148.
    QCOMPARE(genre->count(), 149);
    QCOMPARE(genre->currentIndex(), 148);
    QCOMPARE(genre->currentText(), QString("Synthwave"));
    // Track 300 cannot be shown: it is stored as shown.
    QCOMPARE(track->value(), 255);
    QCOMPARE(Panel()->ID3v2Set().Track, 255);

    // Typed with key events, as a user would, so the text counts as an edit and is kept when
    // another file is shown.
    title->clear();
    QTest::keyClicks(title, "Edited");
    ShowSet(0);
    QCOMPARE(title->text(), QString("V1 title"));
    QCOMPARE(track->value(), 7);
    QCOMPARE(genre->currentIndex(), 17);
    QVERIFY(!genre->isEditable());
    // The added entry goes away with the ID3v2 set, because an ID3v1 genre can only be picked from
    // the list.
    QCOMPARE(genre->count(), 148);
    ShowSet(1);
    QCOMPARE(title->text(), QString("Edited"));
    // The edit went into the ID3v2 set and left the ID3v1 title alone.
    QCOMPARE(QString::fromStdString(Panel()->ID3v1Set().Title), QString("V1 title"));

    // A typed genre is the ID3v2 genre.
    genre->lineEdit()->clear();
    // An editable combo box takes its typing through its line edit, which exists only while the
    // ID3v2 set is shown.
    QTest::keyClicks(genre->lineEdit(), "Chiptune");
    QCOMPARE(QString::fromStdString(Panel()->ID3v2Set().Genre), QString("Chiptune"));
    ShowSet(0);
    ShowSet(1);
    QCOMPARE(genre->currentText(), QString("Chiptune"));

    // Selecting a row shows that file; once its tags are taken, its missing tags clear both
    // sets.
    AddFile(plain);
    auto* view = Find<TFileListView>("ListView1");
    view->selectionModel()->select(m_form->FileList().index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(title->text(), QString("Edited")); // typed: kept
    // Selecting the row changed the details but not the typed title; the button is what replaces
    // the sets with the tags of the file shown.
    Find<QPushButton>("BtnTakeTags")->click();
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(title->text(), QString());
    QCOMPARE(track->value(), 0);
    // Without a tag the two sets mark a missing genre differently: -1 as the ID3v1 number, an
    // empty text for ID3v2.
    QCOMPARE(Panel()->ID3v1Set().GenreIndex, -1);
    QCOMPARE(Panel()->ID3v2Set().Genre, std::string());
    QCOMPARE(Find<QLabel>("lblMpegFlags")->text(),
             QString("(ID3v.no  / no , No CRC, No Copyright, Original)"));
}

// The columns are whether there is a tag, the genre byte in it, the number the panel must hold,
// and the position the box must show.
void TestTagEditorInWindow::genreCases_data()
{
    QTest::addColumn<bool>("hasID3v1");
    QTest::addColumn<int>("genreByte");
    QTest::addColumn<int>("storedIndex");
    QTest::addColumn<int>("shownIndex");
    // The stored number and the position part here: 255 is kept as read, while the box shows no
    // selection, -1.
    QTest::newRow("genre 255") << true << 255 << 255 << -1;
    // The last genre in the list, and in the next row the first number beyond it: 147 is shown,
    // 148 is kept but not shown.
    QTest::newRow("genre 147") << true << 147 << 147 << 147;
    QTest::newRow("genre 148") << true << 148 << 148 << -1;
    // Without a tag the panel holds -1 and not 0, which would be a real genre.
    QTest::newRow("no ID3v1 tag") << false << 0 << -1 << -1;
}

void TestTagEditorInWindow::genreCases()
{
    QFETCH(bool, hasID3v1);
    QFETCH(int, genreByte);
    QFETCH(int, storedIndex);
    QFETCH(int, shownIndex);
    // An empty vector makes a file with no ID3v1 tag at all; the genre byte of that row is not
    // used.
    const test::ByteVector tag =
        hasID3v1 ? ID3v1Tag("T", "A", 1, static_cast<std::uint8_t>(genreByte)) : test::ByteVector{};
    m_form = OpenWindow({Mp3("genre.mp3", {}, tag)});
    auto* genre = Find<QComboBox>("edGenre");
    QCOMPARE(genre->currentIndex(), shownIndex);
    QCOMPARE(Panel()->ID3v1Set().GenreIndex, storedIndex);
    // Switching back and forth stores nothing for a genre the box cannot show.
    ShowSet(1);
    ShowSet(0);
    // The box stands at -1 for genres 255 and 148. If switching stored that position, the number
    // read from the file would be lost.
    QCOMPARE(Panel()->ID3v1Set().GenreIndex, storedIndex);
    if (!hasID3v1) {
        QCOMPARE(Find<QLineEdit>("edTitle")->text(), QString());
        QCOMPARE(Find<QSpinBox>("edTrack")->value(), 0);
    }
    // A genre the user picks is stored.
    genre->setCurrentIndex(3);
    // The number kept from the file gives way as soon as a real entry is chosen.
    QCOMPARE(Panel()->ID3v1Set().GenreIndex, 3);
}

// Works without a file: the fields still take input and pass it on to the ID3v1 set.
void TestTagEditorInWindow::trackAndComment()
{
    m_form = OpenWindow();
    auto* track = Find<QSpinBox>("edTrack");
    QCOMPARE(track->minimum(), 0);
    QCOMPARE(track->maximum(), 255);
    track->setFocus();
    // The track box ignores typed digits and changes by steps: "42" leaves 0, and two presses of
    // Up give 2.
    QTest::keyClicks(track, "42");
    QCOMPARE(track->value(), 0); // not typed
    QTest::keyClick(track, Qt::Key_Up);
    QTest::keyClick(track, Qt::Key_Up);
    QCOMPARE(track->value(), 2);
    QCOMPARE(Panel()->ID3v1Set().Track, 2);

    auto* comment = Find<QPlainTextEdit>("edComment");
    comment->setFocus();
    QTest::keyClicks(comment, "one");
    QTest::keyClick(comment, Qt::Key_Return);
    QTest::keyClick(comment, Qt::Key_Enter);
    QTest::keyClicks(comment, "two");
    // Neither Return nor Enter adds a line break, so the comment stays one line and the two words
    // join up.
    QCOMPARE(comment->toPlainText(), QString("onetwo"));
    QCOMPARE(QString::fromStdString(Panel()->ID3v1Set().Comment), QString("onetwo"));
}

// A row may list fewer labels than there are; the test then compares just the first ones. The
// locale is a column because the duration is written with its decimal sign.
void TestTagEditorInWindow::detailsLabels_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("labels");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // 19 frames of 417 bytes at 128 kbit/s: 0.495 s.
    QTest::newRow("half a second")
        << "short" << english
        << QStringList{"Duration 0:00:00 / .50 seconds",
                       "MPEG MPEG 1 layer Layer III",
                       "(ID3v.1.1  / 2.3 , No CRC, No Copyright, Original)",
                       "128 kbps, 44100 Hz, Joint Stereo ",
                       "MPEG data = %1 --> %2",
                       "Frame len = 417, 19 frames"};
    // Same audio as the row before; the comma before the 50 is the only thing of interest, so one
    // label is enough.
    QTest::newRow("decimal comma") << "short" << QLocale(QLocale::German, QLocale::Germany)
                                   << QStringList{"Duration 0:00:00 / ,50 seconds"};
    // 200 frames of 1152 samples at 44100 Hz last 200 * 1152 / 44100 = 5.22 s. The parameters name
    // VBR in place of a bit rate.
    QTest::newRow("VBR") << "vbr" << english
                         << QStringList{"Duration 0:00:05 / 5.22 seconds",
                                        "MPEG MPEG 1 layer Layer III",
                                        "(ID3v.no  / no , No CRC, No Copyright, Original)",
                                        "VBR, 44100 Hz, Joint Stereo "};
    // Two frames: 0.05 s, too short to be valid; the tags are still read.
    QTest::newRow("invalid") << "invalid" << english
                             << QStringList{"???", "???", "???", "???", "???", "???"};
    // No frame at all: the analysis keeps no tags either.
    QTest::newRow("no audio") << "text" << english
                              << QStringList{"???", "???", "???", "???", "???", "???"};
}

// Builds the file for the row's kind, opens it and compares the labels in the order of the names
// list.
void TestTagEditorInWindow::detailsLabels()
{
    QFETCH(QString, kind);
    QFETCH(QLocale, locale);
    QFETCH(QStringList, labels);
    // Must be set before the window is opened, since the labels are filled in while it is in
    // force.
    QLocale::setDefault(locale);
    const QString file = Path("details.mp3");
    const test::ByteVector v1 = ID3v1Tag("Invalid but tagged", "A", 1, 2);
    const test::ByteVector v2 = ID3v2Tag("T", "A", "1", "G");
    if (kind == "short")
        WriteMpegFile(file, Mp3Frame(), 19, v2, v1);
    else if (kind == "vbr")
        WriteXingFile(file, 200);
    else if (kind == "invalid")
        WriteMpegFile(file, Mp3Frame(), 2, v2, v1);
    else
        test::WriteFileBytes(file.toStdString(),
                             test::Concat({test::BytesOf("no audio at all"), v1}));
    m_form = OpenWindow({file});
    // Set back before the first comparison: a failed QCOMPARE leaves the function at once and
    // would carry the German locale into the rows that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList names{"lblDuration",  "lblMpegVersion",  "lblMpegFlags",
                            "lblMPegParam", "lblMpegStartEnd", "lblMpegInternal"};
    // The audio begins right behind the ID3v2 tag and ends 19 * 417 = 7923 bytes later; the ID3v1
    // tag at the end is not part of it. The length of the tag is known only here, hence the
    // placeholders in the row.
    const qint64 start = static_cast<qint64>(v2.size());
    for (int i = 0; i < labels.size(); ++i)
        QCOMPARE(Find<QLabel>(names[i].toLatin1().constData())->text(),
                 labels[i].contains("%1") ? labels[i].arg(start).arg(start + 19 * 417) : labels[i]);
    // Labels and fields are filled separately: question marks in the labels do not mean that the
    // tags were dropped.
    if (kind == "invalid") // the fields still show the tags
        QCOMPARE(Find<QLineEdit>("edTitle")->text(), QString("Invalid but tagged"));
    if (kind == "text")
        QCOMPARE(Find<QLineEdit>("edTitle")->text(), QString());
}

void TestTagEditorInWindow::coverLine_data()
{
    QTest::addColumn<QByteArray>("pictureFrame"); // empty: a tag without a picture
    QTest::addColumn<QString>("line");            // empty: no cover line
    // Builds the content of a picture frame without the frame's own header, as a QByteArray so
    // that it fits the column; the test turns it back into bytes for the tag builder.
    auto apic = [](std::string_view mime, std::uint8_t type, const test::ByteVector& image) {
        const test::ByteVector content = test::ApicContent(0, mime, type, u"", image);
        return QByteArray(reinterpret_cast<const char*>(content.data()),
                          static_cast<qsizetype>(content.size()));
    };
    QTest::newRow("front cover JPEG")
        << apic("image/jpeg", 3, test::JpegImage(600, 400)) << "Cover: 600\u00d7400";
    // Type 0, Other, is accepted as a cover too, whereas type 4 in the next row, a back cover,
    // gives no line.
    QTest::newRow("picture of type Other, PNG")
        << apic("image/png", 0, test::PngImage(1200, 1200)) << "Cover: 1200\u00d71200";
    QTest::newRow("back cover only") << apic("image/jpeg", 4, test::JpegImage(10, 10)) << QString();
    // Cut to 30 bytes, the image no longer yields its size. The line still appears, so the user
    // learns that there is a picture.
    QTest::newRow("damaged image")
        << apic("image/jpeg", 3, test::FirstBytes(test::JpegImage(10, 10), 30))
        << "Cover: size unknown";
    QTest::newRow("no picture") << QByteArray() << QString();
}

// The line must follow the selected file: shown for the first, gone for the second, back again for
// the first, and gone once the list is empty.
void TestTagEditorInWindow::coverLine()
{
    QFETCH(QByteArray, pictureFrame);
    QFETCH(QString, line);
    test::TID3v2Builder tag(3);
    // Gives the tag some content even in the row without a picture.
    tag.Text("TIT2", "With picture");
    if (!pictureFrame.isEmpty())
        tag.Frame("APIC", test::ByteVector(pictureFrame.begin(), pictureFrame.end()));
    const QString tagged = Mp3("tagged.mp3", tag.Build());
    const QString plain = Mp3("plain.mp3");
    m_form = OpenWindow({tagged, plain});
    auto* cover = Find<QLabel>("lblCover");
    // Without this check, the rows that expect no line would also pass if the tag had not been
    // read at all.
    QCOMPARE(Panel()->ID3v2Set().Title, std::string("With picture")); // the tag was read
    QCOMPARE(cover->text(), line);
    // The label is hidden and not merely empty when there is nothing to say.
    QCOMPARE(cover->isHidden(), line.isEmpty());

    // A file without a tag: no line; back to the first file: its line again.
    auto* view = Find<TFileListView>("ListView1");
    view->selectionModel()->select(m_form->FileList().index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(cover->text(), QString());
    QVERIFY(cover->isHidden());
    view->selectionModel()->select(m_form->FileList().index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(cover->text(), line);
    // Clearing the list leaves no file to show, so the line of the last one must not stay behind.
    Find<QPushButton>("BtnRemoveAll")->click();
    QCOMPARE(cover->text(), QString());
    QVERIFY(cover->isHidden());
}

QTEST_MAIN(TestTagEditorInWindow)
#include "tst_TagEditorInWindow.moc"
