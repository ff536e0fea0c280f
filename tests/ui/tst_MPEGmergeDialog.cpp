// The merge progress dialog: its layout, the bar's range, the job's end with tags, Abort (button,
// Enter, Escape) removing the output, closing keeping it or, as answered, discarding it or going
// on, stray completions, a second start, an event loop that keeps running while the worker
// copies and while it puts the output in place, and the bar read as a percentage by assistive
// technology.

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "merge/MergePlan.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/TempDir.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/MPEGmergeDialog.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace varnholt;
using varnholt::test::ByteVector;

Q_DECLARE_METATYPE(varnholt::CloseChoice)

namespace {

constexpr std::int64_t BigSize = 256 * 1024 * 1024;

// Valid 417-byte MPEG 1 Layer III frames (128 kbit/s, 44100 Hz).
ByteVector Frames(std::size_t count)
{
    return test::MakeFrames(test::FrameSpec{}, count);
}

// `count` frames, then zero bytes up to `size`.
ByteVector FramesPaddedTo(std::size_t count, std::size_t size)
{
    // A size below the length of the frames would cut them off, as resize also shortens. The
    // smallest in use is 900, above the 834 bytes of two frames.
    ByteVector bytes = Frames(count);
    bytes.resize(size, 0);
    return bytes;
}

// The range from `from` to `from + size` must lie inside the bytes; nothing here checks it, so
// callers work out the bounds first.
ByteVector Slice(const ByteVector& bytes, std::size_t from, std::size_t size)
{
    return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
}

// With the error code passed in, a failing lookup gives false and does not throw out of a test
// slot.
bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Returns -1 for a file that is missing or cannot be examined, which cannot equal a real size and
// also fails a check for more than 0.
std::int64_t SizeOf(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    // Counts and then passes on the base class's false, so the widget still receives the event and
    // paints as usual.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++Paints;
        return QObject::eventFilter(watched, e);
    }
};

// Notes each value a bar moves to, with the range it has then.
class TBarWatch : public QObject {
public:
    explicit TBarWatch(QProgressBar* bar) : m_held(bar->value())
    {
        connect(bar, &QProgressBar::valueChanged, this, [this, bar](int value) {
            m_moves.push_back({bar->minimum(), bar->maximum(), value});
        });
    }

    // The value the bar showed when it got the range [minimum, maximum]. Setting a range shows
    // nothing by itself, and a move to the value the bar holds shows nothing either: the bar
    // showed the first value it moved to in that range when that is the range's start, and
    // otherwise the value it held before that move.
    int ValueWhenRangeSet(int minimum, int maximum) const
    {
        int held = m_held;
        for (const MoveRec& move : m_moves) {
            if (move.Minimum == minimum && move.Maximum == maximum)
                return move.Value == minimum ? move.Value : held;
            held = move.Value;
        }
        return held;
    }

private:
    struct MoveRec {
        int Minimum = 0;
        int Maximum = 0;
        int Value = 0;
    };
    int m_held; // the value before the first move
    std::vector<MoveRec> m_moves;
};

} // namespace

class TestMPEGmergeDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void layout();
    void centredOnParent();
    void barShift_data();
    void barShift();
    void barRange_data();
    void barRange();
    void finishedJobWritesTags_data();
    void finishedJobWritesTags();
    void abortWhileIdleDoesNothing();
    void abortDuringJob_data();
    void abortDuringJob();
    void abortRightAfterStart_data();
    void abortRightAfterStart();
    void closeDuringJobKeepsPartialOutput();
    void closeQuestion_data();
    void closeQuestion();
    void destroyDuringJobKeepsOutput();
    void strayCompletionChangesNothing();
    void startWhileRunningStartsNothing();
    void staysResponsiveDuringMerge();
    void staysResponsiveWhileCommitting();
    void barReadAsPercentage_data();
    void barReadAsPercentage();

private:
    std::string File(const char* name) const { return m_dir.File(name); }
    // Runs `action` once, from the event loop, right after the worker's first progress report.
    static void AtFirstProgress(TFMPEGmerge& dialog, std::function<void()> action);
    static void FillTags(TID3v1& id3v1, TID3v2& id3v2);

    test::TTempDir m_dir;
    std::string m_one; // 20 frames
    std::string m_two; // 10 frames and an ID3v1 tag
    std::string m_big; // two frames, then zero bytes up to 64 MiB
    ByteVector m_oneBytes;
    ByteVector m_twoBytes;
};

