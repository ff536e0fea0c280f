// The main window's merge command: when it does nothing, the overwrite question and the format
// warning, the output tags from the fields or the first file, the CUE sheet and its track
// limit, the header frame and chapters, a failed job, a picture too large to carry, a job stopped
// from its progress dialog, names that clash with an input or the sheet, and an input changed
// after its add.

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/PictureBuilders.h"
#include "tests/support/TagBuilders.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/FileListModel.h"
#include "ui/MPEGmergeDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace varnholt;
using namespace varnholt::uitest;

class TestMergeCommand : public TWindowTestCase {
    Q_OBJECT
private slots:
    void mergeNothing_data();
    void mergeNothing();
    void mergeNoOnOverwrite();
    void mergeWarning_data();
    void mergeWarning();
    void mergeWarningMixedRates();
    void mergeTagsFromFields();
    void mergeTagsFromFirstFile();
    void mergeOutputGenre_data();
    void mergeOutputGenre();
    void mergeCueSheet();
    void mergeCueTrackLimit_data();
    void mergeCueTrackLimit();
    void mergeHeaderAndChapters();
    void mergeFailureReported();
    void mergeLeavesOutLargePicture();
    void mergeStopped_data();
    void mergeStopped();
    void mergeNameClash_data();
    void mergeNameClash();
    void mergeInputChanged();
    void mergeManyKeepsWindowLive();
};

void TestMergeCommand::mergeNothing_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("one row") << 1 << "out.mp3" << QStringList{};
    QTest::newRow("no rows") << 0 << "out.mp3" << QStringList{};
    QTest::newRow("no output name")
        << 2 << "" << QStringList{"Enter the name of the output file under \"Output filename\"."};
}

void TestMergeCommand::mergeNothing()
{
    QFETCH(int, rows);
    QFETCH(QString, output);
    QFETCH(QStringList, messages);
    m_form = OpenWindow();
    for (int row = 0; row < rows; ++row)
        AddFile(Mp3(QString("in%1.mp3").arg(row)));
    Find<QLineEdit>("Edit1")->setText(output.isEmpty() ? output : Path(output));
    QCOMPARE(Merge(), messages);
    QVERIFY(m_form->isVisible());
    QVERIFY(!Find<TFMPEGmerge>("FMPEGmerge")->isVisible());
    QVERIFY(!QFileInfo::exists(Path("out.mp3")));
}

void TestMergeCommand::mergeNoOnOverwrite()
{
    m_form = OpenWindow({Mp3("a.mp3"), Mp3("b.mp3", {}, {}, 11)});
    Find<QCheckBox>("CBCreateCUEFile")->click();
    const QString output = Path("out.mp3");
    WriteTextFile(output, "old content");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge({QMessageBox::No}), QStringList{"Overwrite " + output + "?"});
    QCOMPARE(ReadFile(output), QByteArray("old content"));
    QVERIFY(!QFileInfo::exists(Path("out.cue")));

    // Yes goes on to the format warning, then merges.
    QCOMPARE(Merge({QMessageBox::Yes, QMessageBox::Yes}).size(), 2);
    QVERIFY(ReadFile(output) != QByteArray("old content"));
    QVERIFY(QFileInfo::exists(Path("out.cue")));
}

void TestMergeCommand::mergeWarning_data()
{
    QTest::addColumn<QList<int>>("bitRates"); // bit rate indexes, one per row
    QTest::addColumn<QList<bool>>("mono");
    QTest::addColumn<QString>("text");
    const QString mono =
        "MP3s have different Channel counts.\nPlayers play the part with the other "
        "channel count garbled or silent, or stop where it starts.\n";
    // Harmless only: a note, every row's value with its file.
    QTest::newRow("128 192 160") << QList<int>{9, 11, 10} << QList<bool>{false, false, false}
                                 << "The files differ only where players do not mind:\n"
                                    "MP3s have different Bitrates.\n  128 kbps: in0.mp3\n"
                                    "  192 kbps: in1.mp3\n  160 kbps: in2.mp3\n\nContinue?";
    // A harmful figure: a warning with what players do; the third row counts too.
    QTest::newRow("third row mono")
        << QList<int>{9, 9, 9} << QList<bool>{false, false, true}
        << "Warning!\nThese differences break playback:\n" + mono +
               "  two channels: in0.mp3, in1.mp3\n  mono: in2.mp3\n\nContinue?";
    // Both: the harmful ones first, then the harmless ones.
    QTest::newRow("bit rate and mode")
        << QList<int>{9, 10, 9} << QList<bool>{false, true, false}
        << "Warning!\nThese differences break playback:\n" + mono +
               "  two channels: in0.mp3, in2.mp3\n  mono: in1.mp3\n\n"
               "These differences are harmless:\nMP3s have different Bitrates.\n"
               "  128 kbps: in0.mp3, in2.mp3\n  160 kbps: in1.mp3\n\nContinue?";
    QTest::newRow("all alike") << QList<int>{9, 9} << QList<bool>{false, false} << "";
}

