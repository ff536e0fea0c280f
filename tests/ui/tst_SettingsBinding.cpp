// The settings file as the main window reads it at start and writes it at close: values that
// are no integer, unreadable and unwritable files, the keys kept in place, and the options
// bound to it.

#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/IniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

using namespace varnholt;
using namespace varnholt::uitest;

// Checks the options on the settings page against the INI file behind them, in both directions. A
// test puts a settings text in place, opens a window, which reads it at start, and compares the
// controls; closing the window writes the file, which is then read back through TIniFile, as raw
// text or by a further window. States() condenses the option controls into one line, where a d
// behind a value marks a control that is disabled. The current window sits in m_form, so control
// pointers have to be looked up again once it is replaced. The text must be in place before the
// window opens, and a message box answerer before the step that brings the message.
class TestSettingsBinding : public TWindowTestCase {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests in this order and pairs a slot with the one of the
    // same name plus _data, running it once per row.
    void settingsRead_data();
    void settingsRead();
    void settingsRoundTrip();
    void loudnessSettings();
    void settingsWriteFailure();
    void settingsUnreadable_data();
    void settingsUnreadable();
    void headerAndChapterOptions();
    void gaplessOption();
    void naturalSortOption_data();
    void naturalSortOption();
};

// The columns are the file's text and the line States() must give for it. The rows change few keys
// at a time, so a difference from DefaultStates points to the key that caused it.
void TestSettingsBinding::settingsRead_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("states");
    // A null string stands for no file, an empty one for a file without content; QString can tell
    // the two apart through isNull().
    QTest::newRow("no file") << QString() << DefaultStates;
    QTest::newRow("empty file") << QString("") << DefaultStates;
    // 0x10 is 16, so not zero, and leaves Tolerate Errors ticked as it is by default; the change
    // shows at Always Sort List, whose 0X1 also covers the capital X.
    QTest::newRow("hexadecimal 0x10") << "[Merge]\nTolerate Errors=0x10\nAlways Sort List=0X1\n"
                                      << QString(DefaultStates).replace("SL:0", "SL:1");
    // The two keys have opposite defaults, TE:1 and SL:0, so reading text as 0 would break the
    // first and reading it as 1 the second.
    QTest::newRow("yes is no integer") << "[Merge]\nTolerate Errors=yes\nAlways Sort List=yes\n"
                                       << DefaultStates;
    QTest::newRow("zero clears") << "[Merge]\nTolerate Errors=0\n"
                                 << "TE:0 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:0";
    // When both keys are set, ID3v2 wins: R2:1 and R1:0. The three title choices have no d here
    // because Create CUE file is on.
    QTest::newRow("both CUE title keys 1")
        << "[CUE]\nCreate CUE file=1\nUse ID3v1 as Track Title=1\nUse ID3v2 as Track Title=1\n"
        << "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:1 RF:0 R1:0 R2:1 SE:0";
    // With the file name switched off and no other title key set, none of the three choices is
    // marked; the default does not come back.
    QTest::newRow("no CUE title") << "[CUE]\nUse Filename as Track Title=0\n"
                                  << "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:0d R1:0d R2:0d SE:0";
    // F1:1d: the stored tick is kept and shown although its box is disabled while the ID3v1 tag is
    // off.
    QTest::newRow("first tag without tag")
        << "[Merge]\nAdd First ID3v1 Tag=1\nAdd ID3v1 Tag=0\n"
        << "TE:1 V1:0 F1:1d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:0";
    // -3 counts as set, like any integer but zero in these rows. With V1:1 and V2:1 both first-tag
    // boxes lose their d.
    QTest::newRow("tags enable first tags")
        << "[Merge]\nAdd ID3v1 Tag=-3\nAdd ID3v2 Tag=1\nAdd First ID3v2 Tag=1\n"
        << "TE:1 V1:1 F1:0 SL:0 V2:1 F2:1 CU:0 RF:1d R1:0d R2:0d SE:0";
    // The next three rows show that just the sign of the number counts: 1 and 7 give SE:1, -4
    // gives SE:-1.
    QTest::newRow("show/edit 1") << "[Merge]\nShow/Edit ID Tag=1\n"
                                 << "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:1";
    QTest::newRow("show/edit 7") << "[Merge]\nShow/Edit ID Tag=7\n"
                                 << "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:1";
    QTest::newRow("show/edit -4") << "[Merge]\nShow/Edit ID Tag=-4\n"
                                  << "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:-1";
    QTest::newRow("show/edit text") << "[Merge]\nShow/Edit ID Tag=one\n" << DefaultStates;
    // A key counts in its own section alone: under [Other] neither the 0 nor the 1 reaches the
    // page.
    QTest::newRow("keys in other section") << "[Other]\nTolerate Errors=0\nCreate CUE file=1\n"
                                           << DefaultStates;
}