void TestMPEGmergeDialog::initTestCase()
{
    m_one = File("one.mp3");
    m_oneBytes = Frames(20);
    test::WriteFileBytes(m_one, m_oneBytes);

    m_two = File("two.mp3");
    m_twoBytes = Frames(10);
    TID3v1 tag;
    tag.SetTitle("Second");
    const auto block = tag.BuildBlock();
    m_twoBytes.insert(m_twoBytes.end(), block.begin(), block.end());
    test::WriteFileBytes(m_two, m_twoBytes);

    // Sparse: quick to make and to read, and long enough for many pieces.
    m_big = File("big.mp3");
    test::WriteFileBytes(m_big, Frames(2));
    std::filesystem::resize_file(m_big, static_cast<std::uintmax_t>(BigSize));
    QCOMPARE(PlanMerge(test::JoinRequest({m_big}, "")).TotalKiB, BigSize / 1024);
}

// Call it before StartMerge, or the first report may be missed. The action often refers to local
// variables of the test, so the test has to wait for the job before it returns.
void TestMPEGmergeDialog::AtFirstProgress(TFMPEGmerge& dialog, std::function<void()> action)
{
    auto* bar = dialog.findChild<QProgressBar*>("PB");
    // The lambda needs the connection in order to end it, but connect returns it only after the
    // lambda has been made. The shared pointer is copied into the lambda and filled afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(bar, &QProgressBar::valueChanged, &dialog, [=](int value) {
        // Starting a job sets the bar's minimum to 1 for such inputs, which can move the value to
        // 1. That is not yet progress.
        if (value <= 1) // the bar being set up
            return;
        // Disconnecting before the action is queued keeps it to a single run, even if more reports
        // arrive first.
        QObject::disconnect(*connection);
        // From the event loop, not from inside the bar's move.
        QTimer::singleShot(0, action);
    });
}

// The two titles differ, so a test can tell which tag was written where.
void TestMPEGmergeDialog::FillTags(TID3v1& id3v1, TID3v2& id3v2)
{
    id3v1.SetTitle("Joined v1");
    id3v1.SetTrack(3);
    id3v2.SetTitle("Joined v2");
    id3v2.SetArtist("Somebody");
}

void TestMPEGmergeDialog::layout()
{
    TFMPEGmerge dialog;
    QCOMPARE(dialog.objectName(), QString("FMPEGmerge"));
    QCOMPARE(dialog.windowTitle(), QString("Merging files..."));
    // As large as its lines need (the file, the bar, the figures, the button), and fixed there.
    dialog.layout()->activate();
    QVERIFY(dialog.width() >= 289 && dialog.height() >= 96);
    QCOMPARE(dialog.minimumSize(), dialog.size());
    QCOMPARE(dialog.maximumSize(), dialog.size());
    QVERIFY(!dialog.isModal());
    QVERIFY(!dialog.isVisible());
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));

    auto* bar = dialog.findChild<QProgressBar*>("PB");
    QVERIFY(bar);
    QVERIFY(bar->width() >= 233);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);

    auto* button = dialog.findChild<QPushButton*>("Button1");
    QVERIFY(button);
    // Under the bar, in the middle.
    QVERIFY(button->geometry().top() > bar->geometry().bottom());
    QVERIFY(qAbs(button->geometry().center().x() - bar->geometry().center().x()) <= 1);
    QCOMPARE(button->text(), QString("&Abort"));
    QVERIFY(button->isDefault());
    QVERIFY(!dialog.Running());
}

void TestMPEGmergeDialog::centredOnParent()
{
    QWidget parent;
    parent.setGeometry(100, 80, 600, 400);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent, uitest::WaitMs));
    // As the merge command does it: the main window hides, then the dialog shows.
    parent.hide();
    TFMPEGmerge dialog(&parent);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, uitest::WaitMs));
    const QPoint offset = dialog.frameGeometry().center() - parent.frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QString("off by %1,%2").arg(offset.x()).arg(offset.y())));
}

// The shift is how far the KiB total must be moved right to fit the int range of a progress bar.
// For 2^40, a shift of 9 leaves 2^31, one too many, and 10 leaves 2^30. The largest 64-bit value
// shifted by 32 is exactly INT_MAX.
void TestMPEGmergeDialog::barShift_data()
{
    QTest::addColumn<qint64>("totalKiB");
    QTest::addColumn<int>("shift");
    QTest::newRow("zero") << qint64(0) << 0;
    QTest::newRow("int max") << qint64(INT_MAX) << 0;
    QTest::newRow("int max + 1") << qint64(INT_MAX) + 1 << 1;
    QTest::newRow("2^40") << (qint64(1) << 40) << 10;
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max() << 32;
}

