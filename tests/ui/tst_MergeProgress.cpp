// The progress dialog's figures: the texts for given counts (file line, share, rate, time left),
// and the labels following a real merge, with the dialog keeping its size.

#include "tests/support/FrameBuilder.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/TempDir.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/MPEGmergeDialog.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace varnholt;

namespace {

constexpr qint64 MiB = 1024 * 1024;

} // namespace

class TestMergeProgress : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void texts_data();
    void texts();
    void labelsFollowMerge();

private:
    test::TTempDir m_dir;
};

void TestMergeProgress::initTestCase()
{
    // The rate's decimal point as the English texts have it, whatever the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestMergeProgress::texts_data()
{
    QTest::addColumn<qint64>("bytesDone");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("inputIndex");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("timeLeft");
    const QString reading = QString::fromUtf8("Reading the files…");
    // 40 inputs, the one being copied at "/music/Some Album/NN track.mp3".
    QTest::newRow("planning") << qint64(0) << qint64(-1) << qint64(5000) << qint64(-1) << reading
                              << ""
                              << ""
                              << "";
    QTest::newRow("planned, no input opened yet")
        << qint64(0) << 100 * MiB << qint64(0) << qint64(-1) << reading << "0 %"
        << ""
        << "";
    QTest::newRow("first file, nothing copied")
        << qint64(0) << 100 * MiB << qint64(0) << qint64(0) << "File 1 of 40: 01 track.mp3"
        << "0 %"
        << ""
        << "";
    // No estimate before a second of copying, however much is done.
    QTest::newRow("too early to estimate") << 50 * MiB << 100 * MiB << qint64(EstimateAfterMs - 1)
                                           << qint64(19) << "File 20 of 40: 20 track.mp3"
                                           << "50 %"
                                           << ""
                                           << "";
    QTest::newRow("nothing copied after a second")
        << qint64(0) << 100 * MiB << qint64(3000) << qint64(0) << "File 1 of 40: 01 track.mp3"
        << "0 %"
        << ""
        << "";
    QTest::newRow("estimate") << 10 * MiB << 100 * MiB << qint64(2000) << qint64(3)
                              << "File 4 of 40: 04 track.mp3"
                              << "10 %"
                              << "5.0 MB/s"
                              << "about 0:18 left";
    // 65 MiB at 1 MiB/s; the share is rounded down.
    QTest::newRow("minutes") << MiB << 66 * MiB << qint64(1000) << qint64(0)
                             << "File 1 of 40: 01 track.mp3"
                             << "1 %"
                             << "1.0 MB/s"
                             << "about 1:05 left";
    // A partial second left counts as one.
    QTest::newRow("seconds rounded up")
        << 10 * MiB << 10 * MiB + 1 << qint64(1000) << qint64(0) << "File 1 of 40: 01 track.mp3"
        << "99 %"
        << "10.0 MB/s"
        << "about 0:01 left";
    QTest::newRow("hours") << MiB << 4000 * MiB << qint64(1000) << qint64(0)
                           << "File 1 of 40: 01 track.mp3"
                           << "0 %"
                           << "1.0 MB/s"
                           << "about 1:06:39 left";
    QTest::newRow("rate with decimals") << qint64(12.3 * MiB) << 100 * MiB << qint64(1000)
                                        << qint64(5) << "File 6 of 40: 06 track.mp3"
                                        << "12 %"
                                        << "12.3 MB/s"
                                        << "about 0:08 left";
    QTest::newRow("complete") << 100 * MiB << 100 * MiB << qint64(10000) << qint64(39)
                              << "File 40 of 40: 40 track.mp3"
                              << "100 %"
                              << "10.0 MB/s"
                              << "";
    // The total is counted in whole KiB per input, so the bytes copied may pass it.
    QTest::newRow("beyond the total") << 100 * MiB + 900 << 100 * MiB << qint64(10000) << qint64(39)
                                      << "File 40 of 40: 40 track.mp3"
                                      << "100 %"
                                      << "10.0 MB/s"
                                      << "";
    QTest::newRow("nothing to copy")
        << qint64(0) << qint64(0) << qint64(0) << qint64(0) << "File 1 of 40: 01 track.mp3"
        << "0 %"
        << ""
        << "";
}

void TestMergeProgress::texts()
{
    QFETCH(qint64, bytesDone);
    QFETCH(qint64, totalBytes);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, inputIndex);
    MergeProgressFigures figures;
    figures.BytesDone = bytesDone;
    figures.TotalBytes = totalBytes;
    figures.ElapsedMs = elapsedMs;
    figures.InputIndex = inputIndex;
    figures.InputCount = 40;
    if (inputIndex >= 0)
        figures.FileName =
            QString("/music/Some Album/%1 track.mp3").arg(inputIndex + 1, 2, 10, QLatin1Char('0'));
    const MergeProgressTexts texts = ProgressTexts(figures);
    QTEST(texts.File, "file");
    QTEST(texts.Percent, "percent");
    QTEST(texts.Rate, "rate");
    QTEST(texts.TimeLeft, "timeLeft");
}