void TestSettingsBinding::settingsRead()
{
    QFETCH(QString, ini);
    QFETCH(QString, states);
    UseSettings(ConfigHome(), ini);
    m_form = OpenWindow();
    QCOMPARE(States(), states);
}

// Opens and closes a window without touching it, then checks that known keys come out normalised
// and foreign ones unchanged. For example, 0x10 is written as 1 and -4 as -1, while [Other] and
// Unknown Key keep their text. The second half does the same for changes made by clicks.
void TestSettingsBinding::settingsRoundTrip()
{
    UseSettings(ConfigHome(), "[Other]\nName=kept value\n[Merge]\nTolerate Errors=0x10\n"
                              "Add First ID3v1 Tag=1\nShow/Edit ID Tag=-4\nUnknown Key=abc\n");
    m_form = OpenWindow();
    QVERIFY(m_form->close());

    TIniFile ini;
    QVERIFY(ini.Load(SettingsPath(ConfigHome()).toStdString()));
    // Section, key and expected value. Keys that were not in the text given above are expected
    // with their defaults, as the close writes them too.
    const std::vector<std::tuple<const char*, const char*, const char*>> written{
        {"Merge", "Tolerate Errors", "1"},        {"Merge", "Add ID3v1 Tag", "0"},
        {"Merge", "Add ID3v2 Tag", "0"},          {"Merge", "Add First ID3v1 Tag", "1"},
        {"Merge", "Add First ID3v2 Tag", "0"},    {"Merge", "Always Sort List", "0"},
        {"Merge", "Show/Edit ID Tag", "-1"},      {"Merge", "Fix VBR Header", "1"},
        {"Merge", "Add Chapters", "1"},           {"Merge", "Natural Sort", "1"},
        {"CUE", "Create CUE file", "0"},          {"CUE", "Use Filename as Track Title", "1"},
        {"CUE", "Use ID3v1 as Track Title", "0"}, {"CUE", "Use ID3v2 as Track Title", "0"},
        {"Other", "Name", "kept value"},          {"Merge", "Unknown Key", "abc"},
        {"Merge", "Conform Formats", "0"},        {"Merge", "Gapless Seams", "0"}};
    // The fallback "<missing>" equals none of the expected values, so a key that was not written
    // fails here instead of passing as a default.
    for (const auto& [section, key, value] : written)
        QCOMPARE(QString::fromStdString(ini.ReadString(section, key, "<missing>")), QString(value));
    // The newer keys follow the older ones in their section.
    const QByteArray text = ReadFile(SettingsPath(ConfigHome()));
    // indexOf gives -1 for a text that is not there, which would pass as the smaller side. The
    // loop above has already proved that these keys exist, so the comparisons do test the order.
    QVERIFY(text.indexOf("Show/Edit ID Tag=") < text.indexOf("Add Chapters="));
    QVERIFY(text.indexOf("Add Chapters=") < text.indexOf("Natural Sort="));
    QVERIFY(text.indexOf("Natural Sort=") < text.indexOf("[CUE]"));
    QVERIFY(text.indexOf("Natural Sort=") < text.indexOf("Conform Formats="));
    QVERIFY(text.indexOf("Conform Formats=") < text.indexOf("[CUE]"));
    QVERIFY(text.indexOf("Conform Formats=") < text.indexOf("Gapless Seams="));
    QVERIFY(text.indexOf("Gapless Seams=") < text.indexOf("[CUE]"));

    // Changes made on the page come back at the next start.
    m_form = OpenWindow();
    // The order of the clicks matters: click() does nothing on a disabled button, so the ID3v2 tag
    // has to be ticked before its first-tag box, and the CUE file before its title choice.
    Find<QCheckBox>("CBAddID3v2Tag")->click();
    Find<QCheckBox>("CBAddFirstID3v2Tag")->click();
    Find<QCheckBox>("CBAlwaysSortList")->click();
    Find<QCheckBox>("CBTolerateErrors")->click();
    Find<QCheckBox>("CBCreateCUEFile")->click();
    Find<QRadioButton>("RBCueID3v1Tags")->click();
    ShowSet(1);
    // The clicks turn TE from 1 to 0 and V2, F2, SL and CU from 0 to 1. F1:1d was not clicked; it
    // still comes from the text at the top of the test.
    const QString changed = "TE:0 V1:0 F1:1d SL:1 V2:1 F2:1 CU:1 RF:0 R1:1 R2:0 SE:1";
    QCOMPARE(States(), changed);
    QVERIFY(m_form->close());
    m_form = OpenWindow();
    QCOMPARE(States(), changed);
}