void TestMPEGmergeDialog::barShift()
{
    QFETCH(qint64, totalKiB);
    QFETCH(int, shift);
    QCOMPARE(ProgressBarShift(totalKiB), shift);
    // Holds the rule itself besides the listed numbers: the shifted total has to fit into an int.
    QVERIFY((totalKiB >> shift) <= INT_MAX);
}

void TestMPEGmergeDialog::barRange_data()
{
    QTest::addColumn<std::vector<int>>("sizes"); // each input: 2 frames padded to this size
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("finalValue");

    // Per-input KiB add up to 2; 3100 bytes copied show as full, not beyond.
    QTest::newRow("1500 + 1600") << std::vector<int>{1500, 1600} << 1 << 2 << 2;
    // Below 1 KiB in all: an empty bar, the job still runs and ends.
    QTest::newRow("under 1 KiB") << std::vector<int>{900} << 0 << 1 << 0;
    // Each input counts as 0 KiB, so the planned total is 0 and the range falls back to 0 to 1.
    // The copied 1800 bytes make 1 KiB when taken together, and the bar ends full.
    QTest::newRow("two under 1 KiB") << std::vector<int>{900, 900} << 0 << 1 << 1;
    // The maximum stays at 1 here as well; QProgressBar shows a busy indicator when both ends of
    // its range are 0.
    QTest::newRow("no inputs") << std::vector<int>{} << 0 << 1 << 0;
}

void TestMPEGmergeDialog::barRange()
{
    QFETCH(std::vector<int>, sizes);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, finalValue);

    std::vector<std::string> inputs;
    ByteVector expected;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto size = static_cast<std::size_t>(sizes[i]);
        const ByteVector bytes = FramesPaddedTo(2, size);
        inputs.push_back(File(("range" + std::to_string(i) + ".mp3").c_str()));
        test::WriteFileBytes(inputs.back(), bytes);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    const std::string output = File("range-out.mp3");

    TFMPEGmerge dialog;
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    auto* bar = dialog.findChild<QProgressBar*>("PB");
    const TBarWatch watch(bar);
    dialog.StartMerge(test::JoinRequest(inputs, output, 0, TID3v1(), TID3v2()));
    QVERIFY(dialog.Running());
    QVERIFY(dialog.isVisible());
    // The range comes once the worker has planned the job (the bar is busy, 0 to 0, until then).
    QTRY_COMPARE_WITH_TIMEOUT(bar->maximum(), maximum, uitest::WaitMs);
    QCOMPARE(bar->minimum(), minimum);
    QCOMPARE(watch.ValueWhenRangeSet(minimum, maximum), minimum);

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uitest::WaitMs);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(bar->value(), finalValue);
    QVERIFY(test::BytesEqual(expected, test::ReadFileBytes(output)));
}

// The numbers are bits, 1 for ID3v1 and 2 for ID3v2, so 3 asks for both.
void TestMPEGmergeDialog::finishedJobWritesTags_data()
{
    QTest::addColumn<int>("flags");
    QTest::newRow("none") << 0;
    QTest::newRow("ID3v1") << 1;
    QTest::newRow("ID3v2") << 2;
    QTest::newRow("both") << 3;
}