void TestMergeProgress::labelsFollowMerge()
{
    // Three inputs, the second long enough for many pieces (sparse: quick to make and to read),
    // the third with a name too long for the file line.
    const std::string folder = m_dir.File("in folder");
    std::filesystem::create_directory(folder);
    const std::string longName = std::string(120, 'n') + ".mp3";
    const std::vector<std::string> inputs{folder + "/one.mp3", folder + "/big.mp3",
                                          folder + "/" + longName};
    test::WriteFileBytes(inputs[0], test::MakeFrames(test::FrameSpec{}, 20));
    test::WriteFileBytes(inputs[1], test::MakeFrames(test::FrameSpec{}, 2));
    std::filesystem::resize_file(inputs[1], 64 * MiB);
    test::WriteFileBytes(inputs[2], test::MakeFrames(test::FrameSpec{}, 10));

    TFMPEGmerge dialog;
    auto* file = dialog.findChild<QLabel*>("FileLabel");
    auto* percent = dialog.findChild<QLabel*>("PercentLabel");
    auto* rate = dialog.findChild<QLabel*>("RateLabel");
    auto* timeLeft = dialog.findChild<QLabel*>("TimeLeftLabel");
    QVERIFY(file && percent && rate && timeLeft);
    const auto accessibleName = [](QLabel* label) {
        return QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
    };
    QCOMPARE(accessibleName(percent), QString("Share joined"));
    QCOMPARE(accessibleName(rate), QString("Rate"));
    QCOMPARE(accessibleName(timeLeft), QString("Time left"));

    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    dialog.StartMerge(test::JoinRequest(inputs, m_dir.File("out.mp3")));
    QVERIFY(dialog.isVisible());
    // Fixed at the size its content needs, which fits every line.
    const QSize size = dialog.size();
    QCOMPARE(dialog.minimumSize(), size);
    QCOMPARE(dialog.maximumSize(), size);
    QCOMPARE(size, dialog.sizeHint());
    const QString reading = QString::fromUtf8("Reading the files…");
    QCOMPARE(file->text(), reading);
    QCOMPARE(accessibleName(file), "File being joined: " + reading);
    QCOMPARE(percent->text(), QString());

    // Every text the file line shows until the end, in order, and the dialog's size meanwhile.
    QStringList fileLines{file->text()};
    const auto note = [&] {
        const QString line = file->toolTip().isEmpty() ? file->text() : file->toolTip();
        if (line != fileLines.back())
            fileLines << line;
        QCOMPARE(dialog.size(), size);
    };
    QDeadlineTimer deadline(uitest::WaitMs);
    while (finished.isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        note();
    }
    QCOMPARE(finished.size(), 1);
    note();

    // "Reading the files…", then the inputs in list order, each named without its folder.
    const QString lastLine = "File 3 of 3: " + QString::fromStdString(longName);
    QCOMPARE(fileLines.front(), reading);
    QCOMPARE(fileLines.back(), lastLine);
    const QStringList names{"one.mp3", "big.mp3", QString::fromStdString(longName)};
    int last = 0;
    for (const QString& line : fileLines.mid(1)) {
        if (line == reading)
            continue; // planned, no input opened yet
        const QRegularExpressionMatch match =
            QRegularExpression("^File (\\d) of 3: (.*)$").match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const int k = match.captured(1).toInt();
        QVERIFY2(k >= last && k >= 1 && k <= 3, qPrintable(fileLines.join(" | ")));
        QCOMPARE(match.captured(2), names[k - 1]);
        last = k;
    }
    // The long name is shortened to fit, whole in the tooltip and for assistive technology.
    QVERIFY(file->text() != lastLine);
    QVERIFY(file->text().startsWith("File 3 of 3: nnn"));
    QVERIFY(file->text().endsWith("nnn.mp3"));
    QCOMPARE(file->toolTip(), lastLine);
    QCOMPARE(accessibleName(file), "File being joined: " + lastLine);
    QCOMPARE(percent->text(), QString("100 %"));
    QCOMPARE(accessibleName(percent), QString("Share joined: 100 %"));
    QCOMPARE(timeLeft->text(), QString());
}

QTEST_MAIN(TestMergeProgress)
#include "tst_MergeProgress.moc"
