#pragma once
// Helpers for the window tests: MPEG files built from frames (with tags), real encoder files,
// the settings file of a test, message boxes answered by the test, and the fixture of the tests
// that drive the main window through its widgets.

#include "merge/FileInfo.h"
#include "tests/support/FrameBuilder.h"
#include "ui/FMain.h"

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace varnholt {
class TTagEditorPanel;
}

namespace varnholt::uitest {

// How long a window test waits for something the program is about to do (a merge to end, an add
// to finish, a box to open). Every wait ends as soon as that happens, so the limit costs nothing
// on a fast machine; it only ends a test that hangs, and is far beyond what a slow or loaded
// machine needs.
inline constexpr int WaitMs = 120000;

// Runs events until the window's add has ended and the details panel shows the file it is to
// show; false when either is still running after WaitMs.
bool WaitForAdd(const TMainForm& form);
// Runs events until the details panel shows the file it is to show (after a selection or "Take
// tags from this file"); false when its analysis is still running after WaitMs.
bool WaitForDetails(const TMainForm& form);

// A list row for "/music/<fileName>": valid MPEG 1 Layer III, joint stereo, 44100 Hz at
// `bitRate` kbit/s, 400 KiB, 1:02:05.
TFileInfo ListRow(const QString& fileName, std::int32_t bitRate = 128);

// The frame spec of an MPEG 1 Layer III frame at `bitRateIndex` (9: 128 kbit/s), joint stereo
// or, with `mono`, single channel.
test::FrameSpec Mp3Frame(std::uint8_t bitRateIndex = 9, bool mono = false);

// Writes `id3v2`, `frames` frames of `spec` and `id3v1` (each may be empty) to the path.
void WriteMpegFile(const QString& path, const test::FrameSpec& spec, std::size_t frames,
                   const test::ByteVector& id3v2 = {}, const test::ByteVector& id3v1 = {});
// A VBR file: a first frame with a Xing header counting `frames` frames, then four frames and
// zeros (a hole in the file) up to the length the count gives.
void WriteXingFile(const QString& path, std::uint32_t frames);
void WriteTextFile(const QString& path, const QByteArray& content);
QByteArray ReadFile(const QString& path);

// An ID3v1.1 tag and an ID3v2.3 tag with title, artist, album, year, comment, track, genre.
test::ByteVector ID3v1Tag(const std::string& title, const std::string& artist, std::uint8_t track,
                          std::uint8_t genre);
test::ByteVector ID3v2Tag(const std::string& title, const std::string& artist,
                          const std::string& track, const std::string& genre);

// Encodes `seconds` of a sine tone with lame (extra arguments appended); empty on success,
// else what failed.
QString MakeLameFile(const QString& path, int seconds, int frequency,
                     const QStringList& lameArguments = {});
// The same for the audio of an ffmpeg lavfi source (for example "sine=frequency=440:duration=3"),
// made stereo at 44100 Hz.
QString MakeLameFileFrom(const QString& path, const QString& lavfiSource,
                         const QStringList& lameArguments = {});

// Points XDG_CONFIG_HOME at `configHome` and writes `iniText` as the settings file there
// (nothing when it is null).
void UseSettings(const QString& configHome, const QString& iniText = {});
// The settings file under XDG_CONFIG_HOME.
QString SettingsPath(const QString& configHome);

// Answers every message box that opens while it lives, with the given buttons in turn (the
// last one repeated), and records each box's text.
class TMessageBoxAnswerer : public QObject {
    Q_OBJECT
public:
    explicit TMessageBoxAnswerer(QList<QMessageBox::StandardButton> answers);

    const QStringList& Texts() const { return m_texts; }
    const QList<QMessageBox::Icon>& Icons() const { return m_icons; }
    // The button each box had as its default (NoButton when none).
    const QList<QMessageBox::StandardButton>& Defaults() const { return m_defaults; }

private:
    void Poll();