void TestMPEGmergeDialog::finishedJobWritesTags()
{
    QFETCH(int, flags);
    const std::string output = File("tagged.mp3");
    TID3v1 id3v1;
    TID3v2 id3v2;
    FillTags(id3v1, id3v2);

    TFMPEGmerge dialog;
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    dialog.StartMerge(
        test::JoinRequest({m_one, m_two}, output, static_cast<TagFlags>(flags), id3v1, id3v2));
    // The caller may change its tags once the job has started.
    id3v1.SetTitle("changed");
    id3v2.SetTitle("changed");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uitest::WaitMs);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.Running());
    const auto result = finished.at(0).at(0).value<MergeJobResult>();
    QVERIFY(result.Ok());
    auto* bar = dialog.findChild<QProgressBar*>("PB");
    QCOMPARE(bar->value(), bar->maximum());

    // The audio: both ranges, the second without its ID3v1 tag, right before the new ID3v1 tag.
    ByteVector audio = m_oneBytes;
    const ByteVector twoAudio = Slice(m_twoBytes, 0, m_twoBytes.size() - ID3v1TagSize);
    audio.insert(audio.end(), twoAudio.begin(), twoAudio.end());
    const ByteVector bytes = test::ReadFileBytes(output);
    const std::size_t v1Size = (flags & TagFlagID3v1) != 0 ? ID3v1TagSize : 0;
    QVERIFY(bytes.size() >= audio.size() + v1Size);
    const std::size_t audioStart = bytes.size() - v1Size - audio.size();
    QVERIFY(test::BytesEqual(audio, Slice(bytes, audioStart, audio.size())));
    QCOMPARE(audioStart > 0, (flags & TagFlagID3v2) != 0);

    TID3v1 readV1;
    QVERIFY(readV1.LoadFromFile(output));
    QCOMPARE(readV1.Exists(), (flags & TagFlagID3v1) != 0);
    if (readV1.Exists()) {
        QCOMPARE(readV1.Title(), std::string("Joined v1"));
        QCOMPARE(static_cast<int>(readV1.Track()), 3);
    }
    TID3v2 readV2;
    QVERIFY(readV2.LoadFromFile(output));
    QCOMPARE(readV2.Exists(), (flags & TagFlagID3v2) != 0);
    if (readV2.Exists()) {
        QCOMPARE(readV2.Title(), std::string("Joined v2"));
        QCOMPARE(readV2.Artist(), std::string("Somebody"));
    }
}

void TestMPEGmergeDialog::abortWhileIdleDoesNothing()
{
    const std::string output = File("idle.mp3");
    TFMPEGmerge dialog;
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    auto* button = dialog.findChild<QPushButton*>("Button1");

    // Before any job, and after one has ended: the ended job's output stays.
    dialog.Button1Click();
    QCOMPARE(finished.count(), 0);
    dialog.StartMerge(test::JoinRequest({m_one}, output, 0, TID3v1(), TID3v2()));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uitest::WaitMs);

    dialog.Button1Click();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(SizeOf(output), static_cast<std::int64_t>(m_oneBytes.size()));
    QVERIFY(!dialog.isVisible());
}

void TestMPEGmergeDialog::abortDuringJob_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Abort clicked") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("Enter") << 2;
    // Here the key goes to the button and not to the dialog, to show that the button does not
    // swallow it. Key_Enter in the last row is the keypad key, Key_Return the main one.
    QTest::newRow("Escape on the button") << 3;
    QTest::newRow("Enter on the button") << 4;
}

void TestMPEGmergeDialog::abortDuringJob()
{
    QFETCH(int, how);
    const std::string output = File("aborted.mp3");
    TID3v1 id3v1;
    TID3v2 id3v2;
    FillTags(id3v1, id3v2);

    // An output the user agreed to overwrite: Abort leaves it as it was.
    const ByteVector old = test::BytesOf("the old output");
    test::WriteFileBytes(output, old);

    TFMPEGmerge dialog;
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    auto* button = dialog.findChild<QPushButton*>("Button1");
    bool outputWasThere = false;
    AtFirstProgress(dialog, [&] {
        outputWasThere =
            test::ReadFileBytes(output) == old && test::TemporaryFilesBeside(output) == 1;
        switch (how) {
        case 0:
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        case 1:
            QTest::keyClick(&dialog, Qt::Key_Escape);
            break;
        case 2:
            QTest::keyClick(&dialog, Qt::Key_Return);
            break;
        case 3:
            QTest::keyClick(button, Qt::Key_Escape);
            break;
        default:
            QTest::keyClick(button, Qt::Key_Enter);
            break;
        }
        // Abort returns only after the job has ended and its temporary file is gone.
        QVERIFY(!dialog.Running());
        QCOMPARE(test::TemporaryFilesBeside(output), 0);
    });
    dialog.StartMerge(test::JoinRequest({m_one, m_big, m_two}, output, TagFlagID3v1 | TagFlagID3v2,
                                        id3v1, id3v2));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uitest::WaitMs);

    QVERIFY(outputWasThere);
    QVERIFY(test::ReadFileBytes(output) == old);
    QCOMPARE(test::TemporaryFilesBeside(output), 0);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.Running());
    const auto result = finished.at(0).at(0).value<MergeJobResult>();
    QVERIFY(result.Copy.Status == MergeStatus::Aborted);
    QVERIFY(result.Copy.BytesDone < BigSize);

    // The dialog takes the next job.
    dialog.StartMerge(test::JoinRequest({m_one}, output, 0, id3v1, id3v2));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, uitest::WaitMs);
    QCOMPARE(SizeOf(output), static_cast<std::int64_t>(m_oneBytes.size()));
}