void TestMergeCommand::mergeWarning()
{
    QFETCH(QList<int>, bitRates);
    QFETCH(QList<bool>, mono);
    QFETCH(QString, text);
    m_form = OpenWindow();
    for (int row = 0; row < bitRates.size(); ++row)
        AddFile(Mp3(QString("in%1.mp3").arg(row), {}, {}, static_cast<std::uint8_t>(bitRates[row]),
                    mono[row]));
    Find<QCheckBox>("CBCreateCUEFile")->click();
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    const QStringList expected = text.isEmpty() ? QStringList{} : QStringList{text};
    const bool harmful = text.startsWith("Warning!");
    const auto merge = [&](QMessageBox::StandardButton answer) {
        TMessageBoxAnswerer answerer({answer});
        Find<QPushButton>("BtnMergeFiles")->click();
        auto* dialog = Find<TFMPEGmerge>("FMPEGmerge");
        QVERIFY(QTest::qWaitFor([&] { return m_form->isVisible() && !dialog->Running(); }, WaitMs));
        QCOMPARE(answerer.Texts(), expected);
        if (text.isEmpty())
            return;
        // A warning asks with No as its default, a note with Yes.
        QCOMPARE(answerer.Icons(), QList<QMessageBox::Icon>{harmful ? QMessageBox::Warning
                                                                    : QMessageBox::Information});
        QCOMPARE(answerer.Defaults(),
                 QList<QMessageBox::StandardButton>{harmful ? QMessageBox::No : QMessageBox::Yes});
    };

    if (!text.isEmpty()) {
        // No: nothing starts, no CUE sheet.
        merge(QMessageBox::No);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_form->isVisible());
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(!QFileInfo::exists(Path("out.cue")));
    }
    // Yes: one box, and the merge runs.
    merge(QMessageBox::Yes);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_form->isVisible());
    QVERIFY(QFileInfo::exists(output));
    // Inputs of more than one bit rate get a Xing frame in front (48 kbit/s: 156 bytes).
    const bool mixed =
        std::count(bitRates.begin(), bitRates.end(), bitRates.front()) != bitRates.size();
    QCOMPARE(
        QFileInfo(output).size(), qint64(mixed ? 156 : 0) + [&] {
            qint64 total = 0;
            for (int row = 0; row < bitRates.size(); ++row)
                total += QFileInfo(Path(QString("in%1.mp3").arg(row))).size();
            return total;
        }());
}

void TestMergeCommand::mergeWarningMixedRates()
{
    // 44.1 kHz stereo, 48 kHz stereo, 22.05 kHz mono (MPEG 2): every differing figure with the
    // files that have each value, the harmful ones first; No writes nothing.
    test::FrameSpec stereo = Mp3Frame();
    stereo.ModeIndex = 0;
    test::FrameSpec fast = stereo;
    fast.SampleRateIndex = 1;
    test::FrameSpec mono = Mp3Frame(9, true);
    mono.VersionIndex = 2;
    WriteMpegFile(Path("a.mp3"), stereo, 40);
    WriteMpegFile(Path("b.mp3"), fast, 40);
    WriteMpegFile(Path("c.mp3"), mono, 40);
    m_form = OpenWindow({Path("a.mp3"), Path("b.mp3"), Path("c.mp3")});
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    const QStringList texts = Merge({QMessageBox::No});
    QCOMPARE(texts.size(), 1);
    const QStringList lines = texts.first().split('\n');
    const QStringList expected{
        "Warning!",
        "These differences break playback:",
        "MP3s have different Samplingrates.",
        "Players play the later part too fast or too slow, or stop where it starts.",
        "  44100 Hz: a.mp3",
        "  48000 Hz: b.mp3",
        "  22050 Hz: c.mp3",
        "MP3s have different Channel counts.",
        "Players play the part with the other channel count garbled or silent, or stop where it "
        "starts.",
        "  two channels: a.mp3, b.mp3",
        "  mono: c.mp3",
        "MP3s have different Version.",
        "Players play the part of the other MPEG version too fast, too slow or as noise, or stop "
        "where it starts.",
        "  MPEG 1: a.mp3, b.mp3",
        "  MPEG 2: c.mp3",
        "",
        "These differences are harmless:",
        "MP3s have different Bitrates.",
        "  128 kbps: a.mp3, b.mp3",
        "  80 kbps: c.mp3",
        "",
        "Continue?"};
    QCOMPARE(lines, expected);
    QVERIFY(m_form->isVisible());
    QVERIFY(!QFileInfo::exists(output));
}

