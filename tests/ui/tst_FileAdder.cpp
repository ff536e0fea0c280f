// Adding files to the main window's list: the refusal rules, folders, the command line and
// drops, what an add leaves alone, and an add of thousands of files that keeps the event loop
// running and can be cancelled.

#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
#include "ui/TagEditorPanel.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace varnholt;
using namespace varnholt::uitest;

namespace {

// Rows the window's add hands over at most at once; more wait for the next turn of the event
// loop. (How long the loop takes to come round in wall time while files are added is measured
// by bench/add_bench.sh.)
constexpr int LargestAddBatch = 1000;

// The window's own work between two turns of its event loop stays below this much CPU time
// while files are added. The sanitizer builds run that work several times slower, and get a
// wider margin.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr qint64 LongestEventGapMs = 250;
#else
constexpr qint64 LongestEventGapMs = 100;
#endif

} // namespace

class TestFileAdder : public TWindowTestCase {
    Q_OBJECT
private slots:
    void commandLine();
    void addFileRules_data();
    void addFileRules();
    void addSameFileTwice();
    void addKeepsTypedValues();
    void dropFiles();
    void addFolders();

    void addManyFiles();
    void cancelAdd();
};

void TestFileAdder::commandLine()
{
    const QStringList files{Mp3("c.mp3"), Path("missing.mp3"), Mp3("a.mp3"), Mp3("b.mp3")};
    m_form = OpenWindow(files);
    QCOMPARE(Captions(), (QStringList{"c.mp3", "a.mp3", "b.mp3"}));
    QCOMPARE(StatusText().left(8), QString("3 Files "));

    UseSettings(ConfigHome(), "[Merge]\nAlways Sort List=1\n");
    m_form = OpenWindow(files);
    QCOMPARE(Captions(), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
}

void TestFileAdder::addFileRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("content"); // "mpeg", "text" or "none"
    QTest::addColumn<bool>("tolerate");
    QTest::addColumn<bool>("added");
    const auto row = [](const char* tag, const char* name, const char* content, bool tolerate,
                        bool added) {
        QTest::newRow(tag) << QString(name) << QString(content) << tolerate << added;
    };
    row("Track.Mp2", "Track.Mp2", "mpeg", true, true);
    row("SONG.MP3", "SONG.MP3", "mpeg", false, true);
    row("track.wav", "track.wav", "mpeg", true, false);
    row("track.mp3.bak", "track.mp3.bak", "mpeg", true, false);
    row("no extension", "track", "mpeg", true, false);
    row("missing", "missing.mp3", "none", true, false);
    row("text tolerated", "text.mp3", "text", true, true);
    row("text refused", "text.mp3", "text", false, false);
    // A FIFO is never opened (a reader would wait for a writer forever): unreadable.
    row("fifo tolerated", "fifo.mp3", "fifo", true, true);
    row("fifo refused", "fifo.mp3", "fifo", false, false);
}

void TestFileAdder::addFileRules()
{
    QFETCH(QString, name);
    QFETCH(QString, content);
    QFETCH(bool, tolerate);
    QFETCH(bool, added);
    if (content == "mpeg")
        WriteMpegFile(Path(name), Mp3Frame(), 40);
    else if (content == "text")
        WriteTextFile(Path(name), QByteArray("just some text, no audio\n").repeated(50));
    else if (content == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(Path(name)).constData(), 0600), 0);
    m_form = OpenWindow();
    if (!tolerate)
        Find<QCheckBox>("CBTolerateErrors")->click();
    AddFile(Path(name));
    QCOMPARE(m_form->FileList().rowCount(), added ? 1 : 0);
    if (!added) {
        QCOMPARE(StatusText(), QString("0 Files / 0:00:00 / 0 KB"));
        QCOMPARE(Find<QLineEdit>("Edit1")->text(), QString("output.mp3"));
        return;
    }
    const TFileInfo& info = m_form->FileList().Info(0);
    QCOMPARE(QString::fromStdString(info.FileName), Path(name));
    if (content == "text" || content == "fifo") {
        QVERIFY(!info.Valid);
        QCOMPARE(info.ChannelMode, std::string("Unknown"));
        QCOMPARE(m_form->FileList().data(m_form->FileList().index(0, 6)).toString(),
                 QString("0:00:00"));
    } else {
        QVERIFY(info.Valid);
        QCOMPARE(m_form->FileList().data(m_form->FileList().index(0, 1)).toString(),
                 QString("128 kbps"));
    }
}

void TestFileAdder::addSameFileTwice()
{
    m_form = OpenWindow();
    const QString file = Mp3("same.mp3");
    AddFile(file);
    AddFile(file);
    QCOMPARE(Captions(), (QStringList{"same.mp3", "same.mp3"}));
}