// Runs three starts on three texts: an empty file, a stored target, and an index beyond the last
// choice.
void TestSettingsBinding::loudnessSettings()
{
    // Defaults: off, -18 LUFS, the spin box only for a target; written after the older keys.
    UseSettings(ConfigHome(), "");
    m_form = OpenWindow();
    auto* mode = Find<QComboBox>("CBLoudness");
    auto* target = Find<QSpinBox>("edLoudnessTarget");
    QCOMPARE(mode->currentIndex(), 0);
    QCOMPARE(target->value(), -18);
    QVERIFY(!target->isEnabled());
    QVERIFY(m_form->close());
    QByteArray text = ReadFile(SettingsPath(ConfigHome()));
    // The line end in the searched text makes the match exact: Loudness=0 alone would also be
    // found in a longer number.
    QVERIFY(text.contains("Loudness=0\n"));
    QVERIFY(text.contains("Loudness Target=-18\n"));
    // The equals sign keeps the two keys apart, as "Loudness=" does not occur in "Loudness
    // Target=".
    QVERIFY(text.indexOf("Conform Formats=") < text.indexOf("Loudness="));
    QVERIFY(text.indexOf("Loudness=") < text.indexOf("Loudness Target="));
    QVERIFY(text.indexOf("Loudness Target=") < text.indexOf("[CUE]"));

    // A stored target comes back, and a choice made on the page is kept; an index out of
    // range is held to the last choice.
    UseSettings(ConfigHome(), "[Merge]\nLoudness=2\nLoudness Target=-14\n");
    m_form = OpenWindow();
    // The pointers from above belonged to the window just replaced and must not be used any more.
    mode = Find<QComboBox>("CBLoudness");
    target = Find<QSpinBox>("edLoudnessTarget");
    QCOMPARE(mode->currentIndex(), 2);
    QCOMPARE(target->value(), -14);
    QVERIFY(target->isEnabled());
    // Choice 1 has no use for the target and disables its box, but the -14 is still written at
    // close, so it is there when the user goes back to choice 2.
    mode->setCurrentIndex(1);
    QVERIFY(!target->isEnabled());
    QVERIFY(m_form->close());
    text = ReadFile(SettingsPath(ConfigHome()));
    QVERIFY(text.contains("Loudness=1\n"));
    QVERIFY(text.contains("Loudness Target=-14\n"));
    UseSettings(ConfigHome(), "[Merge]\nLoudness=9\n");
    m_form = OpenWindow();
    QCOMPARE(Find<QComboBox>("CBLoudness")->currentIndex(), 2);
}

// A failed write must be reported without keeping the window open: close() still returns true and
// the window disappears.
void TestSettingsBinding::settingsWriteFailure()
{
    // A regular file where the configuration folder should be: the folder cannot be made.
    const QString blocker = Path("blocker");
    WriteTextFile(blocker, "not a folder");
    UseSettings(blocker);
    m_form = OpenWindow();
    // Has to exist before the close, because the message appears while close() is running.
    TMessageBoxAnswerer answerer({QMessageBox::Ok});
    QVERIFY(m_form->close());
    // The message names the file and the reason.
    QCOMPARE(answerer.Texts(),
             QStringList{"Unable to write to " + blocker + "/varnholt/varnholt.ini: " +
                         QString::fromLocal8Bit(std::strerror(ENOTDIR))});
    QCOMPARE(answerer.Icons(), QList<QMessageBox::Icon>{QMessageBox::Critical});
    QVERIFY(!m_form->isVisible());
}

// The columns are how the path is made unreadable, the text the warning must contain, and whether
// the close can replace what is there.
void TestSettingsBinding::settingsUnreadable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("writable"); // whether the file can be written at close
    // A folder can be neither read nor written as a file, so the same reason is expected at the
    // start and again at the close.
    QTest::newRow("folder") << "folder" << QString::fromLocal8Bit(std::strerror(EISDIR)) << false;
    // /proc/self/mem opens, but reading its first page fails with EIO.
    QTest::newRow("read error") << "read error" << QString::fromLocal8Bit(std::strerror(EIO))
                                << true;
    // Keys in front, then a hole to beyond 1 MiB: nothing of it is read, and the close writes
    // the settings in its place.
    QTest::newRow("larger than 1 MiB") << "large" << QString("larger than 1 MiB") << true;
}