void TestMergeCommand::mergeTagsFromFields()
{
    const QString first = Mp3("a.mp3", ID3v2Tag("V2 title", "V2 artist", "4", "Synthwave"),
                              ID3v1Tag("V1 title", "V1 artist", 7, 17));
    m_form = OpenWindow({first, Mp3("b.mp3")});
    Find<QCheckBox>("CBAddID3v1Tag")->click();
    Find<QCheckBox>("CBAddID3v2Tag")->click();
    auto* title = Find<QLineEdit>("edTitle");
    title->clear();
    QTest::keyClicks(title, "Joined title that is longer than thirty characters");
    QTest::keyClick(Find<QSpinBox>("edTrack"), Qt::Key_Up);
    Find<QComboBox>("edGenre")->setCurrentIndex(20);
    ShowSet(1);
    title->clear();
    QTest::keyClicks(title, "  Joined v2 title ");
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge(), QStringList{});

    TID3v1 v1;
    QVERIFY(v1.LoadFromFile(output.toStdString()));
    QVERIFY(v1.Exists());
    QCOMPARE(v1.Title(), std::string("Joined title that is longer th"));
    QCOMPARE(v1.Artist(), std::string("V1 artist"));
    QCOMPARE(int(v1.Track()), 8);
    QCOMPARE(int(v1.GenreID()), 20);
    TID3v2 v2;
    QVERIFY(v2.LoadFromFile(output.toStdString()));
    QVERIFY(v2.Exists());
    QCOMPARE(v2.Title(), std::string("Joined v2 title"));
    QCOMPARE(v2.Artist(), std::string("V2 artist"));
    QCOMPARE(v2.Genre(), std::string("Synthwave"));
    QCOMPARE(int(v2.Track()), 4);
}

void TestMergeCommand::mergeTagsFromFirstFile()
{
    const QString first = Mp3("a.mp3", ID3v2Tag("V2 title", "V2 artist", "4", "Synthwave"),
                              ID3v1Tag("V1 title", "V1 artist", 7, 17));
    const QString untagged = Mp3("u.mp3");
    UseSettings(ConfigHome(), "[Merge]\nAdd ID3v1 Tag=1\nAdd ID3v2 Tag=1\n"
                              "Add First ID3v1 Tag=1\nAdd First ID3v2 Tag=1\n");
    m_form = OpenWindow({first, untagged});
    auto* title = Find<QLineEdit>("edTitle");
    title->clear();
    QTest::keyClicks(title, "ignored");
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge(), QStringList{});
    TID3v1 v1;
    v1.LoadFromFile(output.toStdString());
    QCOMPARE(v1.Title(), std::string("V1 title"));
    QCOMPARE(int(v1.Track()), 7);
    QCOMPARE(int(v1.GenreID()), 17);
    TID3v2 v2;
    v2.LoadFromFile(output.toStdString());
    QCOMPARE(v2.Title(), std::string("V2 title"));
    QCOMPARE(v2.Genre(), std::string("Synthwave"));

    // A first file without tags gives empty tags, genre 0.
    Find<QPushButton>("BtnRemoveAll")->click();
    AddFile(untagged);
    AddFile(first);
    const QString second = Path("second.mp3");
    Find<QLineEdit>("Edit1")->setText(second);
    QCOMPARE(Merge(), QStringList{});
    v1.LoadFromFile(second.toStdString());
    QVERIFY(v1.Exists());
    QCOMPARE(v1.Title(), std::string());
    QCOMPARE(int(v1.Track()), 0);
    QCOMPARE(int(v1.GenreID()), 0);
    v2.LoadFromFile(second.toStdString());
    QCOMPARE(v2.Title(), std::string());
}

