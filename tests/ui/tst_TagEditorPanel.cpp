// The tag editor on its own: the fields follow the file shown until the user edits one, then
// keep the user's values until the tags are taken from a file again or cleared; the details
// lines cut with "…" and the whole text in the tooltip; a panel whose height does not change
// with what it shows.

#include "formats/ID3v2Pictures.h"
#include "formats/MPEGaudio.h"
#include "tests/support/PictureBuilders.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/TagEditorPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace varnholt;
using namespace varnholt::uitest;

class TestTagEditorPanel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void editsKeptAcrossFiles_data();
    void editsKeptAcrossFiles();
    void programChangesAreNoEdits();
    void clearingFollowsAgain();
    void hintInToolTips();
    void longDetailsCut();
    void heightKept_data();
    void heightKept();

private:
    // Shows the file in the panel as the window does, after analysing it.
    void Show(const QString& file, bool takeTags = false);
    template <typename T> T* Find(const char* name) const
    {
        T* child = m_panel->findChild<T*>(QString::fromLatin1(name));
        if (child == nullptr)
            qFatal("no child %s", name);
        return child;
    }
    QString Title() const { return Find<QLineEdit>("edTitle")->text(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_window;
    TTagEditorPanel* m_panel = nullptr;
    QLabel* m_below = nullptr; // a widget under the panel, as the list is in the window
    QString m_first;           // ID3v1 "First", ID3v2 "First v2"
    QString m_second;          // ID3v1 "Second", ID3v2 "Second v2"
    TMPEGaudio m_analyser;
};

void TestTagEditorPanel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_first = m_dir->filePath("first.mp3");
    m_second = m_dir->filePath("second.mp3");
    WriteMpegFile(m_first, Mp3Frame(), 40, ID3v2Tag("First v2", "A2", "4", "Synthwave"),
                  ID3v1Tag("First", "A1", 1, 17));
    WriteMpegFile(m_second, Mp3Frame(), 40, ID3v2Tag("Second v2", "B2", "5", "Ambient"),
                  ID3v1Tag("Second", "B1", 2, 3));
    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    m_panel = new TTagEditorPanel(m_window.get());
    m_panel->SetID3v1Genres();
    m_below = new QLabel(QStringLiteral("below"), m_window.get());
    layout->addWidget(m_panel);
    layout->addWidget(m_below);
    layout->addStretch(1);
    m_window->resize(800, 500);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), WaitMs));
}

void TestTagEditorPanel::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

void TestTagEditorPanel::Show(const QString& file, bool takeTags)
{
    m_analyser.LoadFromFile(file.toStdString());
    if (takeTags)
        m_panel->TakeTags(m_analyser);
    m_panel->ShowFileDetails(m_analyser, QStringLiteral("."));
}

void TestTagEditorPanel::editsKeptAcrossFiles_data()
{
    // Each kind of field counts as an edit.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("set");
    QTest::newRow("title typed") << "title" << 0;
    QTest::newRow("comment typed") << "comment" << 0;
    QTest::newRow("track stepped") << "track" << 0;
    QTest::newRow("genre chosen") << "genre" << 0;
    QTest::newRow("ID3v2 genre typed") << "typed genre" << 1;
}