    QList<QMessageBox::StandardButton> m_answers;
    QStringList m_texts;
    QList<QMessageBox::Icon> m_icons;
    QList<QMessageBox::StandardButton> m_defaults;
    QTimer m_timer;
};

// The most CPU time the window may spend between two turns of its event loop while it starts a
// long piece of work (a merge, the details of a long file): the work runs elsewhere. The
// sanitizer builds run the window's own share several times slower, and get a wider margin.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr qint64 LiveLoopWorkMs = 250;
#else
inline constexpr qint64 LiveLoopWorkMs = 50;
#endif

// Measures the window's own work between two turns of its event loop. A timer of interval 0
// fires once per turn; the CPU time the thread has used since the previous turn (or since
// Start, for the first; up to Stop, for the last) is the work done in between. A thread's CPU
// time stands still while the thread waits for a core, so a slow or loaded machine does not
// stretch the figure.
class TLoopWorkWatch {
public:
    // `onTurn`, when given, is called at each turn after the measure (its own work counts
    // towards the next one): a test samples the window's state there.
    explicit TLoopWorkWatch(std::function<void()> onTurn = {});
    TLoopWorkWatch(const TLoopWorkWatch&) = delete;
    TLoopWorkWatch& operator=(const TLoopWorkWatch&) = delete;

    // Clears the figures and measures from now on, while events are processed.
    void Start();
    // Ends the measure, counting the work since the last turn; the figures stay.
    void Stop();
    // The most CPU time, in microseconds, the thread spent between two turns since Start.
    qint64 LongestWorkUs() const { return m_longestUs; }
    // The turns of the event loop seen since Start.
    int Turns() const { return m_turns; }

    // CPU time the calling thread has used, in microseconds.
    static qint64 ThreadCpuUs();

private:
    void Turn();
    void Measure();

    std::function<void()> m_onTurn;
    QTimer m_timer;
    qint64 m_lastUs = 0;
    qint64 m_longestUs = 0;
    int m_turns = 0;
};

} // namespace varnholt::uitest

namespace varnholt::uitest {

// Runs `action` on the next modal widget that `accepts` (polled while events flow), once.
void OnNextModal(std::function<bool(QWidget*)> action);

// The states of the Settings page's options and the Show/Edit choice, as States() gives them,
// on a first start.
extern const QString DefaultStates;

// The fixture of the tests that drive the main window: each test function gets a temporary
// folder with the settings folder in it (no settings file yet); the test opens the window.
// What "&Play" hands to the desktop is caught in m_opened.
class TWindowTestCase : public QObject {
    Q_OBJECT
public slots:
    void openUrl(const QUrl& url) { m_opened << url; }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

protected:
    // A window over the test's settings, with its progress dialog, shown.
    std::unique_ptr<TMainForm> OpenWindow(const QStringList& fileNames = {});
    // Adds one file through the window and waits until its add has ended.
    void AddFile(const QString& fileName);
    template <typename T> T* Find(const char* name, QObject* parent = nullptr) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    QString ConfigHome() const { return Path("config"); }
    // "TE:1 V1:0 F1:0d ...": each option checked (1) or not, "d" when disabled; "SE:" the
    // Show/Edit index.
    QString States() const;
    QStringList Captions() const;
    QString StatusText() const;
    TTagEditorPanel* Panel() const;
    void ShowSet(int index) const;
    // Clicks "&Merge files", answering boxes, and waits until the window is back.
    QStringList Merge(QList<QMessageBox::StandardButton> answers = {QMessageBox::Yes});
    // A valid 128 kbit/s file with the given tags (empty: none).
    QString Mp3(const QString& name, const test::ByteVector& id3v2 = {},
                const test::ByteVector& id3v1 = {}, std::uint8_t bitRateIndex = 9,
                bool mono = false);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TMainForm> m_form;
    QList<QUrl> m_opened;
};

template <typename T> T* TWindowTestCase::Find(const char* name, QObject* parent) const
{
    T* child =
        (parent != nullptr ? parent : m_form.get())->findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr)
        qFatal("no child %s", name);
    return child;
}

} // namespace varnholt::uitest
