/*
 * Makes the inputs of the window tests and drives the window through Qt's event loop. MP3 files
 * come either from synthetic frames and tags joined in memory, or from ffmpeg piped through a wave
 * file into lame. The waits, the message box answerer, the modal hook and the loop watch all rest
 * on timers, so they advance only while events are processed on the GUI thread. The fixture ties
 * these together: init() makes the folder and the settings path, a test opens its window and keeps
 * it in m_form, the widget helpers look controls up beneath that window, and cleanup() tears both
 * down.
 */
#include "tests/ui/support/WindowTestSupport.h"

#include "tests/support/ID3v2Builder.h"
#include "tests/support/TagBuilders.h"
#include "ui/FMain.h"
#include "ui/FileListModel.h"
#include "ui/MPEGmergeDialog.h"
#include "ui/TagEditorPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <time.h>
#include <utility>
#include <vector>

namespace varnholt::uitest {

TFileInfo ListRow(const QString& fileName, std::int32_t bitRate)
{
    TFileInfo info;
    info.FileName = ("/music/" + fileName).toStdString();
    info.Valid = true;
    info.Layer = "Layer III";
    info.Version = "MPEG 1";
    info.ChannelMode = "Joint Stereo";
    info.BitRate = bitRate;
    info.SampleRate = 44100;
    info.FileLength = 409'600;
    // 3600 + 120 + 5.4 seconds, so the hours, minutes and seconds places are all filled and a
    // fraction is left over.
    info.Duration = 3725.4;
    return info;
}

test::FrameSpec Mp3Frame(std::uint8_t bitRateIndex, bool mono)
{
    test::FrameSpec spec;
    spec.BitRateIndex = bitRateIndex;
    if (mono) {
        spec.ModeIndex = 3;
        // The mode extension has a meaning only in joint stereo, so a single channel frame carries
        // 0.
        spec.ModeExtension = 0;
    }
    return spec;
}

void WriteMpegFile(const QString& path, const test::FrameSpec& spec, std::size_t frames,
                   const test::ByteVector& id3v2, const test::ByteVector& id3v1)
{
    // The order matters: an ID3v2 tag is looked for at the start of a file and an ID3v1 tag in its
    // last 128 bytes.
    test::WriteFileBytes(path.toStdString(),
                         test::Concat({id3v2, test::MakeFrames(spec, frames), id3v1}));
}

void WriteXingFile(const QString& path, std::uint32_t frames)
{
    const test::FrameSpec spec = Mp3Frame();
    const auto length = static_cast<std::uint32_t>(test::FrameLength(spec));
    // The count leaves out the Xing frame itself, hence the + 1: with 1000 frames of 417 bytes the
    // header gives 1001 * 417 = 417417 bytes. `frames` must be at least 4, or the resize below
    // would cut off real frames instead of adding a hole.
    const test::ByteVector first = test::MakeXingFrame(spec, frames, (frames + 1) * length);
    test::WriteFileBytes(path.toStdString(), test::Concat({first, test::MakeFrames(spec, 4)}));
    // The range holds what the header counts: four frames, then a hole (no disk space) up to
    // the length of the rest.
    std::filesystem::resize_file(path.toStdString(),
                                 std::uintmax_t{frames + 1} * std::uintmax_t{length});
}

void WriteTextFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A file that cannot be opened is skipped silently; the folder must exist already, because
    // QFile does not create it.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A missing file and an empty one give the same result, so a test that cares must check for
    // existence itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

test::ByteVector ID3v1Tag(const std::string& title, const std::string& artist, std::uint8_t track,
                          std::uint8_t genre)
{
    // Album, year and comment differ from those of ID3v2Tag, which lets a test tell from a shown
    // value which tag it came from.
    return test::TID3v1Builder()
        .Title(title)
        .Artist(artist)
        .Album("V1 Album")
        .Year("1999")
        .Comment("v1 comment")
        .Track(track)
        .Genre(genre)
        .Build();
}

test::ByteVector ID3v2Tag(const std::string& title, const std::string& artist,
                          const std::string& track, const std::string& genre)
{
    return test::TID3v2Builder(3)
        .Text("TIT2", title)
        .Text("TPE1", artist)
        .Text("TALB", "V2 Album")
        .Text("TYER", "2001")
        .Text("TRCK", track)
        .Text("TCON", genre)
        .Frame("COMM", test::CommentContent(0, "eng", u"", u"v2 comment"))
        .Padding(16)
        .Build();
}

QString MakeLameFile(const QString& path, int seconds, int frequency,
                     const QStringList& lameArguments)
{
    return MakeLameFileFrom(
        path, QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds),
        lameArguments);
}

