// The Settings page's pause between files and trim of silence: stored at close after the older
// keys, read back at the next start, and applied to a merge through the window (the output's
// play time and the status line).

#include "formats/MPEGaudio.h"
#include "merge/FileInfo.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/IniFile.h"
#include "ui/MPEGmergeDialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace varnholt;
using namespace varnholt::uitest;

class TestSilenceOptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void savedAndReadBack();
    void appliedToTheMerge();

private:
    std::unique_ptr<TMainForm> OpenWindow()
    {
        auto form = std::make_unique<TMainForm>();
        form->SetMergeDialog(new TFMPEGmerge(form.get()));
        form->show();
        return form;
    }
    template <typename T> static T* Find(const TMainForm& form, const char* name)
    {
        T* widget = form.findChild<T*>(name);
        if (widget == nullptr)
            qFatal("no control %s", name);
        return widget;
    }

    QTemporaryDir m_dir;
};

void TestSilenceOptions::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(m_dir.isValid());
}

void TestSilenceOptions::savedAndReadBack()
{
    const QString config = m_dir.filePath("settings");
    UseSettings(config, "[Merge]\nConform Formats=0\n");
    {
        const auto form = OpenWindow();
        // The defaults: no pause, no trim, its level -60 dBFS and off while the trim is.
        QCOMPARE(Find<QDoubleSpinBox>(*form, "edPauseSeconds")->value(), 0.0);
        QVERIFY(!Find<QCheckBox>(*form, "CBTrimSilence")->isChecked());
        QCOMPARE(Find<QSpinBox>(*form, "edTrimThreshold")->value(), -60);
        QVERIFY(!Find<QSpinBox>(*form, "edTrimThreshold")->isEnabled());

        Find<QDoubleSpinBox>(*form, "edPauseSeconds")->setValue(2.5);
        Find<QCheckBox>(*form, "CBTrimSilence")->click();
        QVERIFY(Find<QSpinBox>(*form, "edTrimThreshold")->isEnabled());
        Find<QSpinBox>(*form, "edTrimThreshold")->setValue(-45);
        QVERIFY(form->close());
    }
    TIniFile ini;
    QVERIFY(ini.Load(SettingsPath(config).toStdString()));
    QCOMPARE(ini.ReadString("Merge", "Pause Milliseconds", ""), std::string("2500"));
    QCOMPARE(ini.ReadString("Merge", "Trim Silence", ""), std::string("1"));
    QCOMPARE(ini.ReadString("Merge", "Trim Silence dB", ""), std::string("-45"));
    const QByteArray text = ReadFile(SettingsPath(config));
    QVERIFY(text.indexOf("Conform Formats=") < text.indexOf("Pause Milliseconds="));
    QVERIFY(text.indexOf("Pause Milliseconds=") < text.indexOf("Trim Silence="));
    QVERIFY(text.indexOf("Trim Silence dB=") < text.indexOf("[CUE]"));

    const auto form = OpenWindow();
    QCOMPARE(Find<QDoubleSpinBox>(*form, "edPauseSeconds")->value(), 2.5);
    QVERIFY(Find<QCheckBox>(*form, "CBTrimSilence")->isChecked());
    QCOMPARE(Find<QSpinBox>(*form, "edTrimThreshold")->value(), -45);
    QVERIFY(Find<QSpinBox>(*form, "edTrimThreshold")->isEnabled());
}

// Two files of 1 s of digital silence, 2 s of a tone and 1 s of silence, joined with a pause of
// 1.5 s and the silence trimmed: the output plays 2 + 1.5 + 2 s (within a few frames: the trim
// keeps a frame or two of the reservoir, the encoder's delay and padding stay).
void TestSilenceOptions::appliedToTheMerge()
{
    for (const char* tool : {"lame", "ffmpeg"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    UseSettings(m_dir.filePath("merge-settings"));
    QStringList inputs;
    for (int i = 0; i < 2; ++i) {
        const QString file = m_dir.filePath(QString("quiet ends %1.mp3").arg(i + 1));
        const QString source =
            QString("aevalsrc=if(between(t\\,1\\,3)\\,0.5*sin(2*PI*%1*t)\\,0):s=44100:d=4")
                .arg(440 + 220 * i);
        const QString error = MakeLameFileFrom(file, source, {"-b", "128"});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        inputs << file;
    }

    const auto form = OpenWindow();
    auto* dialog = form->findChild<TFMPEGmerge*>();
    for (const QString& file : inputs)
        form->AddFile(file);
    QVERIFY(WaitForAdd(*form));
    Find<QDoubleSpinBox>(*form, "edPauseSeconds")->setValue(1.5);
    Find<QCheckBox>(*form, "CBTrimSilence")->click();
    const QString output = m_dir.filePath("paused.mp3");
    Find<QLineEdit>(*form, "Edit1")->setText(output);
    QSignalSpy finished(dialog, &TFMPEGmerge::MergeFinished);
    Find<QPushButton>(*form, "BtnMergeFiles")->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    const MergeJobResult result = finished.first().first().value<MergeJobResult>();
    QVERIFY(result.Ok());

    // Each file lost close to 2 s; the pause added 1.5 s.
    QCOMPARE(result.Copy.Trims.size(), std::size_t{2});
    for (const SilenceTrimInfo& trim : result.Copy.Trims) {
        QVERIFY2(trim.StartMs() > 900 && trim.StartMs() < 1030,
                 qPrintable(QString::number(trim.StartMs())));
        QVERIFY2(trim.EndMs() > 900 && trim.EndMs() < 1030,
                 qPrintable(QString::number(trim.EndMs())));
    }
    // Exactly: the inputs' play time less the frames trimmed, and the pause's frames; and about
    // 2 + 1.5 + 2 s (the encoder's delay and padding stay, and a frame or two of reservoir).
    TMPEGaudio analyser;
    double expected = 0;
    for (const QString& file : inputs) {
        QVERIFY(analyser.LoadFromFile(file.toStdString()));
        expected += analyser.Duration();
    }
    for (const SilenceTrimInfo& trim : result.Copy.Trims)
        expected -= (trim.StartMs() + trim.EndMs()) / 1000.0;
    QCOMPARE(result.Copy.InputPauseTicks.size(), std::size_t{2});
    QVERIFY(result.Copy.InputPauseTicks[1] > 0);
    expected += static_cast<double>(result.Copy.InputPauseTicks[1]) / 14'112'000.0;
    QVERIFY(analyser.LoadFromFile(output.toStdString()));
    QVERIFY2(std::fabs(analyser.Duration() - expected) < 0.001,
             qPrintable(QString("%1 vs %2").arg(analyser.Duration()).arg(expected)));
    QVERIFY2(std::fabs(analyser.Duration() - 5.5) < 0.25,
             qPrintable(QString::number(analyser.Duration())));
    const QString status = Find<QLabel>(*form, "StatusText")->text();
    QVERIFY2(status.contains("of silence trimmed from 2 files"), qPrintable(status));
    // The play time it names is the output's.
    const QString playTime = QString::fromStdString(FormatPlayTime(analyser.Duration()));
    QVERIFY2(status.contains(playTime), qPrintable(status + " / " + playTime));
}

QTEST_MAIN(TestSilenceOptions)
#include "tst_SilenceOptions.moc"