void TestMergeCommand::mergeOutputGenre_data()
{
    QTest::addColumn<bool>("hasID3v1");
    QTest::addColumn<int>("genreByte");
    QTest::addColumn<int>("outputGenre");
    QTest::addColumn<QString>("outputV2Genre"); // the genre box's entry while ID3v1 is shown
    QTest::newRow("stored 255 stays") << true << 255 << 255 << "";
    // No genre chosen: the tag says "no genre", as the command line writes it.
    QTest::newRow("none chosen gives no genre") << false << 0 << 255 << "";
    QTest::newRow("rock") << true << 17 << 17 << "Rock";
}

void TestMergeCommand::mergeOutputGenre()
{
    QFETCH(bool, hasID3v1);
    QFETCH(int, genreByte);
    QFETCH(int, outputGenre);
    QFETCH(QString, outputV2Genre);
    const test::ByteVector tag =
        hasID3v1 ? ID3v1Tag("T", "A", 1, static_cast<std::uint8_t>(genreByte)) : test::ByteVector{};
    m_form = OpenWindow({Mp3("a.mp3", ID3v2Tag("T", "A", "1", "Synthwave"), tag), Mp3("b.mp3")});
    Find<QCheckBox>("CBAddID3v1Tag")->click();
    Find<QCheckBox>("CBAddID3v2Tag")->click();
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge(), QStringList{});
    TID3v1 v1;
    v1.LoadFromFile(output.toStdString());
    QCOMPARE(int(v1.GenreID()), outputGenre);
    TID3v2 v2;
    v2.LoadFromFile(output.toStdString());
    QCOMPARE(QString::fromStdString(v2.Genre()), outputV2Genre);
    // An empty genre writes no TCON frame at all.
    const QByteArray bytes = ReadFile(output).left(static_cast<qsizetype>(v2.Size()));
    QCOMPARE(bytes.contains("TCON"), !outputV2Genre.isEmpty());
}

void TestMergeCommand::mergeCueSheet()
{
    const QString a = Mp3("first song.mp3", ID3v2Tag("", "V2 artist", "1", "G"),
                          ID3v1Tag("V1 title", "V1 artist", 1, 1));
    const QString b = Mp3("second.mp3", {}, ID3v1Tag("B title", "B artist", 2, 1));
    UseSettings(ConfigHome(), "[CUE]\nCreate CUE file=1\nUse ID3v2 as Track Title=1\n");
    m_form = OpenWindow({a, b});
    QDir().mkpath(Path("out"));
    const QString output = Path("out/all.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge(), QStringList{});
    const QString cue = QString::fromUtf8(ReadFile(Path("out/all.cue")));
    QVERIFY2(cue.contains("FILE \"all.mp3\" MP3\r\n"), qPrintable(cue));
    // The ID3v2 tag counts although its title is empty; the second file falls back to ID3v1.
    QVERIFY2(cue.contains("  TRACK 01 AUDIO\r\n    TITLE \"\"\r\n    PERFORMER \"V2 artist\"") ||
                 cue.contains("  TRACK 1 AUDIO\r\n    TITLE \"\"\r\n    PERFORMER \"V2 artist\""),
             qPrintable(cue));
    QVERIFY2(cue.contains("TITLE \"B title\"\r\n    PERFORMER \"B artist\""), qPrintable(cue));
}

void TestMergeCommand::mergeCueTrackLimit_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("no") << int(QMessageBox::No);
    QTest::newRow("yes") << int(QMessageBox::Yes);
}