QString MakeLameFileFrom(const QString& path, const QString& lavfiSource,
                         const QStringList& lameArguments)
{
    // Placed beside the target: "a.mp3" goes through "a.mp3.wav".
    const QString wave = path + QStringLiteral(".wav");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), lavfiSource,
                  QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-ar"),
                  QStringLiteral("44100"), wave});
    // The wait is also false when ffmpeg could not be started; the prefix keeps the result
    // non-empty even if there is no error output.
    if (!ffmpeg.waitForFinished(WaitMs) || ffmpeg.exitCode() != 0)
        return QStringLiteral("ffmpeg failed: ") +
               QString::fromLocal8Bit(ffmpeg.readAllStandardError());
    QProcess lame;
    lame.start(QStringLiteral("lame"),
               QStringList{QStringLiteral("--quiet")} + lameArguments + QStringList{wave, path});
    const bool encoded = lame.waitForFinished(WaitMs) && lame.exitCode() == 0;
    // The outcome is stored first, so the wave file goes whether or not lame succeeded.
    QFile::remove(wave);
    if (!encoded)
        return QStringLiteral("lame failed: ") +
               QString::fromLocal8Bit(lame.readAllStandardError());
    return {};
}

QString SettingsPath(const QString& configHome)
{
    return configHome + QStringLiteral("/varnholt/varnholt.ini");
}

bool WaitForAdd(const TMainForm& form)
{
    // Both conditions are tested in the same check, so a details analysis that follows the add is
    // waited for as well.
    return QTest::qWaitFor([&form] { return !form.Adding() && !form.DetailsLoading(); }, WaitMs);
}

bool WaitForDetails(const TMainForm& form)
{
    return QTest::qWaitFor([&form] { return !form.DetailsLoading(); }, WaitMs);
}

TLoopWorkWatch::TLoopWorkWatch(std::function<void()> onTurn) : m_onTurn(std::move(onTurn))
{
    m_timer.setInterval(0);
    // This class is no QObject, so the timer serves as the connection's context; being a member,
    // it ends the connection together with the object that `this` points to.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Turn(); });
}

void TLoopWorkWatch::Start()
{
    m_longestUs = 0;
    m_turns = 0;
    // The baseline is taken last before the timer starts, so nothing before Start() counts as work
    // of the first turn.
    m_lastUs = ThreadCpuUs();
    m_timer.start();
}

void TLoopWorkWatch::Stop()
{
    // Without this check a second Stop() would count everything done since the first one as a
    // single stretch of work.
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    Measure(); // the work since the last turn counts too
}

void TLoopWorkWatch::Turn()
{
    Measure();
    // Counted before the callback, so a callback that reads Turns() sees its own turn included.
    ++m_turns;
    if (m_onTurn)
        m_onTurn();
}

void TLoopWorkWatch::Measure()
{
    const qint64 now = ThreadCpuUs();
    // With m_lastUs at 1000 and now at 4500 the stretch is 3500; it replaces a longest of 2000 but
    // not one of 5000.
    m_longestUs = std::max(m_longestUs, now - m_lastUs);
    m_lastUs = now;
}

qint64 TLoopWorkWatch::ThreadCpuUs()
{
    // The clock belongs to the calling thread, so differences make sense only when Start(), the
    // turns and Stop() share one thread. 2 s and 345678900 ns give 2345678.
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void UseSettings(const QString& configHome, const QString& iniText)
{
    // Changes the environment of the whole process, so it must come before the window that is to
    // read these settings is created.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    // Null and empty differ: an empty but non-null text still writes a settings file, one without
    // content.
    if (iniText.isNull())
        return;
    QDir().mkpath(configHome + QStringLiteral("/varnholt"));
    WriteTextFile(SettingsPath(configHome), iniText.toUtf8());
}

TMessageBoxAnswerer::TMessageBoxAnswerer(QList<QMessageBox::StandardButton> answers)
    : m_answers(std::move(answers))
{
    // A message box run modally spins its own event loop, in which this timer keeps firing. The
    // answerer must therefore exist before the action that opens the box, since that call may not
    // return until the box is answered.
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &TMessageBoxAnswerer::Poll);
    m_timer.start();
}

void TMessageBoxAnswerer::Poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
        return;
    // The number of texts recorded so far is the index of this box, so it must be read before the
    // text is appended. With answers {Yes, No} the first box gets Yes, the second and later ones
    // No; an empty list gives Ok throughout.
    const QMessageBox::StandardButton answer =
        m_answers.value(m_texts.size(), m_answers.isEmpty() ? QMessageBox::Ok : m_answers.last());
    m_texts << box->text();
    m_icons << box->icon();
    m_defaults << box->standardButton(box->defaultButton());
    QAbstractButton* button = box->button(answer);
    // A box without the wanted button is still closed, through its escape button, its default
    // button or done(0), so that it cannot block the test.
    if (button == nullptr)
        button = box->escapeButton();
    if (button == nullptr)
        button = box->defaultButton();
    if (button != nullptr)
        button->click();
    else
        box->done(0);
}

} // namespace varnholt::uitest

