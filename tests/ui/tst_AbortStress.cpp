// Abort under stress: a hundred merges started from the main window and aborted through the
// dialog's button at random moments (seeded), each leaving no output and no temporary file, and
// the window still merging normally afterwards.

#include "tests/support/TempDir.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/MPEGmergeDialog.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <random>

using namespace varnholt;
using namespace varnholt::uitest;

class TestAbortStress : public QObject {
    Q_OBJECT

private slots:
    void abortAtRandomMoments();

private:
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void TestAbortStress::abortAtRandomMoments()
{
    constexpr int Merges = 100;
    constexpr unsigned Seed = 20261216;
    constexpr std::size_t FramesPerInput = 80000; // about 32 MiB each, 32 pieces

    QVERIFY(m_dir.isValid());
    const QString a = Path("a.mp3");
    const QString b = Path("b.mp3");
    WriteMpegFile(a, Mp3Frame(), FramesPerInput);
    WriteMpegFile(b, Mp3Frame(), FramesPerInput);
    // Both tags, so an aborted job may also meet the tag writing.
    UseSettings(Path("config"), "[Merge]\nAdd ID3v1 Tag=1\nAdd ID3v2 Tag=1\n");

    auto form = std::make_unique<TMainForm>(QStringList{a, b});
    auto* dialog = new TFMPEGmerge(form.get());
    form->SetMergeDialog(dialog);
    form->show();
    QVERIFY(WaitForAdd(*form));
    const QString output = Path("out.mp3");
    // The merge's temporary files beside the output.
    const auto temporaryFiles = [&] { return test::TemporaryFilesBeside(output.toStdString()); };
    form->findChild<QLineEdit*>("Edit1")->setText(output);
    auto* mergeButton = form->findChild<QPushButton*>("BtnMergeFiles");
    auto* abortButton = dialog->findChild<QPushButton*>("Button1");
    auto* bar = dialog->findChild<QProgressBar*>("PB");
    QVERIFY(mergeButton != nullptr && abortButton != nullptr && bar != nullptr);
    QSignalSpy finished(dialog, &TFMPEGmerge::MergeFinished);

    std::mt19937 random(Seed);
    std::uniform_int_distribution<int> moment(0, 100); // percent of the bar, 0 = at once
    int aborted = 0;
    for (int i = 0; i < Merges; ++i) {
        QVERIFY2(!QFileInfo::exists(output), qPrintable(QString("merge %1").arg(i)));
        const auto before = finished.count();
        mergeButton->click();
        QVERIFY(dialog->Running());
        const int percent = moment(random);
        const int target = bar->minimum() + (bar->maximum() - bar->minimum()) * percent / 100;
        QVERIFY(
            QTest::qWaitFor([&] { return !dialog->Running() || bar->value() >= target; }, WaitMs));
        const bool abortedThisTime = dialog->Running();
        if (abortedThisTime) {
            abortButton->click();
            ++aborted;
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), before + 1, WaitMs);
        QVERIFY(form->isVisible());
        QVERIFY(!dialog->isVisible());
        QCOMPARE(temporaryFiles(), 0);
        if (abortedThisTime) {
            QVERIFY2(!QFileInfo::exists(output), qPrintable(QString("merge %1").arg(i)));
        } else {
            QVERIFY(QFileInfo::exists(output)); // it ended before the chosen moment
            QVERIFY(QFile::remove(output));
        }
    }
    QVERIFY2(aborted >= Merges / 2, qPrintable(QString("only %1 aborted").arg(aborted)));

    // The window still merges: a full run gives both inputs' audio plus the two tags.
    const auto before = finished.count();
    mergeButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), before + 1, WaitMs);
    QVERIFY(form->isVisible());
    QVERIFY(QFileInfo::exists(output));
    QVERIFY(QFileInfo(output).size() > QFileInfo(a).size() + QFileInfo(b).size());
    QCOMPARE(temporaryFiles(), 0);
}

QTEST_MAIN(TestAbortStress)
#include "tst_AbortStress.moc"