void TestMPEGmergeDialog::abortRightAfterStart_data()
{
    QTest::addColumn<QString>("input");   // "" for none
    QTest::addColumn<bool>("workerDone"); // the window handles no event until the worker is done
    // With no input the worker ends at once: its end may already be queued when Abort comes.
    QTest::newRow("no inputs") << QString() << false;
    QTest::newRow("big input") << QString("big") << false;
    // The copy and the tags are done before the window sees the end: the output must still not
    // be put in place.
    QTest::newRow("small input, window busy") << QString("one") << true;
}

void TestMPEGmergeDialog::abortRightAfterStart()
{
    QFETCH(QString, input);
    QFETCH(bool, workerDone);
    // A folder of its own: while the job runs, its temporary file is the only entry there.
    const std::filesystem::path folder = File(QTest::currentDataTag());
    std::filesystem::create_directory(folder);
    const std::string output = (folder / "at-once.mp3").string();
    TFMPEGmerge dialog;
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    std::vector<std::string> inputs;
    if (!input.isEmpty())
        inputs.push_back(input == "big" ? m_big : m_one);
    dialog.StartMerge(test::JoinRequest(inputs, output, TagFlagID3v1, TID3v1(), TID3v2()));
    if (workerDone) {
        // Busy as a window can be: no event is handled while the worker copies and writes the
        // tag, until the temporary file holds the input and the tag.
        const auto complete = static_cast<std::int64_t>(m_oneBytes.size() + ID3v1TagSize);
        const auto written = [&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
                if (SizeOf(entry.path().string()) == complete)
                    return true;
            return false;
        };
        QDeadlineTimer deadline(uitest::WaitMs);
        while (!written() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(written());
    }
    dialog.Button1Click();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!dialog.Running());
    QVERIFY(!dialog.isVisible());
    QVERIFY(!Exists(output));
    // The worker has been joined: a completion it posted is already queued, and changes nothing.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.count(), 1);
}

void TestMPEGmergeDialog::closeDuringJobKeepsPartialOutput()
{
    const std::string output = File("closed.mp3");
    TID3v1 id3v1;
    TID3v2 id3v2;
    FillTags(id3v1, id3v2);

    TFMPEGmerge dialog;
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    AtFirstProgress(dialog, [&] { dialog.close(); });
    dialog.StartMerge(
        test::JoinRequest({m_one, m_big}, output, TagFlagID3v1 | TagFlagID3v2, id3v1, id3v2));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uitest::WaitMs);

    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.Running());
    const auto result = finished.at(0).at(0).value<MergeJobResult>();
    QVERIFY(result.Copy.Status == MergeStatus::Aborted);
    QVERIFY(result.Copy.BytesDone > 0);
    QVERIFY(result.Copy.BytesDone < BigSize);

    // The partial output stays, with both tags written into it.
    QVERIFY(result.Copy.PartialKept);
    QCOMPARE(result.Copy.InputsJoined, std::size_t{1});
    QCOMPARE(result.Inputs, std::size_t{2});
    QCOMPARE(test::TemporaryFilesBeside(output), 0);
    const std::int64_t size = SizeOf(output);
    QVERIFY(size > result.Copy.BytesDone);
    TID3v1 readV1;
    QVERIFY(readV1.LoadFromFile(output));
    QVERIFY(readV1.Exists());
    QCOMPARE(readV1.Title(), std::string("Joined v1"));
    TID3v2 readV2;
    QVERIFY(readV2.LoadFromFile(output));
    QVERIFY(readV2.Exists());
    QCOMPARE(readV2.Title(), std::string("Joined v2"));
    const ByteVector bytes = test::ReadFileBytes(output);
    const std::size_t audioStart =
        bytes.size() - ID3v1TagSize - static_cast<std::size_t>(result.Copy.BytesDone);
    QVERIFY(test::BytesEqual(m_oneBytes, Slice(bytes, audioStart, m_oneBytes.size())));
}

void TestMPEGmergeDialog::closeQuestion_data()
{
    // The answer, and whether the question is still open when the worker has finished the copy
    // (its end then waits until the answer is given).
    QTest::addColumn<CloseChoice>("choice");
    QTest::addColumn<bool>("endWhileAsking");
    QTest::newRow("keep, mid-copy") << CloseChoice::KeepPart << false;
    QTest::newRow("discard, mid-copy") << CloseChoice::DiscardPart << false;
    QTest::newRow("go on, mid-copy") << CloseChoice::GoOn << false;
    QTest::newRow("keep, copy ended") << CloseChoice::KeepPart << true;
    QTest::newRow("discard, copy ended") << CloseChoice::DiscardPart << true;
    QTest::newRow("go on, copy ended") << CloseChoice::GoOn << true;
}