void TestMergeCommand::mergeCueTrackLimit()
{
    // 100 inputs with a CUE sheet (a track each): asked after the overwrite question.
    QFETCH(int, answer);
    constexpr int Count = 100;
    WriteMpegFile(Path("model.mp3"), Mp3Frame(), 2);
    const QByteArray frames = ReadFile(Path("model.mp3"));
    QStringList files;
    for (int i = 0; i < Count; ++i) {
        files << Path(QString("%1.mp3").arg(i, 3, 10, QChar('0')));
        WriteTextFile(files.back(), frames);
    }
    UseSettings(ConfigHome(), "[CUE]\nCreate CUE file=1\n");
    m_form = OpenWindow();
    m_form->AddFiles(files);
    QVERIFY(WaitForAdd(*m_form));
    QCOMPARE(m_form->FileList().rowCount(), Count);
    const QString output = Path("out.mp3");
    WriteTextFile(output, "old content");
    Find<QLineEdit>("Edit1")->setText(output);
    const auto answers = QList<QMessageBox::StandardButton>{
        QMessageBox::Yes, static_cast<QMessageBox::StandardButton>(answer)};
    const QStringList asked = Merge(answers);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0], "Overwrite " + output + "?");
    QCOMPARE(asked[1], QString("CUE sheets hold at most 99 tracks; most players will refuse this "
                               "sheet.\nMerge the 100 files with a CUE sheet of 100 tracks "
                               "anyway?"));
    if (answer == QMessageBox::No) {
        QCOMPARE(ReadFile(output), QByteArray("old content"));
        QVERIFY(!QFileInfo::exists(Path("out.cue")));
        QVERIFY(!Find<TFMPEGmerge>("FMPEGmerge")->isVisible());
        return;
    }
    QCOMPARE(QFileInfo(output).size(), qint64(Count) * frames.size());
    const QString cue = QString::fromUtf8(ReadFile(Path("out.cue")));
    QCOMPARE(cue.count("TRACK "), Count);
    QVERIFY2(cue.contains("TRACK 100 AUDIO"), qPrintable(cue.right(200)));
}

void TestMergeCommand::mergeHeaderAndChapters()
{
    // Two bit rates: with the boxes ticked the output gets a Xing frame in front and the ID3v2
    // tag a chapter per input; unticked, the ranges are joined as they are.
    const QString a = Mp3("a.mp3");
    const QString b = Mp3("b.mp3", {}, {}, 10);
    m_form = OpenWindow({a, b});
    Find<QCheckBox>("CBAddID3v2Tag")->click();
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge({QMessageBox::Yes}).size(), 1); // the bit-rate warning
    TID3v2 tag;
    QVERIFY(tag.LoadFromFile(output.toStdString()));
    const test::ByteVector bytes = test::ReadFileBytes(output.toStdString());
    const auto audio = static_cast<std::ptrdiff_t>(tag.Size());
    QCOMPARE(qint64(bytes.size()), tag.Size() + 156 + QFileInfo(a).size() + QFileInfo(b).size());
    QCOMPARE(std::string(bytes.begin() + audio + 36, bytes.begin() + audio + 40),
             std::string("Xing"));
    // 40 frames of 1152 samples at 44100 Hz each: 1044.9 ms.
    const std::string chapters = BuildChapterFrames({{"a", 0, 1045}, {"b", 1045, 2090}});
    QVERIFY(std::search(bytes.begin(), bytes.begin() + audio, chapters.begin(), chapters.end(),
                        [](std::uint8_t x, char y) { return x == static_cast<std::uint8_t>(y); }) !=
            bytes.begin() + audio);
    const std::string chap = "CHAP";

    Find<QCheckBox>("CBFixVBRHeader")->click();
    Find<QCheckBox>("CBAddChapters")->click();
    QCOMPARE(Merge({QMessageBox::Yes, QMessageBox::Yes}).size(), 2); // overwrite, warning
    QVERIFY(tag.LoadFromFile(output.toStdString()));
    const test::ByteVector plain = test::ReadFileBytes(output.toStdString());
    QCOMPARE(qint64(plain.size()), tag.Size() + QFileInfo(a).size() + QFileInfo(b).size());
    QVERIFY(std::search(plain.begin(), plain.end(), chap.begin(), chap.end()) == plain.end());
}

void TestMergeCommand::mergeFailureReported()
{
    m_form = OpenWindow({Mp3("a.mp3"), Mp3("b.mp3")});
    // The output's folder is a regular file: the job fails and the window says so.
    WriteTextFile(Path("blocker"), "not a folder");
    const QString output = Path("blocker/out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    const QStringList texts = Merge({QMessageBox::Ok});
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().startsWith("The files could not be merged."), qPrintable(texts.first()));
    QVERIFY(m_form->isVisible());
}