void TestTagEditorPanel::editsKeptAcrossFiles()
{
    QFETCH(QString, kind);
    QFETCH(int, set);
    auto* genre = Find<QComboBox>("edGenre");
    const auto edit = [&] {
        if (kind == "title") {
            Find<QLineEdit>("edTitle")->selectAll();
            QTest::keyClicks(Find<QLineEdit>("edTitle"), "Mine");
        } else if (kind == "comment") {
            QTest::keyClicks(Find<QPlainTextEdit>("edComment"), "!");
        } else if (kind == "track") {
            QTest::keyClick(Find<QSpinBox>("edTrack"), Qt::Key_Up);
            QTest::keyClick(Find<QSpinBox>("edTrack"), Qt::Key_Up);
        } else if (kind == "genre") {
            genre->setCurrentIndex(8);
        } else {
            genre->lineEdit()->selectAll();
            QTest::keyClicks(genre->lineEdit(), "Chiptune");
        }
    };
    // Whether the edited value is still there.
    const auto check = [&] {
        if (kind == "title")
            return m_panel->ID3v1Set().Title == "Mine" && Title() == "Mine";
        if (kind == "comment")
            return m_panel->ID3v1Set().Comment == "!v1 comment";
        if (kind == "track")
            return m_panel->ID3v1Set().Track == 3;
        if (kind == "genre")
            return m_panel->ID3v1Set().GenreIndex == 8 && genre->currentIndex() == 8;
        return m_panel->ID3v2Set().Genre == "Chiptune" && genre->currentText() == "Chiptune";
    };
    m_panel->SetShowEditIndex(set);
    auto* take = Find<QPushButton>("BtnTakeTags");
    Show(m_first);
    QVERIFY(!m_panel->UserEdited());
    QVERIFY(!take->isEnabled()); // the fields follow the file anyway
    edit();
    QVERIFY(m_panel->UserEdited());
    QVERIFY(take->isEnabled());

    // Another file: its details, but the fields and both sets keep what the user had.
    Show(m_second);
    QVERIFY(check());
    QCOMPARE(m_panel->ID3v1Set().Artist, std::string("A1"));
    QCOMPARE(m_panel->ID3v2Set().Artist, std::string("A2"));
    QVERIFY(Find<QLabel>("lblMpegFlags")->text().startsWith("(ID3v.1.1"));
    m_panel->SetShowEditIndex(1 - set); // switching sets loses nothing
    m_panel->SetShowEditIndex(set);
    QVERIFY(check());

    // Taken from the file shown: its tags, and the fields follow the files again.
    Show(m_second, true);
    QVERIFY(!m_panel->UserEdited());
    QVERIFY(!take->isEnabled());
    QCOMPARE(Title(), QString(set == 0 ? "Second" : "Second v2"));
    QVERIFY(!check());
    Show(m_first);
    QCOMPARE(Title(), QString(set == 0 ? "First" : "First v2"));
    QCOMPARE(m_panel->ID3v2Set().Genre, std::string("Synthwave"));
}

void TestTagEditorPanel::programChangesAreNoEdits()
{
    // Showing files, switching sets and a track the field cannot show (stored as shown) are the
    // program's doing, not the user's.
    const QString highTrack = m_dir->filePath("track300.mp3");
    WriteMpegFile(highTrack, Mp3Frame(), 40, ID3v2Tag("High", "C", "300", "Rock"));
    Show(m_first);
    m_panel->SetShowEditIndex(1);
    Show(highTrack);
    QCOMPARE(m_panel->ID3v2Set().Track, 255);
    m_panel->SetShowEditIndex(0);
    m_panel->SetShowEditIndex(-1);
    m_panel->SetShowEditIndex(1);
    QVERIFY(!m_panel->UserEdited());
    Show(m_second);
    QCOMPARE(Title(), QString("Second v2"));
}

void TestTagEditorPanel::clearingFollowsAgain()
{
    Show(m_first);
    QTest::keyClicks(Find<QLineEdit>("edArtist"), "+");
    QVERIFY(m_panel->UserEdited());
    // No file shown: nothing to take the tags from.
    m_panel->ClearFileDetails();
    QVERIFY(!m_panel->UserEdited());
    QVERIFY(!Find<QPushButton>("BtnTakeTags")->isEnabled());
    QCOMPARE(m_panel->ID3v1Set().Artist, std::string());
    QCOMPARE(Find<QLineEdit>("edArtist")->text(), QString());
    Show(m_second);
    QCOMPARE(Title(), QString("Second"));
    // Typed with no file shown: kept when the first file comes.
    m_panel->ClearFileDetails();
    QTest::keyClicks(Find<QLineEdit>("edTitle"), "Before any file");
    Show(m_first);
    QCOMPARE(Title(), QString("Before any file"));
    QVERIFY(Find<QPushButton>("BtnTakeTags")->isEnabled());
}