void TestFileAdder::addKeepsTypedValues()
{
    QDir().mkpath(Path("sub"));
    const QString first = Mp3("first.mp3", {}, ID3v1Tag("First title", "Someone", 1, 17));
    const QString second = Mp3("sub/second.mp3", {}, ID3v1Tag("Second title", "Other", 2, 3));
    WriteTextFile(Path("sub/refused.wav"), "RIFF");
    m_form = OpenWindow();
    AddFile(first);
    auto* title = Find<QLineEdit>("edTitle");
    auto* output = Find<QLineEdit>("Edit1");
    QCOMPARE(title->text(), QString("First title"));
    QCOMPARE(output->text(), Path("output.mp3"));

    // The first row stays the shown file: later adds, taken or refused, leave the typed title
    // alone (its file is not analysed again). The output name follows the first row.
    title->clear();
    QTest::keyClicks(title, "typed");
    for (const QString& file : {second, Path("sub/refused.wav"), Path("sub/none.mp3")}) {
        output->setText("/elsewhere/set-by-program.mp3");
        AddFile(file);
        QCOMPARE(title->text(), QString("typed"));
        QCOMPARE(QString::fromStdString(Panel()->ID3v1Set().Title), QString("typed"));
        QCOMPARE(output->text(), Path("output.mp3"));
    }
    QCOMPARE(m_form->FileList().rowCount(), 2);
    QVERIFY(StatusText().startsWith("2 Files / "));
}

void TestFileAdder::dropFiles()
{
    UseSettings(ConfigHome(), "[Merge]\nAlways Sort List=1\n");
    m_form = OpenWindow();
    const QList<QUrl> urls{QUrl::fromLocalFile(Mp3("b.mp3")), QUrl::fromLocalFile(Path("x.wav")),
                           QUrl::fromLocalFile(Mp3("a.mp3"))};
    // Onto the window and onto the list: both add the files, then sort.
    for (QWidget* target :
         {static_cast<QWidget*>(m_form.get()), Find<TFileListView>("ListView1")->viewport()}) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint point(10, 10);
        QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
    }
    QVERIFY(WaitForAdd(*m_form));
    QCOMPARE(Captions(), (QStringList{"a.mp3", "a.mp3", "b.mp3", "b.mp3"}));
}

void TestFileAdder::addFolders()
{
    // A folder with files of several kinds, a hidden file and two subfolders whose names hold
    // numbers; an empty folder; plain files before and after.
    QDir().mkpath(Path("album/CD 10"));
    QDir().mkpath(Path("album/CD 2"));
    QDir().mkpath(Path("empty"));
    const QStringList inside{Mp3("album/Track 10.mp3"), Mp3("album/CD 2/b.mp3"),
                             Mp3("album/Track 2.mp3"),  Mp3("album/CD 10/a.mp3"),
                             Mp3("album/Track 1.MP2"),  Mp3("album/.hidden.mp3")};
    WriteTextFile(Path("album/cover.jpg"), "not audio");
    WriteTextFile(Path("album/notes.txt"), "not audio");
    const QString before = Mp3("before.mp3");
    const QString after = Mp3("after.mp3");
    const QStringList expected{before,
                               Path("album/CD 2/b.mp3"),
                               Path("album/CD 10/a.mp3"),
                               Path("album/Track 1.MP2"),
                               Path("album/Track 2.mp3"),
                               Path("album/Track 10.mp3"),
                               after};
    auto fileNames = [this] {
        QStringList names;
        for (int row = 0; row < m_form->FileList().rowCount(); ++row)
            names << QString::fromStdString(m_form->FileList().Info(row).FileName);
        return names;
    };

    // Dropped on the window: a folder's url may end with a separator.
    m_form = OpenWindow();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(before), QUrl::fromLocalFile(Path("album")),
                  QUrl::fromLocalFile(Path("empty") + "/"), QUrl::fromLocalFile(after)});
    const QPoint point(10, 10);
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form.get(), &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(WaitForAdd(*m_form));
    QCOMPARE(fileNames(), expected);
    QCOMPARE(StatusText().left(8), QString("7 Files "));

    // An empty folder alone adds nothing, and the add ends.
    m_form->AddFiles({Path("empty")});
    QVERIFY(WaitForAdd(*m_form));
    QCOMPARE(m_form->FileList().rowCount(), 7);

    // Named on the command line: the same rows.
    m_form = OpenWindow({before, Path("album"), Path("empty"), after});
    QCOMPARE(fileNames(), expected);
}