// A first file whose front cover is too large to carry: the details panel shows the cover's
// size, read from its header; the merge carries the small picture behind it, leaves the large
// one out and says so with its result.
void TestMergeCommand::mergeLeavesOutLargePicture()
{
    const test::ByteVector small =
        test::TID3v2Builder(3)
            .Frame("APIC", test::ApicContent(0, "image/png", 0, u"small", test::ByteVector(40, 7)))
            .Build();
    test::LargePictureSpec spec;
    spec.DataBytes = MaxCarriedPictureBytes + 1;
    spec.After = test::ByteVector(small.begin() + 10, small.end()); // the frame alone
    const QString large = Path("large.mp3");
    test::WriteHoledFile(large.toStdString(), test::LargePictureTag(spec),
                         test::MakeFrames(Mp3Frame(), 40));
    UseSettings(ConfigHome(), "[Merge]\nAdd ID3v2 Tag=1\nAdd First ID3v2 Tag=1\n");
    m_form = OpenWindow({large, Mp3("b.mp3")});
    QCOMPARE(Find<QLabel>("lblCover")->text(), QString("Cover: 800\u00d7600"));

    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge({QMessageBox::Ok}),
             QStringList{"The files were merged into " + output +
                         ", without what could not be carried:\n" + large +
                         ": picture 1 (front cover, image/jpeg) is left out: its image data is "
                         "larger than 16 MiB (16777217 bytes)"});
    std::vector<PictureInfo> written;
    QVERIFY(LoadPicturesFromFile(output.toStdString(), written));
    QCOMPARE(written.size(), std::size_t{1});
    QCOMPARE(written[0].MimeType, std::string("image/png"));
}

void TestMergeCommand::mergeStopped_data()
{
    // How the merge is stopped: Abort, or closing the dialog and answering its question with
    // Keep (Save), Discard or Go on (Cancel).
    QTest::addColumn<QString>("stop");
    QTest::newRow("abort") << "abort";
    QTest::newRow("close, keep") << "keep";
    QTest::newRow("close, discard") << "discard";
    QTest::newRow("close, go on") << "go on";
}

void TestMergeCommand::mergeStopped()
{
    QFETCH(QString, stop);
    // A first input of about 100 MiB, far longer to copy than the window takes to stop the job
    // right after starting it, and a second of 1.5 MiB.
    const QString a = Path("a.mp3");
    const QString b = Path("b.mp3");
    WriteMpegFile(a, Mp3Frame(), 250000);
    WriteMpegFile(b, Mp3Frame(), 3800);
    UseSettings(ConfigHome(), "[Merge]\nAdd ID3v1 Tag=1\n[CUE]\nCreate CUE file=1\n");
    m_form = OpenWindow({a, b});
    const QString output = Path("out.mp3");
    const QString cue = Path("out.cue");
    WriteTextFile(output, "the old output");
    WriteTextFile(cue, "the old sheet");
    Find<QLineEdit>("Edit1")->setText(output);
    auto* dialog = Find<TFMPEGmerge>("FMPEGmerge");
    QSignalSpy finished(dialog, &TFMPEGmerge::MergeFinished);

    // "Overwrite?" names both files and is answered Yes; closing asks what becomes of the part
    // joined so far, and keeping it brings one more box.
    const QMap<QString, QMessageBox::StandardButton> answers{{"abort", QMessageBox::Ok},
                                                             {"keep", QMessageBox::Save},
                                                             {"discard", QMessageBox::Discard},
                                                             {"go on", QMessageBox::Cancel}};
    TMessageBoxAnswerer answerer({QMessageBox::Yes, answers[stop], QMessageBox::Ok});
    Find<QPushButton>("BtnMergeFiles")->click();
    QVERIFY(dialog->isVisible());
    QVERIFY(!m_form->isVisible());
    QVERIFY(dialog->Running());
    if (stop == "abort")
        Find<QPushButton>("Button1", dialog)->click();
    else
        dialog->close();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    QVERIFY(m_form->isVisible());
    QVERIFY(!dialog->isVisible());
    const QStringList texts = answerer.Texts();
    QVERIFY(!texts.isEmpty());
    const auto ReadTextFile = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QCOMPARE(texts.first(), QStringLiteral("Overwrite %1 and %2?").arg(output, cue));
    if (stop != "abort") {
        QVERIFY(texts.size() >= 2);
        QVERIFY2(texts[1].startsWith("Stop the merge?") && texts[1].contains(output),
                 qPrintable(texts[1]));
    }
    const auto result = finished.first().first().value<MergeJobResult>();
    if (stop == "go on") {
        // The merge went on to its end: the whole output and its sheet.
        QCOMPARE(texts.size(), 2);
        QVERIFY(result.Ok());
        QCOMPARE(QFileInfo(output).size(), QFileInfo(a).size() + QFileInfo(b).size() + 128);
        QVERIFY2(ReadTextFile(cue).contains("FILE \"out.mp3\""), qPrintable(ReadTextFile(cue)));
        return;
    }
    QCOMPARE(ReadTextFile(cue), QStringLiteral("the old sheet")); // no sheet for a stopped job
    if (stop != "keep") {
        QCOMPARE(texts.size(), stop == "abort" ? 1 : 2);
        QCOMPARE(ReadTextFile(output), QStringLiteral("the old output"));
    } else {
        // The part joined so far is tagged and in place, and the window says how much of the
        // inputs it holds: none whole, and a share of the first.
        QCOMPARE(texts.size(), 3);
        static const QRegularExpression part(
            R"(: 0 of 2 files( and ([1-9]|[1-9][0-9]) % of the 1st)?\.$)");
        const QRegularExpressionMatch match = part.match(texts[2]);
        QVERIFY2(texts[2].contains(output) && match.hasMatch(), qPrintable(texts[2]));
        const test::ByteVector bytes = test::ReadFileBytes(output.toStdString());
        QVERIFY(bytes.size() >= 128);
        QVERIFY(qint64(bytes.size()) < QFileInfo(a).size() + QFileInfo(b).size());
        QCOMPARE(std::string(bytes.end() - 128, bytes.end() - 125), std::string("TAG"));
        // The share said is the share in the file.
        const qint64 audio = qint64(bytes.size()) - 128;
        if (match.captured(2).isEmpty())
            QVERIFY(audio * 100 < QFileInfo(a).size());
        else
            QCOMPARE(audio * 100 / QFileInfo(a).size(), match.captured(2).toLongLong());
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 4); // no temporary file left
}