// Whatever stops the reading, the window must start with its defaults, warn once and still try to
// save at close.
void TestSettingsBinding::settingsUnreadable()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(bool, writable);
    const QString ini = SettingsPath(ConfigHome());
    QVERIFY(QDir().mkpath(QFileInfo(ini).path()));
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(ini));
    } else if (kind == "large") {
        WriteTextFile(ini, "[Merge]\nTolerate Errors=0\nAlways Sort List=1\n");
        // One byte more than MaxIniFileBytes. The text in front would give TE:0 and SL:1 if the
        // beginning were used in spite of the size, so DefaultStates below proves that it was not.
        QVERIFY(QFile::resize(ini, static_cast<qint64>(MaxIniFileBytes) + 1));
    } else {
        // A symbolic link. Loading the file after the close can succeed only if the link has been
        // replaced by a real file, since reading through it would fail again.
        QVERIFY(QFile::link("/proc/self/mem", ini));
    }

    // Started with the defaults; one warning names the file and the reason.
    auto answerer = std::make_unique<TMessageBoxAnswerer>(QList{QMessageBox::Ok});
    m_form = OpenWindow();
    // Waits with the event loop running, as the warning may come after OpenWindow has returned.
    QTRY_COMPARE_WITH_TIMEOUT(answerer->Texts().size(), 1, WaitMs);
    QVERIFY2(answerer->Texts().first().contains(ini), qPrintable(answerer->Texts().first()));
    QVERIFY2(answerer->Texts().first().contains(reason), qPrintable(answerer->Texts().first()));
    QCOMPARE(answerer->Icons(), QList<QMessageBox::Icon>{QMessageBox::Warning});
    QCOMPARE(States(), DefaultStates);

    // Written at close as usual, or the write error.
    Find<QCheckBox>("CBAlwaysSortList")->click();
    // A new answerer starts with an empty list, so the warning from the start is not counted among
    // the messages of the close.
    answerer = std::make_unique<TMessageBoxAnswerer>(QList{QMessageBox::Ok});
    QVERIFY(m_form->close());
    if (writable) {
        QCOMPARE(answerer->Texts(), QStringList{});
        TIniFile file;
        QVERIFY(file.Load(ini.toStdString()));
        // The click above turned the default 0 into 1, so this value comes from the page.
        QCOMPARE(file.ReadString("Merge", "Always Sort List", ""), std::string("1"));
    } else {
        QCOMPARE(answerer->Texts(), QStringList{"Unable to write to " + ini + ": " + reason});
    }
}