void TestMPEGmergeDialog::closeQuestion()
{
    QFETCH(CloseChoice, choice);
    QFETCH(bool, endWhileAsking);
    const std::string output = File("asked.mp3");
    test::WriteFileBytes(output, test::BytesOf("the old output"));
    const std::vector<std::string> inputs =
        endWhileAsking ? std::vector<std::string>{m_one, m_two} : std::vector{m_one, m_big};

    TFMPEGmerge dialog;
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    // Notes the worker's end arriving at the dialog.
    struct TEndWatcher : QObject {
        bool Seen = false;
        bool eventFilter(QObject* watched, QEvent* e) override
        {
            Seen = Seen || e->type() == TMergeDoneEvent::EventType();
            return QObject::eventFilter(watched, e);
        }
    } watcher;
    dialog.installEventFilter(&watcher);
    int asked = 0;
    bool heldWhileAsking = true;
    dialog.SetCloseQuestion([&] {
        ++asked;
        if (endWhileAsking) {
            // The worker is done and waits: nothing is finished while the question is open.
            heldWhileAsking = QTest::qWaitFor([&] { return watcher.Seen; }, uitest::WaitMs);
            QCoreApplication::processEvents();
            heldWhileAsking =
                heldWhileAsking && finished.count() == 0 && dialog.Running() && dialog.isVisible();
        }
        return choice;
    });
    if (endWhileAsking) {
        dialog.StartMerge(test::JoinRequest(inputs, output, TagFlagID3v1, TID3v1(), TID3v2()));
        dialog.close();
    } else {
        AtFirstProgress(dialog, [&] { dialog.close(); });
        dialog.StartMerge(test::JoinRequest(inputs, output, TagFlagID3v1, TID3v1(), TID3v2()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(asked, 1, uitest::WaitMs);
    QVERIFY(heldWhileAsking);
    // Kept or discarded at once; going on, the end comes when the worker gets there.
    QCOMPARE(finished.count(), choice != CloseChoice::GoOn || endWhileAsking ? 1 : 0);
    if (choice == CloseChoice::GoOn && !endWhileAsking) {
        // The merge goes on behind the dialog, which stays; Abort ends it later.
        QVERIFY(dialog.Running());
        QVERIFY(dialog.isVisible());
        dialog.findChild<QPushButton*>("Button1")->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uitest::WaitMs);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.Running());
    const auto result = finished.at(0).at(0).value<MergeJobResult>();
    const std::int64_t whole =
        static_cast<std::int64_t>(m_oneBytes.size() + m_twoBytes.size()) - ID3v1TagSize;
    if (endWhileAsking && choice != CloseChoice::DiscardPart) {
        // The copy was complete: kept or gone on, the whole output is in place.
        QVERIFY(result.Ok());
        QCOMPARE(SizeOf(output), whole + ID3v1TagSize);
    } else if (choice == CloseChoice::KeepPart) {
        QVERIFY(result.Copy.PartialKept);
        QVERIFY(SizeOf(output) < static_cast<std::int64_t>(m_oneBytes.size()) + BigSize);
        QCOMPARE(SizeOf(output), result.Copy.BytesDone + ID3v1TagSize);
    } else {
        // Discarded (or aborted after going on): the old output stays.
        QVERIFY(result.Copy.Status == MergeStatus::Aborted);
        QVERIFY(!result.Copy.PartialKept);
        QVERIFY(test::BytesEqual(test::ReadFileBytes(output), test::BytesOf("the old output")));
    }
    QCOMPARE(test::TemporaryFilesBeside(output), 0);
    QCOMPARE(asked, 1);
}

void TestMPEGmergeDialog::destroyDuringJobKeepsOutput()
{
    const std::string output = File("destroyed.mp3");
    QPointer<TFMPEGmerge> dialog = new TFMPEGmerge;
    AtFirstProgress(*dialog, [&] { delete dialog.data(); });
    dialog->StartMerge(test::JoinRequest({m_big}, output, 0, TID3v1(), TID3v2()));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), uitest::WaitMs);
    const std::int64_t size = SizeOf(output);
    QVERIFY(size > 0);
    QVERIFY(size < BigSize);
}