void TestMergeCommand::mergeNameClash_data()
{
    QTest::addColumn<QString>("output"); // in the test folder
    QTest::addColumn<bool>("cue");
    QTest::addColumn<QString>("reason");
    QTest::newRow("hard link of an input")
        << "hard.mp3" << false
        << "%1 is one of the files to merge. Choose another name for the output.";
    QTest::newRow("named like its CUE sheet")
        << "X.cue" << true
        << "%1 would be both the output and its CUE sheet. Choose another name for the output.";
}

void TestMergeCommand::mergeNameClash()
{
    QFETCH(QString, output);
    QFETCH(bool, cue);
    QFETCH(QString, reason);
    const QString a = Mp3("a.mp3");
    std::filesystem::create_hard_link(a.toStdString(), Path("hard.mp3").toStdString());
    if (cue)
        UseSettings(ConfigHome(), "[CUE]\nCreate CUE file=1\n");
    m_form = OpenWindow({a, Mp3("b.mp3")});
    const QString path = Path(output);
    Find<QLineEdit>("Edit1")->setText(path);
    const QByteArray before = ReadFile(a);
    const QStringList listing = QDir(m_dir->path()).entryList(QDir::Files);

    // Refused before the overwrite question, naming the file; nothing is written.
    const QStringList texts = Merge({QMessageBox::Ok});
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.first(), reason.arg(path));
    QVERIFY(!Find<TFMPEGmerge>("FMPEGmerge")->isVisible());
    QCOMPARE(ReadFile(a), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), listing);
}

