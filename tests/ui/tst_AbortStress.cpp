// Abort under stress: a hundred merges started from the main window and aborted through the
// dialog's button at random moments (seeded), each leaving no output and no temporary file, and
// the window still merging normally afterwards. The moments are positions of the progress bar;
// the inputs are made long enough first that the bar is seen far along while a merge still runs,
// however fast the machine.

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/TempDir.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/MPEGmergeDialog.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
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
    // How far along (percent of the bar) the event loop sees the bar while one whole merge of the
    // inputs still runs; -1 when the merge did not end.
    int BarReachSeen(const QString& a, const QString& b);

    QTemporaryDir m_dir;
};

int TestAbortStress::BarReachSeen(const QString& a, const QString& b)
{
    TFMPEGmerge dialog;
    auto* bar = dialog.findChild<QProgressBar*>("PB");
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    const std::string output = Path("calibration.mp3").toStdString();
    dialog.StartMerge(test::JoinRequest({a.toStdString(), b.toStdString()}, output,
                                        TagFlagID3v1 | TagFlagID3v2, TID3v1(), TID3v2()));
    int reach = 0;
    // The same wait as the one that chooses the moments below.
    if (!QTest::qWaitFor(
            [&] {
                if (dialog.Running() && bar->maximum() > bar->minimum())
                    reach = std::max(reach, (bar->value() - bar->minimum()) * 100 /
                                                (bar->maximum() - bar->minimum()));
                return !dialog.Running();
            },
            WaitMs))
        return -1;
    QFile::remove(QString::fromStdString(output));
    return finished.count() == 1 ? reach : -1;
}

void TestAbortStress::abortAtRandomMoments()
{
    constexpr int Merges = 100;
    constexpr unsigned Seed = 20261216;
    // About 32 MiB each (32 pieces) at first, made longer until the bar is seen this far along
    // (percent) while a merge runs, up to 256 MiB each. A moment beyond what is seen while the
    // merge runs comes too late; the moments are spread evenly over the bar.
    constexpr int ReachWanted = 80;
    constexpr std::size_t LeastFrames = 80000;
    constexpr std::size_t MostFrames = 8 * LeastFrames;

    QVERIFY(m_dir.isValid());
    const QString a = Path("a.mp3");
    const QString b = Path("b.mp3");
    std::size_t framesPerInput = LeastFrames;
    for (;;) {
        WriteMpegFile(a, Mp3Frame(), framesPerInput);
        WriteMpegFile(b, Mp3Frame(), framesPerInput);
        const int reach = BarReachSeen(a, b);
        QVERIFY(reach >= 0);
        qInfo("%zu frames per input: the bar seen at %d%% while the merge runs", framesPerInput,
              reach);
        if (reach >= ReachWanted || framesPerInput >= MostFrames)
            break;
        framesPerInput *= 2;
    }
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
    // A hundred merges, and more while fewer than half of them were aborted (a merge that ends
    // before its moment counts for nothing), up to four hundred.
    int merges = 0;
    for (int i = 0; i < Merges || (aborted < Merges / 2 && i < 4 * Merges); ++i) {
        ++merges;
        QVERIFY2(!QFileInfo::exists(output), qPrintable(QString("merge %1").arg(i)));
        const auto before = finished.count();
        mergeButton->click();
        QVERIFY(dialog->Running());
        const int percent = moment(random);
        const int target = bar->minimum() + (bar->maximum() - bar->minimum()) * percent / 100;
        QVERIFY(
            QTest::qWaitFor([&] { return !dialog->Running() || bar->value() >= target; }, WaitMs));
        // Once the output is being put in place the job can no longer be aborted, and Abort is
        // off; the job then ends as done.
        const bool abortedThisTime = dialog->Running() && abortButton->isEnabled();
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
    qInfo("%d merges, %d aborted", merges, aborted);
    QVERIFY2(aborted >= Merges / 2,
             qPrintable(QString("only %1 of %2 aborted").arg(aborted).arg(merges)));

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