void TestMPEGmergeDialog::strayCompletionChangesNothing()
{
    const std::string output = File("stray.mp3");
    TFMPEGmerge dialog;
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);

    // Before any job.
    TMergeDoneEvent early(1);
    QCoreApplication::sendEvent(&dialog, &early);
    QCOMPARE(finished.count(), 0);

    dialog.StartMerge(test::JoinRequest({m_one, m_two}, output, TagFlagID3v1, TID3v1(), TID3v2()));
    const std::uint64_t id = dialog.Job().WorkerId();
    for (const std::uint64_t other : {id + 1, id - 1, std::uint64_t{0}}) {
        TMergeDoneEvent stray(other);
        QCoreApplication::sendEvent(&dialog, &stray);
    }
    QVERIFY(dialog.Running());
    QVERIFY(dialog.isVisible());
    QCOMPARE(finished.count(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uitest::WaitMs);
    const std::int64_t size = SizeOf(output);
    QCOMPARE(size, static_cast<std::int64_t>(m_oneBytes.size() + m_twoBytes.size()));

    // The same id again, after its job has ended.
    TMergeDoneEvent late(id);
    QCoreApplication::sendEvent(&dialog, &late);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(SizeOf(output), size);
}

void TestMPEGmergeDialog::startWhileRunningStartsNothing()
{
    const std::string output = File("first.mp3");
    const std::string second = File("second.mp3");
    TFMPEGmerge dialog;
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    auto* bar = dialog.findChild<QProgressBar*>("PB");

    dialog.StartMerge(test::JoinRequest({m_big}, output, 0, TID3v1(), TID3v2()));
    const std::uint64_t id = dialog.Job().WorkerId();
    const int maximum = static_cast<int>(BigSize / 1024); // the range the first job gets
    dialog.StartMerge(test::JoinRequest({m_one}, second, TagFlagID3v1, TID3v1(), TID3v2()));
    QCOMPARE(dialog.Job().WorkerId(), id);
    QCOMPARE(dialog.Job().OutputName(), output);
    QTRY_COMPARE_WITH_TIMEOUT(bar->maximum(), maximum, uitest::WaitMs);

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uitest::WaitMs);
    QCOMPARE(SizeOf(output), BigSize);
    QVERIFY(!Exists(second));
}

void TestMPEGmergeDialog::staysResponsiveDuringMerge()
{
    const std::string output = File("responsive.mp3");
    TFMPEGmerge dialog;
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    auto* bar = dialog.findChild<QProgressBar*>("PB");
    QSignalSpy moves(bar, &QProgressBar::valueChanged);
    TPaintCounter paints;
    bar->installEventFilter(&paints);

    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [&] {
        if (dialog.Running())
            ++ticks;
    });
    timer.start();
    // The moves counted start once the bar is set up: its range set, the bar at its start.
    auto setUp = std::make_shared<QMetaObject::Connection>();
    *setUp = connect(bar, &QProgressBar::valueChanged, this, [&, setUp](int value) {
        if (bar->maximum() > 0 && value == bar->minimum()) {
            QObject::disconnect(*setUp);
            moves.clear();
        }
    });
    dialog.StartMerge(test::JoinRequest({m_big, m_big}, output, 0, TID3v1(), TID3v2()));
    moves.clear();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, uitest::WaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uitest::WaitMs);

    // One move per MiB, and the event loop ran between them.
    QCOMPARE(moves.count(), static_cast<int>(2 * BigSize / MergePieceSize));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY2(ticks >= 10, qPrintable(QString("timer ticks: %1").arg(ticks)));
    QVERIFY2(paints.Paints >= 2, qPrintable(QString("paints: %1").arg(paints.Paints)));
    QCOMPARE(SizeOf(output), 2 * BigSize);
}