void TestMergeCommand::mergeInputChanged()
{
    // A first input of about 100 MiB, long to copy, and a second that is re-tagged by rename as
    // tag editors save: a 7 KB longer tag, and other audio behind it.
    const QString a = Path("a.mp3");
    const QString b = Path("b.mp3");
    WriteMpegFile(a, Mp3Frame(), 250000);
    WriteMpegFile(b, Mp3Frame(), 40, test::TID3v2Builder(3).Text("TIT2", "old").Build());
    m_form = OpenWindow({a, b});
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    std::uint8_t fill = 0x40;
    const auto retag = [&] {
        test::FrameSpec spec = Mp3Frame();
        spec.Fill = ++fill;
        const test::ByteVector tag =
            test::TID3v2Builder(3).Text("TIT2", "new").Padding(7000).Build();
        WriteMpegFile(Path("b.new"), spec, 40, tag);
        std::filesystem::rename(Path("b.new").toStdString(), b.toStdString());
        return ReadFile(a) + ReadFile(b).mid(static_cast<qsizetype>(tag.size()));
    };

    // After it was added: the merge finds the audio where it is now.
    QByteArray expected = retag();
    QCOMPARE(Merge({}), QStringList());
    QCOMPARE(ReadFile(output), expected);
    QVERIFY2(!StatusText().contains("analysed again"), qPrintable(StatusText()));

    // While the first input is copied: analysed again before its copy, and the window says so.
    const QStringList known = QDir(m_dir->path()).entryList(QDir::Files);
    const auto copying = [&] {
        const QFileInfoList files = QDir(m_dir->path()).entryInfoList(QDir::Files);
        return std::any_of(files.begin(), files.end(), [&](const QFileInfo& file) {
            return !known.contains(file.fileName()) && file.size() > 0;
        });
    };
    auto* dialog = Find<TFMPEGmerge>("FMPEGmerge");
    TMessageBoxAnswerer answerer({QMessageBox::Yes});
    Find<QPushButton>("BtnMergeFiles")->click();
    QElapsedTimer timer;
    timer.start();
    while (dialog->Running() && !copying() && timer.elapsed() < 30000)
        QCoreApplication::processEvents();
    expected = retag();
    QVERIFY(QTest::qWaitFor([&] { return m_form->isVisible() && !dialog->Running(); }, 60000));
    QCOMPARE(answerer.Texts(), QStringList{"Overwrite " + output + "?"});
    if (!StatusText().contains("analysed again"))
        QSKIP("the copy reached b.mp3 before it was re-tagged");
    QVERIFY2(StatusText().contains(QDir::toNativeSeparators(b)), qPrintable(StatusText()));
    QCOMPARE(ReadFile(output), expected);
}

void TestMergeCommand::mergeManyKeepsWindowLive()
{
    // 2000 inputs of 40 frames each: the click starts the job, and the worker, not the window,
    // reads every input to plan it.
    constexpr int Count = 2000;
    WriteMpegFile(Path("model.mp3"), Mp3Frame(), 40);
    const QByteArray frames = ReadFile(Path("model.mp3"));
    QDir().mkpath(Path("many"));
    QStringList files;
    for (int i = 0; i < Count; ++i) {
        files << Path(QString("many/%1.mp3").arg(i, 5, 10, QChar('0')));
        WriteTextFile(files.back(), frames);
    }
    m_form = OpenWindow();
    m_form->AddFiles(files);
    QVERIFY(WaitForAdd(*m_form));
    QCOMPARE(m_form->FileList().rowCount(), Count);
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    auto* dialog = Find<TFMPEGmerge>("FMPEGmerge");
    auto* bar = Find<QProgressBar>("PB", dialog);

    // From the click until the bar shows the first bytes copied, the window's own work between
    // two turns of its event loop, in the thread's CPU time (see TestFileAdder::addManyFiles).
    bool progressSeen = false;
    TLoopWorkWatch watch([&] {
        progressSeen = progressSeen || (bar->maximum() > 0 && bar->value() > bar->minimum());
    });
    watch.Start();
    Find<QPushButton>("BtnMergeFiles")->click();
    QVERIFY(QTest::qWaitFor([&] { return progressSeen || !dialog->Running(); }, WaitMs));
    watch.Stop();
    qInfo("longest work between two turns from the click to the first progress: %lld us of CPU "
          "time over %d turns",
          static_cast<long long>(watch.LongestWorkUs()), watch.Turns());
    QVERIFY2(watch.LongestWorkUs() <= LiveLoopWorkMs * 1000,
             qPrintable(QString::number(watch.LongestWorkUs())));
    QVERIFY(watch.Turns() >= 1);
    QVERIFY(QTest::qWaitFor([&] { return m_form->isVisible() && !dialog->Running(); }, WaitMs));
    QCOMPARE(QFileInfo(output).size(), qint64(Count) * frames.size());
}

QTEST_MAIN(TestMergeCommand)
#include "tst_MergeCommand.moc"