// Covers two options that are on by default, one of which depends on another box, through a save
// by clicks and then a text with odd values.
void TestSettingsBinding::headerAndChapterOptions()
{
    // First start: both ticked; the chapters box waits for the ID3v2 tag's.
    m_form = OpenWindow();
    auto* fix = Find<QCheckBox>("CBFixVBRHeader");
    auto* chapters = Find<QCheckBox>("CBAddChapters");
    QVERIFY(fix->isChecked() && fix->isEnabled());
    // Ticked but disabled: the default value is shown even while the ID3v2 tag it depends on is
    // off.
    QVERIFY(chapters->isChecked() && !chapters->isEnabled());
    Find<QCheckBox>("CBAddID3v2Tag")->click();
    QVERIFY(chapters->isEnabled());
    chapters->click();
    fix->click();
    QVERIFY(m_form->close());

    // Stored in "Merge" behind the keys that were there before.
    QFile file(SettingsPath(ConfigHome()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype showEdit = text.indexOf("Show/Edit ID Tag=0");
    // Must come first: with showEdit at -1 the next comparison would pass wherever the key stood.
    QVERIFY(showEdit >= 0);
    QVERIFY(text.indexOf("Fix VBR Header=0") > showEdit);
    QVERIFY(text.indexOf("Add Chapters=0") > text.indexOf("Fix VBR Header=0"));
    QVERIFY(text.indexOf("[CUE]") > text.indexOf("Add Chapters=0"));

    m_form = OpenWindow();
    QVERIFY(!Find<QCheckBox>("CBFixVBRHeader")->isChecked());
    QVERIFY(!Find<QCheckBox>("CBAddChapters")->isChecked());
    QVERIFY(Find<QCheckBox>("CBAddChapters")->isEnabled());
    // This window was not closed, so it is destroyed before the next text is put in place and
    // cannot touch it afterwards.
    m_form.reset();
    UseSettings(ConfigHome(), "[Merge]\nFix VBR Header=yes\nAdd Chapters=0x0\n");
    m_form = OpenWindow();
    QVERIFY(Find<QCheckBox>("CBFixVBRHeader")->isChecked()); // no integer: the default
    QVERIFY(!Find<QCheckBox>("CBAddChapters")->isChecked());
}

// Value and availability are separate: switching the header option off disables the gapless box
// but leaves its tick, on the page as well as when both are read from the file.
void TestSettingsBinding::gaplessOption()
{
    // Off at first; usable only while the header frame is rebuilt, which it needs.
    m_form = OpenWindow();
    auto* fix = Find<QCheckBox>("CBFixVBRHeader");
    auto* gapless = Find<QCheckBox>("CBGaplessSeams");
    QVERIFY(!gapless->isChecked() && gapless->isEnabled());
    gapless->click();
    fix->click();
    QVERIFY(!gapless->isEnabled());
    fix->click();
    // The tick made before the box was disabled is still there once it is usable again.
    QVERIFY(gapless->isEnabled() && gapless->isChecked());
    QVERIFY(m_form->close());

    m_form = OpenWindow();
    QVERIFY(Find<QCheckBox>("CBGaplessSeams")->isChecked());
    m_form.reset();
    UseSettings(ConfigHome(), "[Merge]\nFix VBR Header=0\nGapless Seams=1\n");
    m_form = OpenWindow();
    QVERIFY(Find<QCheckBox>("CBGaplessSeams")->isChecked());
    QVERIFY(!Find<QCheckBox>("CBGaplessSeams")->isEnabled());
}

void TestSettingsBinding::naturalSortOption_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("natural");
    QTest::newRow("default") << QString() << true;
    QTest::newRow("1") << "[Merge]\nNatural Sort=1\n" << true;
    QTest::newRow("0") << "[Merge]\nNatural Sort=0\n" << false;
    QTest::newRow("0x0") << "[Merge]\nNatural Sort=0x0\n" << false;
    // "off" is no integer, so it does not switch the option off; the default stays.
    QTest::newRow("no integer") << "[Merge]\nNatural Sort=off\n" << true;
}

// The rows' texts end inside [Merge], so Always Sort List=1 appended to them falls into that
// section; a null text gets the section line first. This makes the window sort the files it is
// started with.
void TestSettingsBinding::naturalSortOption()
{
    QFETCH(QString, ini);
    QFETCH(bool, natural);
    const QStringList byValue{"Track 1.mp3", "Track 9.mp3", "Track 10.mp3"};
    // By character, '0' sorts before '9', which puts Track 10 ahead of Track 9; Track 1 stays
    // first because '.' sorts before '0'.
    const QStringList byCharacter{"Track 1.mp3", "Track 10.mp3", "Track 9.mp3"};
    // This order, 10, 1, 9, matches neither result, so a list left unsorted fails in all rows.
    const QStringList files{Mp3("Track 10.mp3"), Mp3("Track 1.mp3"), Mp3("Track 9.mp3")};

    // The automatic sort after the command line's files follows the option read.
    UseSettings(ConfigHome(), (ini.isNull() ? QString("[Merge]\n") : ini) + "Always Sort List=1\n");
    m_form = OpenWindow(files);
    auto* box = Find<QCheckBox>("CBNaturalSort");
    QCOMPARE(box->isChecked(), natural);
    QVERIFY(box->isEnabled());
    QCOMPARE(Captions(), natural ? byValue : byCharacter);

    // "Sort list" follows the box as it is at the click.
    box->click();
    Find<QPushButton>("BtnSortList")->click();
    QCOMPARE(Captions(), natural ? byCharacter : byValue);
    box->click();
    Find<QPushButton>("BtnSortList")->click();
    QCOMPARE(Captions(), natural ? byValue : byCharacter);

    // Stored at close and read back at the next start.
    box->click();
    QVERIFY(m_form->close());
    TIniFile written;
    QVERIFY(written.Load(SettingsPath(ConfigHome()).toStdString()));
    // Three clicks in all leave the box opposite to the value read: a row that started with
    // natural sorting must have stored 0.
    QCOMPARE(written.ReadString("Merge", "Natural Sort", "<missing>"),
             std::string(natural ? "0" : "1"));
    m_form = OpenWindow();
    QCOMPARE(Find<QCheckBox>("CBNaturalSort")->isChecked(), !natural);
}

// Supplies main(). As the class with Q_OBJECT stands in a .cpp file, the output of moc has to be
// included below it.
QTEST_MAIN(TestSettingsBinding)
#include "tst_SettingsBinding.moc"