namespace varnholt::uitest {

void OnNextModal(std::function<bool(QWidget*)> action)
{
    auto* timer = new QTimer; // deletes itself once the action has run
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        // Returning false from the action means "not this one" and it is asked again at the next
        // tick, so it may run several times before it accepts. Call this function before the step
        // that opens the modal widget.
        if (modal != nullptr && modal->isVisible() && action(modal)) {
            timer->stop();
            // The running lambda is owned by the timer's connection, so deletion has to wait for
            // the event loop; stopping first prevents another tick until then.
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace varnholt::uitest

namespace varnholt::uitest {

// Compared as plain text, so the order and labels must match those in States(). "RF:1d" reads as
// checked but disabled.
const QString DefaultStates = "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:0";

void TWindowTestCase::initTestCase()
{
    // Tests close their window one after another; closing the last one would otherwise ask the
    // application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The slot is invoked by name, so renaming openUrl breaks this without a compile error.
    QDesktopServices::setUrlHandler("file", this, "openUrl");
}

void TWindowTestCase::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler("file");
}

void TWindowTestCase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // ConfigHome() is a path inside m_dir, so the folder must have been made by now.
    UseSettings(ConfigHome());
    m_opened.clear();
}

void TWindowTestCase::cleanup()
{
    // The window goes first, while the folder holding its files and settings still exists.
    m_form.reset();
    m_dir.reset();
}

std::unique_ptr<TMainForm> TWindowTestCase::OpenWindow(const QStringList& fileNames)
{
    auto form = std::make_unique<TMainForm>(fileNames);
    // Owned by the form as its parent. The caller should keep the returned window in m_form, which
    // Find() and the other helpers use.
    auto* dialog = new TFMPEGmerge(form.get());
    form->SetMergeDialog(dialog);
    form->show();
    if (!WaitForAdd(*form))
        qWarning("the add did not end");
    return form;
}

void TWindowTestCase::AddFile(const QString& fileName)
{
    m_form->AddFile(fileName);
    if (!WaitForAdd(*m_form))
        qWarning("the add did not end");
}

QString TWindowTestCase::States() const
{
    const std::vector<std::pair<const char*, const char*>> controls{
        {"TE", "CBTolerateErrors"}, {"V1", "CBAddID3v1Tag"},  {"F1", "CBAddFirstID3v1Tag"},
        {"SL", "CBAlwaysSortList"}, {"V2", "CBAddID3v2Tag"},  {"F2", "CBAddFirstID3v2Tag"},
        {"CU", "CBCreateCUEFile"},  {"RF", "RBCueFilenames"}, {"R1", "RBCueID3v1Tags"},
        {"R2", "RBCueID3v2Tags"}};
    QStringList parts;
    for (const auto& [label, name] : controls) {
        const auto* button = Find<QAbstractButton>(name);
        parts << QString("%1:%2%3")
                     .arg(label)
                     .arg(button->isChecked() ? 1 : 0)
                     .arg(button->isEnabled() ? "" : "d");
    }
    parts << QString("SE:%1").arg(Find<TRadioGroup>("ShowEditID12")->ItemIndex());
    return parts.join(' ');
}

QStringList TWindowTestCase::Captions() const
{
    QStringList captions;
    const auto& list = m_form->FileList();
    for (int row = 0; row < list.rowCount(); ++row)
        captions << list.Caption(row);
    return captions;
}

QString TWindowTestCase::StatusText() const
{
    return Find<QLabel>("StatusText")->text();
}

void TWindowTestCase::ShowSet(int index) const
{
    Find<TRadioGroup>("ShowEditID12")->Item(index)->click();
}

QStringList TWindowTestCase::Merge(QList<QMessageBox::StandardButton> answers)
{
    // Must be alive before the click, which may open a box straight away.
    TMessageBoxAnswerer answerer(std::move(answers));
    Find<QPushButton>("BtnMergeFiles")->click();
    auto* dialog = Find<TFMPEGmerge>("FMPEGmerge");
    // If the click starts no merge, for instance because a box was declined, the window is visible
    // and nothing runs, so the wait ends at once.
    if (!QTest::qWaitFor([&] { return m_form->isVisible() && !dialog->Running(); }, WaitMs))
        qWarning("the window did not come back");
    return answerer.Texts();
}

QString TWindowTestCase::Mp3(const QString& name, const test::ByteVector& id3v2,
                             const test::ByteVector& id3v1, std::uint8_t bitRateIndex, bool mono)
{
    const QString path = Path(name);
    // 40 frames of 1152 samples are about one second of audio at 44100 Hz.
    WriteMpegFile(path, Mp3Frame(bitRateIndex, mono), 40, id3v2, id3v1);
    return path;
}

TTagEditorPanel* TWindowTestCase::Panel() const
{
    return Find<TTagEditorPanel>("GroupBox1");
}

} // namespace varnholt::uitest
