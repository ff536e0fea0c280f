#include "tests/ui/support/WindowTestSupport.h"

#include "tests/support/ID3v2Builder.h"
#include "tests/support/TagBuilders.h"
#include "ui/FMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace varnholt::uitest {

test::FrameSpec Mp3Frame(std::uint8_t bitRateIndex, bool mono)
{
    test::FrameSpec spec;
    spec.BitRateIndex = bitRateIndex;
    if (mono) {
        spec.ModeIndex = 3;
        spec.ModeExtension = 0;
    }
    return spec;
}

void WriteMpegFile(const QString& path, const test::FrameSpec& spec, std::size_t frames,
                   const test::ByteVector& id3v2, const test::ByteVector& id3v1)
{
    test::WriteFileBytes(path.toStdString(),
                         test::Concat({id3v2, test::MakeFrames(spec, frames), id3v1}));
}

void WriteXingFile(const QString& path, std::uint32_t frames)
{
    const test::FrameSpec spec = Mp3Frame();
    const test::ByteVector first = test::MakeXingFrame(
        spec, frames, frames * static_cast<std::uint32_t>(test::FrameLength(spec)));
    test::WriteFileBytes(path.toStdString(), test::Concat({first, test::MakeFrames(spec, 4)}));
}

void WriteTextFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

test::ByteVector ID3v1Tag(const std::string& title, const std::string& artist, std::uint8_t track,
                          std::uint8_t genre)
{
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
    const QString wave = path + QStringLiteral(".wav");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds),
                  QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-ar"),
                  QStringLiteral("44100"), wave});
    if (!ffmpeg.waitForFinished(WaitMs) || ffmpeg.exitCode() != 0)
        return QStringLiteral("ffmpeg failed: ") +
               QString::fromLocal8Bit(ffmpeg.readAllStandardError());
    QProcess lame;
    lame.start(QStringLiteral("lame"),
               QStringList{QStringLiteral("--quiet")} + lameArguments + QStringList{wave, path});
    const bool encoded = lame.waitForFinished(WaitMs) && lame.exitCode() == 0;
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
    return QTest::qWaitFor([&form] { return !form.Adding(); }, WaitMs);
}

void UseSettings(const QString& configHome, const QString& iniText)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    if (iniText.isNull())
        return;
    QDir().mkpath(configHome + QStringLiteral("/varnholt"));
    WriteTextFile(SettingsPath(configHome), iniText.toUtf8());
}

TMessageBoxAnswerer::TMessageBoxAnswerer(QList<QMessageBox::StandardButton> answers)
    : m_answers(std::move(answers))
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &TMessageBoxAnswerer::Poll);
    m_timer.start();
}

void TMessageBoxAnswerer::Poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
        return;
    const QMessageBox::StandardButton answer =
        m_answers.value(m_texts.size(), m_answers.isEmpty() ? QMessageBox::Ok : m_answers.last());
    m_texts << box->text();
    m_icons << box->icon();
    QAbstractButton* button = box->button(answer);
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
        if (modal != nullptr && modal->isVisible() && action(modal)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace varnholt::uitest