void TestTagEditorPanel::hintInToolTips()
{
    // The fields and the button say how the fields follow the files.
    for (const char* name : {"edArtist", "edTitle", "edAlbum", "edTrack", "edYear", "edGenre",
                             "edComment", "BtnTakeTags"}) {
        const QString tip = Find<QWidget>(name)->toolTip();
        QVERIFY2(tip.contains("Take tags from this file") && tip.contains("Remove all"), name);
    }
    QCOMPARE(Find<QPushButton>("BtnTakeTags")->text(), QString("Take tags from t&his file"));
}

void TestTagEditorPanel::longDetailsCut()
{
    Show(m_first);
    auto* flags = Find<TElidedLabel>("lblMpegFlags");
    const QString whole = "(ID3v.1.1  / 2.3 , No CRC, No Copyright, Original)";
    QCOMPARE(flags->text(), whole);
    const int height = flags->height();

    // Too narrow: cut, the whole text in the tooltip, text() still whole, the same height.
    m_window->resize(300, 500);
    QTRY_VERIFY_WITH_TIMEOUT(flags->Elided(), WaitMs);
    QCOMPARE(flags->text(), whole);
    QCOMPARE(flags->toolTip(), whole);
    QCOMPARE(flags->height(), height);
    QVERIFY(flags->width() < flags->fontMetrics().horizontalAdvance(whole));
    // Wide enough again: no tooltip.
    m_window->resize(1200, 500);
    QTRY_VERIFY_WITH_TIMEOUT(!flags->Elided(), WaitMs);
    QCOMPARE(flags->toolTip(), QString());
    // A shorter text on a narrow label fits again as soon as it is set.
    m_window->resize(300, 500);
    QTRY_VERIFY_WITH_TIMEOUT(flags->Elided(), WaitMs);
    flags->SetText("(x)");
    QVERIFY(!flags->Elided());
    QCOMPARE(flags->toolTip(), QString());
}

void TestTagEditorPanel::heightKept_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("pointSize"); // 0: the default font
    QTest::newRow("default") << 800 << 0;
    QTest::newRow("narrow") << 320 << 0;
    QTest::newRow("large font") << 800 << 20;
}

void TestTagEditorPanel::heightKept()
{
    QFETCH(int, width);
    QFETCH(int, pointSize);
    if (pointSize > 0) {
        QFont font = m_window->font();
        font.setPointSize(pointSize);
        m_window->setFont(font);
    }
    m_window->resize(width, 900);
    const QString withCover = m_dir->filePath("cover.mp3");
    CoverSizeInfo cover;
    cover.Found = true;
    cover.Size = ImageSizeInfo{600, 600};
    WriteMpegFile(withCover, Mp3Frame(), 40);

    // Whatever the panel shows (nothing, a file, a file with a cover line, a file that is not
    // valid), the widget below stays where it is.
    auto* lblCover = Find<QLabel>("lblCover");
    std::vector<std::function<void()>> states{
        [&] { m_panel->ClearFileDetails(); },
        [&] {
            Show(m_first);
            m_panel->ShowCover(CoverSizeInfo());
        },
        [&] {
            Show(withCover);
            m_panel->ShowCover(cover);
        },
        [&] {
            m_analyser.Clear();
            m_panel->ShowFileDetails(m_analyser, ".");
        },
    };
    int y = -1;
    for (std::size_t i = 0; i < states.size(); ++i) {
        states[i]();
        QCoreApplication::processEvents(); // the layout settles
        m_window->layout()->activate();
        if (y < 0)
            y = m_below->y();
        QVERIFY2(m_below->y() == y,
                 qPrintable(QString("state %1: %2 instead of %3").arg(i).arg(m_below->y()).arg(y)));
    }
    QCOMPARE(lblCover->text(), QString("Cover: 600\u00d7600"));
}

QTEST_MAIN(TestTagEditorPanel)
#include "tst_TagEditorPanel.moc"
