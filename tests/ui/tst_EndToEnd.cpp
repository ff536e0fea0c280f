// From encoder files to a joined output through the window: files made with lame, added with
// the window's own AddFile, merged by the merge button with an ID3v1 tag, an ID3v2 tag and a
// CUE sheet; the output checked by the core's analysis and by ffprobe.

#include "formats/MPEGaudio.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/FileListModel.h"
#include "ui/MPEGmergeDialog.h"
#include "ui/TagEditorPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace varnholt;
using namespace varnholt::uitest;

namespace {

// ffprobe's format duration and tags, "key=value" per line.
QMap<QString, QString> Probe(const QString& file)
{
    QProcess probe;
    probe.start("ffprobe",
                {"-v", "error", "-show_entries", "format=duration,format_name:format_tags", "-of",
                 "default=noprint_wrappers=1", file});
    probe.waitForFinished(WaitMs);
    QMap<QString, QString> values;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(line.left(equals).toLower(), line.mid(equals + 1).trimmed());
    }
    return values;
}

// What ffmpeg reports while decoding the whole file; empty when it decodes cleanly.
QString DecodeErrors(const QString& file)
{
    QProcess decode;
    decode.start("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
    decode.waitForFinished(WaitMs);
    return QString::fromUtf8(decode.readAllStandardError()).trimmed();
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mergeThroughTheWindow();
    void mergeConvertingTheOddFile();

private:
    QTemporaryDir m_dir;
};

void TestEndToEnd::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    for (const char* tool : {"lame", "ffmpeg", "ffprobe"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    QVERIFY(m_dir.isValid());
    UseSettings(m_dir.filePath("config"));
}

void TestEndToEnd::mergeThroughTheWindow()
{
    // Three CBR files without an Info frame, each with its own ID3v1 and ID3v2 tags.
    const QList<int> seconds{3, 2, 4};
    QStringList inputs;
    for (int i = 0; i < seconds.size(); ++i) {
        const QString file = m_dir.filePath(QString("part %1.mp3").arg(i + 1));
        const QString error = MakeLameFile(file, seconds[i], 330 + 110 * i,
                                           {"-b", "128", "-t", "--add-id3v2", "--tt",
                                            QString("Part %1").arg(i + 1), "--ta", "Input artist",
                                            "--tl", "Input album", "--tn", QString::number(i + 1)});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        inputs << file;
    }

    TMainForm form;
    auto* dialog = new TFMPEGmerge(&form);
    form.SetMergeDialog(dialog);
    form.show();
    for (const QString& file : inputs)
        form.AddFile(file);
    QVERIFY(WaitForAdd(form));

    QCOMPARE(form.FileList().rowCount(), 3);
    std::int64_t audioBytes = 0;
    double duration = 0;
    TMPEGaudio analyser;
    for (int row = 0; row < 3; ++row) {
        QVERIFY(form.FileList().Info(row).Valid);
        QVERIFY(analyser.LoadFromFile(inputs[row].toStdString()));
        QVERIFY(analyser.ID3v1().Exists());
        QVERIFY(analyser.ID3v2().Exists());
        audioBytes += analyser.AudioEnd() - analyser.AudioStart();
        duration += analyser.Duration();
    }

    // The options and the tag fields, as a user sets them.
    for (const char* option : {"CBAddID3v1Tag", "CBAddID3v2Tag", "CBCreateCUEFile"})
        form.findChild<QCheckBox*>(option)->click();
    form.findChild<QRadioButton*>("RBCueID3v2Tags")->click();
    auto* title = form.findChild<QLineEdit*>("edTitle");
    auto* artist = form.findChild<QLineEdit*>("edArtist");
    title->clear();
    QTest::keyClicks(title, "Joined");
    artist->clear();
    QTest::keyClicks(artist, "Varnholt Test");
    form.findChild<TRadioGroup*>("ShowEditID12")->Item(1)->click();
    title->clear();
    QTest::keyClicks(title, "Joined v2 ");
    title->insert(QString::fromUtf8("\u00e4\u00f6\u00fc"));
    const QString output = m_dir.filePath("joined.mp3");
    form.findChild<QLineEdit*>("Edit1")->setText(output);

    QSignalSpy finished(dialog, &TFMPEGmerge::MergeFinished);
    form.findChild<QPushButton*>("BtnMergeFiles")->click();
    QVERIFY(!form.isVisible()); // hidden while the job runs
    QVERIFY(dialog->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    QVERIFY(form.isVisible());
    QVERIFY(!dialog->isVisible());
    QVERIFY(finished.first().first().value<MergeJobResult>().Ok());

    // The core's view of the output: the joined audio ranges and both new tags.
    QVERIFY(analyser.LoadFromFile(output.toStdString()));
    QVERIFY(analyser.Valid());
    QCOMPARE(analyser.AudioEnd() - analyser.AudioStart(), audioBytes);
    QVERIFY2(std::fabs(analyser.Duration() - duration) < 0.01,
             qPrintable(QString("%1 vs %2").arg(analyser.Duration()).arg(duration)));
    QVERIFY(analyser.ID3v1().Exists());
    QCOMPARE(analyser.ID3v1().Title(), std::string("Joined"));
    QCOMPARE(analyser.ID3v1().Artist(), std::string("Varnholt Test"));
    QCOMPARE(int(analyser.ID3v1().Track()), 1);
    QVERIFY(analyser.ID3v2().Exists());
    QCOMPARE(int(analyser.ID3v2().VersionID()), 3);
    QCOMPARE(QString::fromStdString(analyser.ID3v2().Title()),
             QString("Joined v2 \u00e4\u00f6\u00fc"));
    QCOMPARE(analyser.ID3v2().Album(), std::string("Input album"));

    // An outside reader agrees.
    const QMap<QString, QString> probe = Probe(output);
    QCOMPARE(probe.value("format_name"), QString("mp3"));
    QCOMPARE(probe.value("tag:title"), QString("Joined v2 \u00e4\u00f6\u00fc"));
    QCOMPARE(probe.value("tag:album"), QString("Input album"));
    QCOMPARE(probe.value("tag:track"), QString("1"));
    QVERIFY2(std::fabs(probe.value("duration").toDouble() - duration) < 0.1,
             qPrintable(probe.value("duration")));
    QCOMPARE(DecodeErrors(output), QString());

    // The CUE sheet beside it: one track per input, titled from the inputs' ID3v2 tags.
    const QString cue = QString::fromUtf8(ReadFile(m_dir.filePath("joined.cue")));
    QVERIFY2(cue.contains("FILE \"joined.mp3\" MP3"), qPrintable(cue));
    QCOMPARE(cue.count(QRegularExpression("TRACK \\d+ AUDIO")), 3);
    for (int i = 1; i <= 3; ++i)
        QVERIFY2(cue.contains(QString("TITLE \"Part %1\"").arg(i)), qPrintable(cue));
    QVERIFY2(cue.contains("PERFORMER \"Input artist\""), qPrintable(cue));
}

QTEST_MAIN(TestEndToEnd)
// With "Convert files whose format differs" on, a 48 kHz file between two 44.1 kHz ones is
// converted: no format question stops the merge, the output has one sampling rate, and the
// status line says how many files were converted.
void TestEndToEnd::mergeConvertingTheOddFile()
{
    QStringList inputs;
    const QList<QStringList> options{
        {"-b", "128"}, {"-b", "128", "--resample", "48"}, {"-b", "128"}};
    for (int i = 0; i < options.size(); ++i) {
        const QString file = m_dir.filePath(QString("odd %1.mp3").arg(i + 1));
        const QString error = MakeLameFile(file, 3, 440, options[i]);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        inputs << file;
    }
    TMainForm form;
    auto* dialog = new TFMPEGmerge(&form);
    form.SetMergeDialog(dialog);
    form.show();
    for (const QString& file : inputs)
        form.AddFile(file);
    QVERIFY(WaitForAdd(form));
    form.findChild<QCheckBox*>("CBConformFormats")->click();
    const QString output = m_dir.filePath("conformed.mp3");
    form.findChild<QLineEdit*>("Edit1")->setText(output);

    QSignalSpy finished(dialog, &TFMPEGmerge::MergeFinished);
    const TMessageBoxAnswerer answerer({QMessageBox::No});
    form.findChild<QPushButton*>("BtnMergeFiles")->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    QVERIFY2(answerer.Texts().isEmpty(), qPrintable(answerer.Texts().join('\n'))); // no question
    const MergeJobResult result = finished.first().first().value<MergeJobResult>();
    QVERIFY(result.Ok());
    QCOMPARE(result.Copy.ConvertedInputs.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(result.Copy.ConvertedInputs[0].FileName), inputs[1]);
    const QString status = form.findChild<QLabel*>("StatusText")->text();
    QVERIFY2(status.contains("; 1 file converted"), qPrintable(status));
    QVERIFY(form.findChild<QLabel*>("StatusText")->toolTip().contains("48000 Hz, not 44100 Hz"));

    // One sampling rate throughout, as ffmpeg's decoder sees the frames.
    QProcess decode;
    decode.start("ffmpeg", {"-nostdin", "-i", output, "-af", "ashowinfo", "-f", "null", "-"});
    QVERIFY(decode.waitForFinished(WaitMs));
    const QString log = QString::fromUtf8(decode.readAllStandardError());
    QVERIFY(log.contains("rate:44100"));
    QVERIFY(!log.contains("rate:48000"));
}

#include "tst_EndToEnd.moc"