void TestMPEGmergeDialog::staysResponsiveWhileCommitting()
{
    // Merges into one folder put their outputs in place one after the other, under a lock on the
    // folder: while the test holds it, the worker, let go at the commit point, waits inside its
    // commit. The lock is given up once the event loop has been seen turning, or after WaitMs
    // when it never turns.
    const std::filesystem::path folder = File("committing");
    std::filesystem::create_directory(folder);
    const std::string output = (folder / "held.mp3").string();
    test::WriteFileBytes(output, test::BytesOf("the old output"));
    const int lockFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(lockFd >= 0);
    QCOMPARE(::flock(lockFd, LOCK_EX), 0);
    std::atomic<bool> locked{true};
    std::mutex mutex;
    std::condition_variable seenTurning;
    bool turned = false;
    std::thread unlocker([&] {
        std::unique_lock lock(mutex);
        seenTurning.wait_for(lock, std::chrono::milliseconds(uitest::WaitMs),
                             [&] { return turned; });
        locked.store(false);
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
    });

    TFMPEGmerge dialog;
    QSignalSpy finished(&dialog, &TFMPEGmerge::MergeFinished);
    struct TCommitWatcher : QObject {
        bool Seen = false;
        bool eventFilter(QObject* watched, QEvent* e) override
        {
            if (e->type() == TMergeDoneEvent::EventType() &&
                static_cast<TMergeDoneEvent*>(e)->Stage() == MergeEndStage::CommitPoint)
                Seen = true;
            return QObject::eventFilter(watched, e);
        }
    } watcher;
    dialog.installEventFilter(&watcher);
    int ticksWhileHeld = 0;
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [&] {
        if (watcher.Seen && locked.load())
            ++ticksWhileHeld;
    });
    timer.start();
    dialog.StartMerge(test::JoinRequest({m_one, m_two}, output, TagFlagID3v1, TID3v1(), TID3v2()));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.Seen, uitest::WaitMs);
    const bool turning =
        QTest::qWaitFor([&] { return ticksWhileHeld >= 10 || !locked.load(); }, uitest::WaitMs) &&
        ticksWhileHeld >= 10;
    // Held in the commit: the job has not ended, Abort is off, and Abort and closing return at
    // once.
    const bool heldRunning =
        locked.load() && dialog.Running() && dialog.isVisible() && finished.count() == 0 &&
        !dialog.findChild<QPushButton*>("Button1")->isEnabled() &&
        test::BytesEqual(test::ReadFileBytes(output), test::BytesOf("the old output"));
    dialog.findChild<QPushButton*>("Button1")->click();
    dialog.close();
    const bool heldAfterAbort = locked.load() && dialog.Running() && finished.count() == 0;
    {
        std::lock_guard lock(mutex);
        turned = true;
    }
    seenTurning.notify_one();
    unlocker.join();
    QVERIFY2(turning, qPrintable(QString("ticks while held: %1").arg(ticksWhileHeld)));
    QVERIFY(heldRunning);
    QVERIFY(heldAfterAbort);

    // The output was on its way when Abort came: the job ends as done, the output in place.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uitest::WaitMs);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.Running());
    QVERIFY(finished.at(0).at(0).value<MergeJobResult>().Ok());
    QCOMPARE(SizeOf(output), static_cast<std::int64_t>(m_oneBytes.size() + m_twoBytes.size()));
    QCOMPARE(test::TemporaryFilesBeside(output), 0);
}

void TestMPEGmergeDialog::barReadAsPercentage_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("percent");
    QTest::newRow("start") << 1 << 40000 << 1 << 0;
    QTest::newRow("87 %") << 1 << 40001 << 34801 << 87;
    QTest::newRow("just below full") << 1 << 40001 << 40000 << 99;
    QTest::newRow("full") << 1 << 40000 << 40000 << 100;
    // Under 1 KiB in all: the bar runs from 0 to 1.
    QTest::newRow("below 1 KiB, nothing yet") << 0 << 1 << 0 << 0;
    QTest::newRow("below 1 KiB, done") << 0 << 1 << 1 << 100;
}

void TestMPEGmergeDialog::barReadAsPercentage()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, percent);
    TFMPEGmerge dialog;
    auto* bar = dialog.findChild<TPercentBar*>("PB");
    QVERIFY(bar != nullptr);
    bar->setRange(minimum, maximum);
    bar->setValue(value);
    // The KiB of the range stay the bar's own; what is read aloud is the share.
    QCOMPARE(bar->value(), value);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(access != nullptr);
    QCOMPARE(access->role(), QAccessible::ProgressBar);
    QVERIFY(access->valueInterface() != nullptr);
    QCOMPARE(access->valueInterface()->currentValue().toInt(), percent);
    QCOMPARE(access->valueInterface()->minimumValue().toInt(), 0);
    QCOMPARE(access->valueInterface()->maximumValue().toInt(), 100);
    QCOMPARE(access->text(QAccessible::Value), QString("%1 %").arg(percent));
}

// Widgets need an application object, so this main creates one before the tests run.
QTEST_MAIN(TestMPEGmergeDialog)
#include "tst_MPEGmergeDialog.moc"
