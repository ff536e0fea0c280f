// The details panel of the main window on a long VBR file without a header frame, whose
// analysis walks every frame: the window keeps turning its event loop from the selection (or
// "Take tags from this file") until the details are shown, the latest selection is the one
// shown, and the window can go while an analysis runs.

#include "tests/support/FrameBuilder.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <set>

using namespace varnholt;
using namespace varnholt::uitest;

namespace {

constexpr int PieceSeconds = 12;
constexpr int LongSeconds = 30 * 60;

} // namespace

class TestFileDetails : public TWindowTestCase {
    Q_OBJECT
private slots:
    void selectLongVbrFile();
    void takeTagsOfLongVbrFile();

private:
    // "long.mp3": 30 minutes and more of VBR frames without a header frame, then `id3v1`; its
    // frame count in m_longFrames. Empty on success, else what failed.
    QString MakeLongVbrFile(const test::ByteVector& id3v1 = {});
    // Runs `action` and waits until the details are shown, measuring the window's work between
    // two turns of its event loop meanwhile; false when the details did not come. Whether they
    // were still on their way when the action returned: m_loadingAfterAction.
    bool MeasureUntilShown(const std::function<void()>& action);

    std::size_t m_longFrames = 0;
    qint64 m_longestWorkUs = 0;
    bool m_loadingAfterAction = false;
};

QString TestFileDetails::MakeLongVbrFile(const test::ByteVector& id3v1)
{
    // A tone with noise in every other second: the bit rate changes from frame to frame. "-t":
    // no header frame, so only a walk over the frames finds their count.
    const QString piece = Path("piece.mp3");
    const QString failed = MakeLameFileFrom(
        piece,
        QStringLiteral("aevalsrc='0.3*sin(440*2*PI*t)+0.6*(random(0)-0.5)*gt(mod(t\\,2)\\,1)':"
                       "s=44100:d=%1")
            .arg(PieceSeconds),
        {"-V", "5", "-t"});
    if (!failed.isEmpty())
        return failed;
    const QByteArray frames = ReadFile(piece);
    const test::ByteVector bytes(frames.begin(), frames.end());
    const std::vector<std::size_t> offsets = test::FrameOffsets(bytes, 0);
    std::set<unsigned> bitRates;
    for (const std::size_t offset : offsets)
        bitRates.insert(test::FrameBitRate(test::SpecOfHeader(&bytes[offset])));
    if (bitRates.size() < 3 || frames.contains("Xing") || frames.contains("Info") ||
        frames.contains("VBRI"))
        return QStringLiteral("the encoder's file is no VBR stream without a header frame");
    const int copies = (LongSeconds + PieceSeconds - 1) / PieceSeconds;
    m_longFrames = offsets.size() * static_cast<std::size_t>(copies);
    WriteTextFile(Path("long.mp3"),
                  frames.repeated(copies) + QByteArray(reinterpret_cast<const char*>(id3v1.data()),
                                                       static_cast<qsizetype>(id3v1.size())));
    return {};
}

bool TestFileDetails::MeasureUntilShown(const std::function<void()>& action)
{
    TLoopWorkWatch watch;
    watch.Start();
    action();
    m_loadingAfterAction = m_form->DetailsLoading();
    const bool shown = WaitForDetails(*m_form);
    watch.Stop();
    m_longestWorkUs = watch.LongestWorkUs();
    qInfo("longest work between two turns %lld us of CPU time over %d turns",
          static_cast<long long>(m_longestWorkUs), watch.Turns());
    return shown;
}

void TestFileDetails::selectLongVbrFile()
{
    const QString failed = MakeLongVbrFile();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString small = Mp3("small.mp3", {}, ID3v1Tag("Small", "", 1, 1));
    m_form = OpenWindow({small, Path("long.mp3")});
    QCOMPARE(m_form->FileList().rowCount(), 2);
    auto* view = Find<TFileListView>("ListView1");
    auto* duration = Find<QLabel>("lblDuration");
    auto* internal = Find<QLabel>("lblMpegInternal");
    auto* title = Find<QLineEdit>("edTitle");
    QCOMPARE(title->text(), QString("Small"));

    // The selection returns before the file is analysed: the small file's figures stay until
    // then.
    const QString smallDuration = duration->text();
    QString durationAfterSelection;
    QVERIFY(MeasureUntilShown([&] {
        view->SelectRows({1});
        durationAfterSelection = duration->text();
    }));
    QVERIFY(m_loadingAfterAction);
    QCOMPARE(durationAfterSelection, smallDuration);
    QVERIFY2(m_longestWorkUs <= LiveLoopWorkMs * 1000,
             qPrintable(QString::number(m_longestWorkUs)));
    // Every frame counted: about 30 minutes.
    QVERIFY2(duration->text().startsWith("Duration 0:30:"), qPrintable(duration->text()));
    QCOMPARE(internal->text().section(", ", 1), QString("%1 frames").arg(m_longFrames));
    QCOMPARE(title->text(), QString());

    // Back to the small file and on to the long one and back at once: the last one is shown.
    view->SelectRows({0});
    view->SelectRows({1});
    view->SelectRows({0});
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(title->text(), QString("Small"));
    QVERIFY(!duration->text().startsWith("Duration 0:30:"));

    // The window goes while the long file is analysed.
    view->SelectRows({1});
    QVERIFY(m_form->DetailsLoading());
    m_form.reset();
}

void TestFileDetails::takeTagsOfLongVbrFile()
{
    const QString failed = MakeLongVbrFile(ID3v1Tag("Long title", "Someone", 3, 17));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_form = OpenWindow({Path("long.mp3")});
    auto* title = Find<QLineEdit>("edTitle");
    auto* duration = Find<QLabel>("lblDuration");
    auto* take = Find<QPushButton>("BtnTakeTags");
    QCOMPARE(title->text(), QString("Long title"));
    title->selectAll();
    QTest::keyClicks(title, "Typed");
    QVERIFY(take->isEnabled());

    // The file is read again; its tags come with its details, after the click has returned.
    QString titleAfterClick;
    QVERIFY(MeasureUntilShown([&] {
        take->click();
        titleAfterClick = title->text();
    }));
    QVERIFY(m_loadingAfterAction);
    QCOMPARE(titleAfterClick, QString("Typed"));
    QVERIFY2(m_longestWorkUs <= LiveLoopWorkMs * 1000,
             qPrintable(QString::number(m_longestWorkUs)));
    QCOMPARE(title->text(), QString("Long title"));
    QCOMPARE(Find<QLineEdit>("edArtist")->text(), QString("Someone"));
    QVERIFY(!take->isEnabled());
    QVERIFY2(duration->text().startsWith("Duration 0:30:"), qPrintable(duration->text()));
    QCOMPARE(Find<QLabel>("lblMpegInternal")->text().section(", ", 1),
             QString("%1 frames").arg(m_longFrames));
}

QTEST_MAIN(TestFileDetails)
#include "tst_FileDetails.moc"