void TestFileAdder::addManyFiles()
{
    // 2000 small files (two frames each), added at once: the event loop keeps running.
    constexpr int Count = 2000;
    QStringList files;
    WriteMpegFile(Path("model.mp3"), Mp3Frame(), 2);
    const QByteArray frames = ReadFile(Path("model.mp3"));
    QDir().mkpath(Path("many"));
    for (int i = 0; i < Count; ++i) {
        files << Path(QString("many/%1.mp3").arg(Count - i, 5, 10, QChar('0')));
        WriteTextFile(files.back(), frames);
    }
    m_form = OpenWindow();
    auto* merge = Find<QPushButton>("BtnMergeFiles");
    auto* sort = Find<QPushButton>("BtnSortList");
    auto* remove = Find<QPushButton>("BtnRemoveFiles");

    // The window's own work between two turns of its event loop is measured in the thread's
    // CPU time; at each turn taken while the add runs, the status line and the buttons are
    // sampled.
    int turns = 0;
    QStringList lines;
    bool commandsWaited = true;
    TLoopWorkWatch watch([&] {
        if (!m_form->Adding())
            return;
        ++turns;
        if (lines.isEmpty() || lines.back() != StatusText())
            lines << StatusText();
        commandsWaited =
            commandsWaited && !merge->isEnabled() && !sort->isEnabled() && !remove->isEnabled();
    });
    // The rows arrive a batch at a time.
    QList<int> batches;
    connect(&m_form->FileList(), &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex&, int first, int last) { batches << last - first + 1; });
    watch.Start();
    m_form->AddFiles(files);
    QVERIFY(m_form->Adding());
    QVERIFY(WaitForAdd(*m_form));
    watch.Stop();
    const qint64 longestWork = watch.LongestWorkUs();
    qInfo("added %d files in %lld batches over %d turns of the event loop, %lld status lines; "
          "longest work between two turns %lld us of CPU time",
          Count, static_cast<long long>(batches.size()), turns,
          static_cast<long long>(lines.size()), static_cast<long long>(longestWork));
    QVERIFY2(longestWork <= LongestEventGapMs * 1000, qPrintable(QString::number(longestWork)));
    // The event loop came round while the rows were being handed over, never more than a batch
    // at a time.
    QVERIFY(turns >= 1);
    QVERIFY2(batches.size() >= Count / LargestAddBatch,
             qPrintable(QString::number(batches.size())));
    for (const int batch : batches)
        QVERIFY2(batch <= LargestAddBatch, qPrintable(QString::number(batch)));
    QVERIFY(commandsWaited);
    QVERIFY(!lines.isEmpty());
    static const QRegularExpression adding("^Adding (\\d+) of 2000 files\u2026$");
    for (const QString& line : lines)
        QVERIFY2(adding.match(line).hasMatch(), qPrintable(line));

    // Every row, in the order given.
    QCOMPARE(m_form->FileList().rowCount(), Count);
    for (int row = 0; row < Count; ++row)
        QCOMPARE(QString::fromStdString(m_form->FileList().Info(row).FileName), files[row]);
    QVERIFY(StatusText().startsWith("2000 Files / "));
    QVERIFY(merge->isEnabled() && sort->isEnabled());
}

void TestFileAdder::cancelAdd()
{
    QStringList files;
    QDir().mkpath(Path("many"));
    WriteMpegFile(Path("model.mp3"), Mp3Frame(), 2);
    const QByteArray frames = ReadFile(Path("model.mp3"));
    for (int i = 0; i < 3000; ++i) {
        files << Path(QString("many/%1.mp3").arg(i, 5, 10, QChar('0')));
        WriteTextFile(files.back(), frames);
    }
    UseSettings(ConfigHome(), "[Merge]\nAlways Sort List=1\n");
    m_form = OpenWindow();
    auto* cancel = Find<QPushButton>("BtnCancelAdd");
    QVERIFY(!cancel->isVisible());
    m_form->AddFiles(files);
    QVERIFY(cancel->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(m_form->FileList().rowCount() > 0 || !m_form->Adding(), WaitMs);
    cancel->click();
    QVERIFY(!m_form->Adding());
    QVERIFY(!cancel->isVisible());
    const int rows = m_form->FileList().rowCount();
    QTest::qWait(200); // nothing more arrives
    QCOMPARE(m_form->FileList().rowCount(), rows);
    QVERIFY(StatusText().startsWith(QString("%1 Files / ").arg(rows)));
    for (int row = 0; row < rows; ++row) // the rows that came, in order
        QCOMPARE(QString::fromStdString(m_form->FileList().Info(row).FileName), files[row]);

    // "Remove all" during an add ends it too, and the list stays empty.
    m_form->AddFiles(files);
    Find<QPushButton>("BtnRemoveAll")->click();
    QVERIFY(!m_form->Adding());
    QTest::qWait(200);
    QCOMPARE(m_form->FileList().rowCount(), 0);
}

QTEST_MAIN(TestFileAdder)
#include "tst_FileAdder.moc"
