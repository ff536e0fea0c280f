// The main window driven through its own widgets: start-up and the settings file, the enabling
// rules, adding files, the list operations and the status line, the tag editor, the merge
// command.

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/PictureBuilders.h"
#include "tests/support/TagBuilders.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
#include "ui/IniFile.h"
#include "ui/MPEGmergeDialog.h"
#include "ui/TagEditorPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <time.h>

using namespace varnholt;
using namespace varnholt::uitest;

namespace {

// Rows the window's add hands over at most at once; more wait for the next turn of the event
// loop. (How long the loop takes to come round in wall time while files are added is measured
// by bench/add_bench.sh.)
constexpr int LargestAddBatch = 1000;

// The window's own work between two turns of its event loop stays below this much CPU time
// while files are added. The sanitizer builds run that work several times slower, and get a
// wider margin.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr qint64 LongestEventGapMs = 250;
#else
constexpr qint64 LongestEventGapMs = 100;
#endif

// CPU time the calling thread has used, in microseconds.
qint64 ThreadCpuMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Chooses a file in the dialog and accepts: typed, with no row of the dialog's own list
// selected (its folder model may select one while it loads).
void ChooseInDialog(QFileDialog* dialog, const QString& path)
{
    dialog->selectFile(path);
    for (auto* view : dialog->findChildren<QAbstractItemView*>())
        if (view->selectionModel() != nullptr)
            view->selectionModel()->clearSelection();
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
        name->setText(QFileInfo(path).fileName());
    static_cast<QDialog*>(dialog)->accept();
}

const QString DefaultStates = "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:0";

} // namespace

class TestFMain : public QObject {
    Q_OBJECT
public slots:
    // Catches what "&Play" hands to the desktop.
    void openUrl(const QUrl& url) { m_opened << url; }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startUp();
    void settingsRead_data();
    void settingsRead();
    void settingsRoundTrip();
    void settingsWriteFailure();
    void settingsUnreadable_data();
    void settingsUnreadable();
    void enablingRules();
    void headerAndChapterOptions();
    void naturalSortOption_data();
    void naturalSortOption();
    void commandLine();

    void addFileRules_data();
    void addFileRules();
    void addSameFileTwice();
    void addKeepsTypedValues();
    void outputNameKept();
    void detailsFollowSelection();
    void outputNameOfBareName();
    void statusLine();
    void fileDialogs();
    void dropFiles();
    void addFolders();
    void dragMoveRow_data();
    void dragMoveRow();
    void removeAndPlay();

    void tagSetSwitching();
    void genreCases_data();
    void genreCases();
    void trackAndComment();
    void detailsLabels_data();
    void detailsLabels();
    void coverLine_data();
    void coverLine();

    void mergeNothing_data();
    void mergeNothing();
    void mergeNoOnOverwrite();
    void mergeWarning_data();
    void mergeWarning();
    void mergeTagsFromFields();
    void mergeTagsFromFirstFile();
    void mergeOutputGenre_data();
    void mergeOutputGenre();
    void mergeCueSheet();
    void mergeHeaderAndChapters();
    void mergeFailureReported();
    void mergeLeavesOutLargePicture();
    void mergeStopped_data();
    void mergeStopped();
    void mergeNameClash_data();
    void mergeNameClash();
    void mergeInputChanged();

    void addManyFiles();
    void cancelAdd();
    void columnsFit();
    void smallScreen();
    void uniqueAccelerators();
    void mergeButtonNeedsTwoRows();
    void feedback();

private:
    // A window over the test's settings, with its progress dialog, shown.
    std::unique_ptr<TMainForm> OpenWindow(const QStringList& fileNames = {});
    // Adds one file through the window and waits until its add has ended.
    void AddFile(const QString& fileName);
    template <typename T> T* Find(const char* name, QObject* parent = nullptr) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    QString ConfigHome() const { return Path("config"); }
    QString States() const;
    QStringList Captions() const;
    QString StatusText() const;
    TTagEditorPanel* Panel() const { return Find<TTagEditorPanel>("GroupBox1"); }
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

void TestFMain::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QDesktopServices::setUrlHandler("file", this, "openUrl");
}

void TestFMain::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler("file");
}

void TestFMain::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    UseSettings(ConfigHome());
    m_opened.clear();
}

void TestFMain::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

std::unique_ptr<TMainForm> TestFMain::OpenWindow(const QStringList& fileNames)
{
    auto form = std::make_unique<TMainForm>(fileNames);
    auto* dialog = new TFMPEGmerge(form.get());
    form->SetMergeDialog(dialog);
    form->show();
    if (!WaitForAdd(*form))
        qWarning("the add did not end");
    return form;
}

void TestFMain::AddFile(const QString& fileName)
{
    m_form->AddFile(fileName);
    if (!WaitForAdd(*m_form))
        qWarning("the add did not end");
}

template <typename T> T* TestFMain::Find(const char* name, QObject* parent) const
{
    T* child =
        (parent != nullptr ? parent : m_form.get())->findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr)
        qFatal("no child %s", name);
    return child;
}

QString TestFMain::States() const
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

QStringList TestFMain::Captions() const
{
    QStringList captions;
    const auto& list = m_form->FileList();
    for (int row = 0; row < list.rowCount(); ++row)
        captions << list.Caption(row);
    return captions;
}

QString TestFMain::StatusText() const
{
    return Find<QLabel>("StatusText")->text();
}

void TestFMain::ShowSet(int index) const
{
    Find<TRadioGroup>("ShowEditID12")->Item(index)->click();
}

QStringList TestFMain::Merge(QList<QMessageBox::StandardButton> answers)
{
    TMessageBoxAnswerer answerer(std::move(answers));
    Find<QPushButton>("BtnMergeFiles")->click();
    auto* dialog = Find<TFMPEGmerge>("FMPEGmerge");
    if (!QTest::qWaitFor([&] { return m_form->isVisible() && !dialog->Running(); }, WaitMs))
        qWarning("the window did not come back");
    return answerer.Texts();
}

QString TestFMain::Mp3(const QString& name, const test::ByteVector& id3v2,
                       const test::ByteVector& id3v1, std::uint8_t bitRateIndex, bool mono)
{
    const QString path = Path(name);
    WriteMpegFile(path, Mp3Frame(bitRateIndex, mono), 40, id3v2, id3v1);
    return path;
}

// Start-up -----------------------------------------------------------------------------------

void TestFMain::startUp()
{
    m_form = OpenWindow();
    QCOMPARE(m_form->objectName(), QString("MainForm"));
    QCOMPARE(m_form->windowTitle(), QString("Varnholt"));
    auto* pages = Find<QTabWidget>("PageControl1");
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->tabText(0), QString("Mer&ge"));
    QCOMPARE(pages->tabText(1), QString("Setti&ngs"));
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(Find<QLabel>("Label4")->text(), QString("Version 0.3.2.1"));
    QVERIFY(!Find<QLabel>("lblCredit")->text().isEmpty());
    QVERIFY(!Find<QLabel>("lblContact")->text().isEmpty());
    QCOMPARE(Find<QLineEdit>("Edit1")->text(), QString("output.mp3"));
    QVERIFY(!Find<TFMPEGmerge>("FMPEGmerge")->isVisible());
    QVERIFY(StatusText().isEmpty());

    // First start: the defaults, no genre selected.
    QCOMPARE(States(), DefaultStates);
    QVERIFY(Find<QRadioButton>("RBLaunch")->isChecked());
    QVERIFY(!Find<QRadioButton>("RadioButton2")->isEnabled());
    auto* genre = Find<QComboBox>("edGenre");
    QCOMPARE(genre->count(), 148);
    QCOMPARE(genre->currentIndex(), -1);
    QVERIFY(!genre->isEditable());

    const std::vector<std::pair<const char*, QString>> captions{
        {"BtnMergeFiles", "&Merge files"},
        {"BtnAddFiles", "&Add files..."},
        {"BtnRemoveFiles", "&Remove File"},
        {"BtnRemoveAll", "Rem&ove all"},
        {"BtnSortList", "&Sort list"},
        {"BtnPlay", "&Play"},
        {"CBTolerateErrors", "&Tolerate errors in MPEG headers"},
        {"CBAddID3v1Tag", "Add ID3v&1.1 tag to output file"},
        {"CBAddFirstID3v1Tag", "Add &ID3v1 tag from first file to the output file"},
        {"CBAlwaysSortList", "Always sort &list"},
        {"CBAddID3v2Tag", "Add ID3v&2.3 tag to output file"},
        {"CBAddFirstID3v2Tag", "Add ID3&v2 tag from first file to the output file"},
        {"CBFixVBRHeader", "&Write a correct VBR header for the output"},
        {"CBAddChapters", "Add c&hapters to the ID3v2 tag"},
        {"CBNaturalSort", "Sort numbers &by value"},
        {"CBCreateCUEFile", "Create &CUE sheet for output file"},
        {"RBCueFilenames", "Use &filenames for track titles"},
        {"RBCueID3v1Tags", "&Use ID3v1 tag for track titles"},
        {"RBCueID3v2Tags", "If available us&e ID3v2 tag for track titles, else use ID3v1 tag"},
        {"RBLaunch", "Launch associated program"},
        {"RadioButton2", "Use mediaplayer"}};
    for (const auto& [name, caption] : captions)
        QCOMPARE(Find<QAbstractButton>(name)->text(), caption);
    QCOMPARE(Find<QPushButton>("Button1", Find<QWidget>("TabSheet1"))->text(), QString("..."));
    const std::vector<std::pair<const char*, QString>> groups{
        {"GroupBox1", "MP3 Info"}, {"MergeGroup", "Merge"}, {"CUEGroup", "CUE sheet"},
        {"GroupBox4", "MP3 Play"}, {"GroupBox3", "Info"},   {"ShowEditID12", "Show/Edit"}};
    for (const auto& [name, caption] : groups)
        QCOMPARE(Find<QGroupBox>(name)->title(), caption);
}

void TestFMain::settingsRead_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("states");
    QTest::newRow("no file") << QString() << DefaultStates;
    QTest::newRow("empty file") << QString("") << DefaultStates;
    QTest::newRow("hexadecimal 0x10") << "[Merge]\nTolerate Errors=0x10\nAlways Sort List=0X1\n"
                                      << QString(DefaultStates).replace("SL:0", "SL:1");
    QTest::newRow("yes is no integer") << "[Merge]\nTolerate Errors=yes\nAlways Sort List=yes\n"
                                       << DefaultStates;
    QTest::newRow("zero clears") << "[Merge]\nTolerate Errors=0\n"
                                 << "TE:0 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:0";
    QTest::newRow("both CUE title keys 1")
        << "[CUE]\nCreate CUE file=1\nUse ID3v1 as Track Title=1\nUse ID3v2 as Track Title=1\n"
        << "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:1 RF:0 R1:0 R2:1 SE:0";
    QTest::newRow("no CUE title") << "[CUE]\nUse Filename as Track Title=0\n"
                                  << "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:0d R1:0d R2:0d SE:0";
    QTest::newRow("first tag without tag")
        << "[Merge]\nAdd First ID3v1 Tag=1\nAdd ID3v1 Tag=0\n"
        << "TE:1 V1:0 F1:1d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:0";
    QTest::newRow("tags enable first tags")
        << "[Merge]\nAdd ID3v1 Tag=-3\nAdd ID3v2 Tag=1\nAdd First ID3v2 Tag=1\n"
        << "TE:1 V1:1 F1:0 SL:0 V2:1 F2:1 CU:0 RF:1d R1:0d R2:0d SE:0";
    QTest::newRow("show/edit 1") << "[Merge]\nShow/Edit ID Tag=1\n"
                                 << "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:1";
    QTest::newRow("show/edit 7") << "[Merge]\nShow/Edit ID Tag=7\n"
                                 << "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:1";
    QTest::newRow("show/edit -4") << "[Merge]\nShow/Edit ID Tag=-4\n"
                                  << "TE:1 V1:0 F1:0d SL:0 V2:0 F2:0d CU:0 RF:1d R1:0d R2:0d SE:-1";
    QTest::newRow("show/edit text") << "[Merge]\nShow/Edit ID Tag=one\n" << DefaultStates;
    QTest::newRow("keys in other section") << "[Other]\nTolerate Errors=0\nCreate CUE file=1\n"
                                           << DefaultStates;
}

void TestFMain::settingsRead()
{
    QFETCH(QString, ini);
    QFETCH(QString, states);
    UseSettings(ConfigHome(), ini);
    m_form = OpenWindow();
    QCOMPARE(States(), states);
}

void TestFMain::settingsRoundTrip()
{
    UseSettings(ConfigHome(), "[Other]\nName=kept value\n[Merge]\nTolerate Errors=0x10\n"
                              "Add First ID3v1 Tag=1\nShow/Edit ID Tag=-4\nUnknown Key=abc\n");
    m_form = OpenWindow();
    QVERIFY(m_form->close());

    TIniFile ini;
    QVERIFY(ini.Load(SettingsPath(ConfigHome()).toStdString()));
    const std::vector<std::tuple<const char*, const char*, const char*>> written{
        {"Merge", "Tolerate Errors", "1"},        {"Merge", "Add ID3v1 Tag", "0"},
        {"Merge", "Add ID3v2 Tag", "0"},          {"Merge", "Add First ID3v1 Tag", "1"},
        {"Merge", "Add First ID3v2 Tag", "0"},    {"Merge", "Always Sort List", "0"},
        {"Merge", "Show/Edit ID Tag", "-1"},      {"Merge", "Fix VBR Header", "1"},
        {"Merge", "Add Chapters", "1"},           {"Merge", "Natural Sort", "1"},
        {"CUE", "Create CUE file", "0"},          {"CUE", "Use Filename as Track Title", "1"},
        {"CUE", "Use ID3v1 as Track Title", "0"}, {"CUE", "Use ID3v2 as Track Title", "0"},
        {"Other", "Name", "kept value"},          {"Merge", "Unknown Key", "abc"}};
    for (const auto& [section, key, value] : written)
        QCOMPARE(QString::fromStdString(ini.ReadString(section, key, "<missing>")), QString(value));
    // The newer keys follow the older ones in their section.
    const QByteArray text = ReadFile(SettingsPath(ConfigHome()));
    QVERIFY(text.indexOf("Show/Edit ID Tag=") < text.indexOf("Add Chapters="));
    QVERIFY(text.indexOf("Add Chapters=") < text.indexOf("Natural Sort="));
    QVERIFY(text.indexOf("Natural Sort=") < text.indexOf("[CUE]"));

    // Changes made on the page come back at the next start.
    m_form = OpenWindow();
    Find<QCheckBox>("CBAddID3v2Tag")->click();
    Find<QCheckBox>("CBAddFirstID3v2Tag")->click();
    Find<QCheckBox>("CBAlwaysSortList")->click();
    Find<QCheckBox>("CBTolerateErrors")->click();
    Find<QCheckBox>("CBCreateCUEFile")->click();
    Find<QRadioButton>("RBCueID3v1Tags")->click();
    ShowSet(1);
    const QString changed = "TE:0 V1:0 F1:1d SL:1 V2:1 F2:1 CU:1 RF:0 R1:1 R2:0 SE:1";
    QCOMPARE(States(), changed);
    QVERIFY(m_form->close());
    m_form = OpenWindow();
    QCOMPARE(States(), changed);
}

void TestFMain::settingsWriteFailure()
{
    // A regular file where the configuration folder should be: the folder cannot be made.
    const QString blocker = Path("blocker");
    WriteTextFile(blocker, "not a folder");
    UseSettings(blocker);
    m_form = OpenWindow();
    TMessageBoxAnswerer answerer({QMessageBox::Ok});
    QVERIFY(m_form->close());
    // The message names the file and the reason.
    QCOMPARE(answerer.Texts(),
             QStringList{"Unable to write to " + blocker + "/varnholt/varnholt.ini: " +
                         QString::fromLocal8Bit(std::strerror(ENOTDIR))});
    QCOMPARE(answerer.Icons(), QList<QMessageBox::Icon>{QMessageBox::Critical});
    QVERIFY(!m_form->isVisible());
}

void TestFMain::settingsUnreadable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("writable"); // whether the file can be written at close
    QTest::newRow("folder") << "folder" << QString::fromLocal8Bit(std::strerror(EISDIR)) << false;
    // /proc/self/mem opens, but reading its first page fails with EIO.
    QTest::newRow("read error") << "read error" << QString::fromLocal8Bit(std::strerror(EIO))
                                << true;
    // Keys in front, then a hole to beyond 1 MiB: nothing of it is read, and the close writes
    // the settings in its place.
    QTest::newRow("larger than 1 MiB") << "large" << QString("larger than 1 MiB") << true;
}

void TestFMain::settingsUnreadable()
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
        QVERIFY(QFile::resize(ini, static_cast<qint64>(MaxIniFileBytes) + 1));
    } else {
        QVERIFY(QFile::link("/proc/self/mem", ini));
    }

    // Started with the defaults; one warning names the file and the reason.
    auto answerer = std::make_unique<TMessageBoxAnswerer>(QList{QMessageBox::Ok});
    m_form = OpenWindow();
    QTRY_COMPARE_WITH_TIMEOUT(answerer->Texts().size(), 1, WaitMs);
    QVERIFY2(answerer->Texts().first().contains(ini), qPrintable(answerer->Texts().first()));
    QVERIFY2(answerer->Texts().first().contains(reason), qPrintable(answerer->Texts().first()));
    QCOMPARE(answerer->Icons(), QList<QMessageBox::Icon>{QMessageBox::Warning});
    QCOMPARE(States(), DefaultStates);

    // Written at close as usual, or the write error.
    Find<QCheckBox>("CBAlwaysSortList")->click();
    answerer = std::make_unique<TMessageBoxAnswerer>(QList{QMessageBox::Ok});
    QVERIFY(m_form->close());
    if (writable) {
        QCOMPARE(answerer->Texts(), QStringList{});
        TIniFile file;
        QVERIFY(file.Load(ini.toStdString()));
        QCOMPARE(file.ReadString("Merge", "Always Sort List", ""), std::string("1"));
    } else {
        QCOMPARE(answerer->Texts(), QStringList{"Unable to write to " + ini + ": " + reason});
    }
}

void TestFMain::enablingRules()
{
    m_form = OpenWindow();
    auto* addV1 = Find<QCheckBox>("CBAddID3v1Tag");
    auto* firstV1 = Find<QCheckBox>("CBAddFirstID3v1Tag");
    addV1->click();
    QVERIFY(firstV1->isEnabled());
    firstV1->click();
    addV1->click();
    QVERIFY(!firstV1->isEnabled());
    QVERIFY(firstV1->isChecked()); // disabling keeps the state

    Find<QCheckBox>("CBAddID3v2Tag")->click();
    QVERIFY(Find<QCheckBox>("CBAddFirstID3v2Tag")->isEnabled());

    auto* cue = Find<QCheckBox>("CBCreateCUEFile");
    cue->click();
    QCOMPARE(States(), "TE:1 V1:0 F1:1d SL:0 V2:1 F2:0 CU:1 RF:1 R1:0 R2:0 SE:0");
    Find<QRadioButton>("RBCueID3v2Tags")->click();
    cue->click();
    QCOMPARE(States(), "TE:1 V1:0 F1:1d SL:0 V2:1 F2:0 CU:0 RF:0d R1:0d R2:1d SE:0");

    // "Always sort list" sorts nothing by itself.
    AddFile(Mp3("b.mp3"));
    AddFile(Mp3("a.mp3"));
    Find<QCheckBox>("CBAlwaysSortList")->click();
    QCOMPARE(Captions(), (QStringList{"b.mp3", "a.mp3"}));
}

void TestFMain::headerAndChapterOptions()
{
    // First start: both ticked; the chapters box waits for the ID3v2 tag's.
    m_form = OpenWindow();
    auto* fix = Find<QCheckBox>("CBFixVBRHeader");
    auto* chapters = Find<QCheckBox>("CBAddChapters");
    QVERIFY(fix->isChecked() && fix->isEnabled());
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
    QVERIFY(showEdit >= 0);
    QVERIFY(text.indexOf("Fix VBR Header=0") > showEdit);
    QVERIFY(text.indexOf("Add Chapters=0") > text.indexOf("Fix VBR Header=0"));
    QVERIFY(text.indexOf("[CUE]") > text.indexOf("Add Chapters=0"));

    m_form = OpenWindow();
    QVERIFY(!Find<QCheckBox>("CBFixVBRHeader")->isChecked());
    QVERIFY(!Find<QCheckBox>("CBAddChapters")->isChecked());
    QVERIFY(Find<QCheckBox>("CBAddChapters")->isEnabled());
    m_form.reset();
    UseSettings(ConfigHome(), "[Merge]\nFix VBR Header=yes\nAdd Chapters=0x0\n");
    m_form = OpenWindow();
    QVERIFY(Find<QCheckBox>("CBFixVBRHeader")->isChecked()); // no integer: the default
    QVERIFY(!Find<QCheckBox>("CBAddChapters")->isChecked());
}

void TestFMain::naturalSortOption_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("natural");
    QTest::newRow("default") << QString() << true;
    QTest::newRow("1") << "[Merge]\nNatural Sort=1\n" << true;
    QTest::newRow("0") << "[Merge]\nNatural Sort=0\n" << false;
    QTest::newRow("0x0") << "[Merge]\nNatural Sort=0x0\n" << false;
    QTest::newRow("no integer") << "[Merge]\nNatural Sort=off\n" << true;
}

void TestFMain::naturalSortOption()
{
    QFETCH(QString, ini);
    QFETCH(bool, natural);
    const QStringList byValue{"Track 1.mp3", "Track 9.mp3", "Track 10.mp3"};
    const QStringList byCharacter{"Track 1.mp3", "Track 10.mp3", "Track 9.mp3"};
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
    QCOMPARE(written.ReadString("Merge", "Natural Sort", "<missing>"),
             std::string(natural ? "0" : "1"));
    m_form = OpenWindow();
    QCOMPARE(Find<QCheckBox>("CBNaturalSort")->isChecked(), !natural);
}

void TestFMain::commandLine()
{
    const QStringList files{Mp3("c.mp3"), Path("missing.mp3"), Mp3("a.mp3"), Mp3("b.mp3")};
    m_form = OpenWindow(files);
    QCOMPARE(Captions(), (QStringList{"c.mp3", "a.mp3", "b.mp3"}));
    QCOMPARE(StatusText().left(8), QString("3 Files "));

    UseSettings(ConfigHome(), "[Merge]\nAlways Sort List=1\n");
    m_form = OpenWindow(files);
    QCOMPARE(Captions(), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
}

// The file list -------------------------------------------------------------------------------

void TestFMain::addFileRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("content"); // "mpeg", "text" or "none"
    QTest::addColumn<bool>("tolerate");
    QTest::addColumn<bool>("added");
    const auto row = [](const char* tag, const char* name, const char* content, bool tolerate,
                        bool added) {
        QTest::newRow(tag) << QString(name) << QString(content) << tolerate << added;
    };
    row("Track.Mp2", "Track.Mp2", "mpeg", true, true);
    row("SONG.MP3", "SONG.MP3", "mpeg", false, true);
    row("track.wav", "track.wav", "mpeg", true, false);
    row("track.mp3.bak", "track.mp3.bak", "mpeg", true, false);
    row("no extension", "track", "mpeg", true, false);
    row("missing", "missing.mp3", "none", true, false);
    row("text tolerated", "text.mp3", "text", true, true);
    row("text refused", "text.mp3", "text", false, false);
    // A FIFO is never opened (a reader would wait for a writer forever): unreadable.
    row("fifo tolerated", "fifo.mp3", "fifo", true, true);
    row("fifo refused", "fifo.mp3", "fifo", false, false);
}

void TestFMain::addFileRules()
{
    QFETCH(QString, name);
    QFETCH(QString, content);
    QFETCH(bool, tolerate);
    QFETCH(bool, added);
    if (content == "mpeg")
        WriteMpegFile(Path(name), Mp3Frame(), 40);
    else if (content == "text")
        WriteTextFile(Path(name), QByteArray("just some text, no audio\n").repeated(50));
    else if (content == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(Path(name)).constData(), 0600), 0);
    m_form = OpenWindow();
    if (!tolerate)
        Find<QCheckBox>("CBTolerateErrors")->click();
    AddFile(Path(name));
    QCOMPARE(m_form->FileList().rowCount(), added ? 1 : 0);
    if (!added) {
        QCOMPARE(StatusText(), QString("0 Files / 0:00:00 / 0 KB"));
        QCOMPARE(Find<QLineEdit>("Edit1")->text(), QString("output.mp3"));
        return;
    }
    const TFileInfo& info = m_form->FileList().Info(0);
    QCOMPARE(QString::fromStdString(info.FileName), Path(name));
    if (content == "text" || content == "fifo") {
        QVERIFY(!info.Valid);
        QCOMPARE(info.ChannelMode, std::string("Unknown"));
        QCOMPARE(m_form->FileList().data(m_form->FileList().index(0, 6)).toString(),
                 QString("0:00:00"));
    } else {
        QVERIFY(info.Valid);
        QCOMPARE(m_form->FileList().data(m_form->FileList().index(0, 1)).toString(),
                 QString("128 kbps"));
    }
}

void TestFMain::addSameFileTwice()
{
    m_form = OpenWindow();
    const QString file = Mp3("same.mp3");
    AddFile(file);
    AddFile(file);
    QCOMPARE(Captions(), (QStringList{"same.mp3", "same.mp3"}));
}

void TestFMain::addKeepsTypedValues()
{
    QDir().mkpath(Path("sub"));
    const QString first = Mp3("first.mp3", {}, ID3v1Tag("First title", "Someone", 1, 17));
    const QString second = Mp3("sub/second.mp3", {}, ID3v1Tag("Second title", "Other", 2, 3));
    WriteTextFile(Path("sub/refused.wav"), "RIFF");
    m_form = OpenWindow();
    AddFile(first);
    auto* title = Find<QLineEdit>("edTitle");
    auto* output = Find<QLineEdit>("Edit1");
    QCOMPARE(title->text(), QString("First title"));
    QCOMPARE(output->text(), Path("output.mp3"));

    // The first row stays the shown file: later adds, taken or refused, leave the typed title
    // alone (its file is not analysed again). The output name follows the first row.
    title->clear();
    QTest::keyClicks(title, "typed");
    for (const QString& file : {second, Path("sub/refused.wav"), Path("sub/none.mp3")}) {
        output->setText("/elsewhere/set-by-program.mp3");
        AddFile(file);
        QCOMPARE(title->text(), QString("typed"));
        QCOMPARE(QString::fromStdString(Panel()->ID3v1Set().Title), QString("typed"));
        QCOMPARE(output->text(), Path("output.mp3"));
    }
    QCOMPARE(m_form->FileList().rowCount(), 2);
    QVERIFY(StatusText().startsWith("2 Files / "));
}

void TestFMain::outputNameKept()
{
    QDir().mkpath(Path("one"));
    QDir().mkpath(Path("two"));
    m_form = OpenWindow();
    auto* output = Find<QLineEdit>("Edit1");
    AddFile(Mp3("one/b.mp3"));
    QCOMPARE(output->text(), Path("one/output.mp3"));
    // Until the user names it, the output follows the first row, also when that row changes.
    AddFile(Mp3("two/a.mp3"));
    Find<QPushButton>("BtnSortList")->click();
    QCOMPARE(output->text(), Path("two/output.mp3"));

    // A typed name is kept through adds, sorts and removes.
    output->clear();
    QTest::keyClicks(output, "/music/mine.mp3");
    AddFile(Mp3("one/0.mp3"));
    Find<QPushButton>("BtnSortList")->click();
    Find<QPushButton>("BtnRemoveAll")->click();
    AddFile(Mp3("two/c.mp3"));
    QCOMPARE(output->text(), QString("/music/mine.mp3"));

    // So is one picked with "...".
    m_form = OpenWindow();
    output = Find<QLineEdit>("Edit1");
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr)
            return false;
        ChooseInDialog(dialog, Path("picked.mp3"));
        return !dialog->isVisible();
    });
    Find<QPushButton>("Button1", Find<QWidget>("TabSheet1"))->click();
    AddFile(Mp3("one/d.mp3"));
    QCOMPARE(output->text(), Path("picked.mp3"));
}

void TestFMain::detailsFollowSelection()
{
    // c, b, a in that order, each with its own ID3v1 title.
    const QStringList files{Mp3("c.mp3", {}, ID3v1Tag("C", "", 1, 1)),
                            Mp3("b.mp3", {}, ID3v1Tag("B", "", 1, 1)),
                            Mp3("a.mp3", {}, ID3v1Tag("A", "", 1, 1))};
    m_form = OpenWindow(files);
    auto* view = Find<TFileListView>("ListView1");
    auto* title = Find<QLineEdit>("edTitle");
    auto* duration = Find<QLabel>("lblDuration");
    auto select = [&](int row) {
        view->selectionModel()->select(m_form->FileList().index(row, 0),
                                       QItemSelectionModel::ClearAndSelect |
                                           QItemSelectionModel::Rows);
    };
    QCOMPARE(title->text(), QString("C")); // no selection: the first row
    select(1);
    QCOMPARE(title->text(), QString("B"));
    QTest::keyRelease(view, Qt::Key_Delete);
    QCOMPARE(Captions(), (QStringList{"c.mp3", "a.mp3"}));
    QCOMPARE(title->text(), QString("C")); // the selected row is gone: the first row

    select(1);
    QCOMPARE(title->text(), QString("A"));
    view->selectionModel()->clearSelection();
    QCOMPARE(title->text(), QString("C"));
    Find<QPushButton>("BtnSortList")->click();
    QCOMPARE(title->text(), QString("A")); // sorted: a new first row

    select(0);
    Find<QPushButton>("BtnRemoveFiles")->click();
    QCOMPARE(title->text(), QString("C"));
    QVERIFY(!duration->text().isEmpty());

    // A row dragged onto another: nothing selected afterwards, so the first row.
    AddFile(Mp3("d.mp3", {}, ID3v1Tag("D", "", 1, 1)));
    select(1);
    QMimeData mime;
    mime.setData(TFileListView::RowMimeType, QByteArray::number(1));
    const QPoint point = view->visualRect(m_form->FileList().index(0, 0)).center();
    QDragEnterEvent enter(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(QPointF(point), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    QCOMPARE(Captions(), (QStringList{"d.mp3", "c.mp3"}));
    QCOMPARE(title->text(), QString("D"));

    Find<QPushButton>("BtnRemoveAll")->click();
    QVERIFY(title->text().isEmpty());
    QVERIFY(duration->text().isEmpty());
    QCOMPARE(Panel()->ID3v1Set().Title, std::string());
}

void TestFMain::outputNameOfBareName()
{
    // A bare name keeps the output in the current folder, beside the input.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    Mp3("bare.mp3");
    m_form = OpenWindow();
    AddFile("bare.mp3");
    QDir::setCurrent(previous);
    QCOMPARE(m_form->FileList().rowCount(), 1);
    QCOMPARE(Find<QLineEdit>("Edit1")->text(), QString("output.mp3"));
}

void TestFMain::statusLine()
{
    m_form = OpenWindow();
    QVERIFY(StatusText().isEmpty());
    // 3,445,313 frames of 1152 samples at 44100 Hz: a little over 25 hours.
    const QString longFile = Path("long.mp3");
    WriteXingFile(longFile, 3'445'313);
    AddFile(longFile);
    QCOMPARE(m_form->FileList().data(m_form->FileList().index(0, 1)).toString(), QString("VBR"));
    QCOMPARE(m_form->FileList().data(m_form->FileList().index(0, 6)).toString(),
             QString("25:00:00"));
    const qint64 size = QFileInfo(longFile).size();
    QCOMPARE(StatusText(), QString("1 Files / 25:00:00 / %1 KB").arg(size / 1024));

    const QString other = Mp3("other.mp3"); // 40 frames of 417 bytes: 1.04 s
    AddFile(other);
    QCOMPARE(StatusText(),
             QString("2 Files / 25:00:01 / %1 KB").arg((size + QFileInfo(other).size()) / 1024));
    Find<QPushButton>("BtnRemoveFiles")->click(); // no selection: nothing
    QCOMPARE(m_form->FileList().rowCount(), 2);
    Find<QPushButton>("BtnRemoveAll")->click();
    QCOMPARE(m_form->FileList().rowCount(), 0);
    QCOMPARE(StatusText(), QString("0 Files / 0:00:00 / 0 KB"));
    QCOMPARE(Find<QLineEdit>("Edit1")->text(), Path("output.mp3"));
}

void TestFMain::fileDialogs()
{
    m_form = OpenWindow();
    const QString first = Mp3("first.mp3");
    QString title;
    QStringList filters;
    // Notes the next file dialog's caption and filters and chooses `file` in it; with
    // `untilClosed`, tries again while the dialog still stands (it may still read the folder).
    const auto chooseNext = [&](const QString& file, bool untilClosed) {
        OnNextModal([&, file, untilClosed](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog == nullptr)
                return false;
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            ChooseInDialog(dialog, file);
            return !untilClosed || !dialog->isVisible();
        });
    };
    chooseNext(first, false);
    Find<QPushButton>("BtnAddFiles")->click();
    QVERIFY(WaitForAdd(*m_form));
    QCOMPARE(title, QString("Select files to merge"));
    QCOMPARE(filters, (QStringList{"MPEG audio (*.mp3 *.mp2)", "mp3 (*.mp3)", "mp2 (*.mp2)"}));
    QCOMPARE(Captions(), QStringList{"first.mp3"});

    const QString chosen = Path("chosen.mp3");
    chooseNext(chosen, true);
    Find<QPushButton>("Button1", Find<QWidget>("TabSheet1"))->click();
    QCOMPARE(title, QString("Select output file..."));
    QCOMPARE(filters, (QStringList{"MPEG audio (*.mp3 *.mp2)", "mp3 (*.mp3)", "mp2 (*.mp2)"}));
    QCOMPARE(Find<QLineEdit>("Edit1")->text(), chosen);

    OnNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog != nullptr)
            dialog->reject();
        return dialog != nullptr;
    });
    Find<QPushButton>("Button1", Find<QWidget>("TabSheet1"))->click();
    QCOMPARE(Find<QLineEdit>("Edit1")->text(), chosen);
}

void TestFMain::dropFiles()
{
    UseSettings(ConfigHome(), "[Merge]\nAlways Sort List=1\n");
    m_form = OpenWindow();
    const QList<QUrl> urls{QUrl::fromLocalFile(Mp3("b.mp3")), QUrl::fromLocalFile(Path("x.wav")),
                           QUrl::fromLocalFile(Mp3("a.mp3"))};
    // Onto the window and onto the list: both add the files, then sort.
    for (QWidget* target :
         {static_cast<QWidget*>(m_form.get()), Find<TFileListView>("ListView1")->viewport()}) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint point(10, 10);
        QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
    }
    QVERIFY(WaitForAdd(*m_form));
    QCOMPARE(Captions(), (QStringList{"a.mp3", "a.mp3", "b.mp3", "b.mp3"}));
}

void TestFMain::addFolders()
{
    // A folder with files of several kinds, a hidden file and two subfolders whose names hold
    // numbers; an empty folder; plain files before and after.
    QDir().mkpath(Path("album/CD 10"));
    QDir().mkpath(Path("album/CD 2"));
    QDir().mkpath(Path("empty"));
    const QStringList inside{Mp3("album/Track 10.mp3"), Mp3("album/CD 2/b.mp3"),
                             Mp3("album/Track 2.mp3"),  Mp3("album/CD 10/a.mp3"),
                             Mp3("album/Track 1.MP2"),  Mp3("album/.hidden.mp3")};
    WriteTextFile(Path("album/cover.jpg"), "not audio");
    WriteTextFile(Path("album/notes.txt"), "not audio");
    const QString before = Mp3("before.mp3");
    const QString after = Mp3("after.mp3");
    const QStringList expected{before,
                               Path("album/CD 2/b.mp3"),
                               Path("album/CD 10/a.mp3"),
                               Path("album/Track 1.MP2"),
                               Path("album/Track 2.mp3"),
                               Path("album/Track 10.mp3"),
                               after};
    auto fileNames = [this] {
        QStringList names;
        for (int row = 0; row < m_form->FileList().rowCount(); ++row)
            names << QString::fromStdString(m_form->FileList().Info(row).FileName);
        return names;
    };

    // Dropped on the window: a folder's url may end with a separator.
    m_form = OpenWindow();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(before), QUrl::fromLocalFile(Path("album")),
                  QUrl::fromLocalFile(Path("empty") + "/"), QUrl::fromLocalFile(after)});
    const QPoint point(10, 10);
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form.get(), &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(WaitForAdd(*m_form));
    QCOMPARE(fileNames(), expected);
    QCOMPARE(StatusText().left(8), QString("7 Files "));

    // An empty folder alone adds nothing, and the add ends.
    m_form->AddFiles({Path("empty")});
    QVERIFY(WaitForAdd(*m_form));
    QCOMPARE(m_form->FileList().rowCount(), 7);

    // Named on the command line: the same rows.
    m_form = OpenWindow({before, Path("album"), Path("empty"), after});
    QCOMPARE(fileNames(), expected);
}

void TestFMain::dragMoveRow_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target"); // 4: below the last row
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("movedTo"); // the dragged row's place afterwards, still selected
    QTest::newRow("B onto D") << 1 << 3 << QStringList{"A.mp3", "C.mp3", "B.mp3", "D.mp3"} << 2;
    QTest::newRow("D onto B") << 3 << 1 << QStringList{"A.mp3", "D.mp3", "B.mp3", "C.mp3"} << 1;
    QTest::newRow("B below D") << 1 << 4 << QStringList{"A.mp3", "C.mp3", "D.mp3", "B.mp3"} << 3;
}

void TestFMain::dragMoveRow()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(QStringList, expected);
    QFETCH(int, movedTo);
    UseSettings(ConfigHome(), "[Merge]\nAlways Sort List=1\n");
    m_form = OpenWindow({Mp3("A.mp3"), Mp3("B.mp3"), Mp3("C.mp3"), Mp3("D.mp3")});
    auto* view = Find<TFileListView>("ListView1");
    view->selectionModel()->select(m_form->FileList().index(source, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QRect rect = view->visualRect(m_form->FileList().index(std::min(target, 3), 0));
    const QPoint point = target < 4 ? rect.center() : rect.center() + QPoint(0, rect.height() * 3);
    QMimeData mime;
    mime.setData(TFileListView::RowMimeType, QByteArray::number(source));
    QDragEnterEvent enter(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(point), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    QCOMPARE(Captions(), expected);
    QCOMPARE(view->SelectedRows(), std::vector<int>{movedTo});
    QVERIFY(StatusText().startsWith("4 Files / "));
}

void TestFMain::removeAndPlay()
{
    m_form = OpenWindow({Mp3("A.mp3"), Mp3("B.mp3"), Mp3("C.mp3")});
    auto* view = Find<TFileListView>("ListView1");
    Find<QPushButton>("BtnPlay")->click();
    QVERIFY(m_opened.isEmpty()); // nothing selected

    view->selectionModel()->select(m_form->FileList().index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Find<QPushButton>("BtnPlay")->click();
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(Path("B.mp3"))});

    QTest::keyRelease(view, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(Captions(), (QStringList{"A.mp3", "C.mp3"}));
    QCOMPARE(view->SelectedRow(), -1);
    QTest::keyRelease(view, Qt::Key_Delete);
    QCOMPARE(Captions(), (QStringList{"A.mp3", "C.mp3"}));

    view->selectionModel()->select(m_form->FileList().index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Find<QPushButton>("BtnRemoveFiles")->click();
    QCOMPARE(Captions(), QStringList{"A.mp3"});
    QVERIFY(StatusText().startsWith("1 Files / "));
}

// The tag editor ------------------------------------------------------------------------------

void TestFMain::tagSetSwitching()
{
    const QString file = Mp3("tagged.mp3", ID3v2Tag("V2 title", "V2 artist", "300", "Synthwave"),
                             ID3v1Tag("V1 title", "V1 artist", 7, 17));
    const QString plain = Mp3("plain.mp3");
    m_form = OpenWindow();
    AddFile(file);
    auto* title = Find<QLineEdit>("edTitle");
    auto* artist = Find<QLineEdit>("edArtist");
    auto* track = Find<QSpinBox>("edTrack");
    auto* genre = Find<QComboBox>("edGenre");
    auto* comment = Find<QPlainTextEdit>("edComment");

    QCOMPARE(title->text(), QString("V1 title"));
    QCOMPARE(artist->text(), QString("V1 artist"));
    QCOMPARE(Find<QLineEdit>("edAlbum")->text(), QString("V1 Album"));
    QCOMPARE(Find<QLineEdit>("edYear")->text(), QString("1999"));
    QCOMPARE(comment->toPlainText(), QString("v1 comment"));
    QCOMPARE(track->value(), 7);
    QCOMPARE(genre->currentIndex(), 17);
    QCOMPARE(genre->currentText(), QString("Rock"));
    QVERIFY(!genre->isEditable());

    ShowSet(1);
    QCOMPARE(title->text(), QString("V2 title"));
    QCOMPARE(artist->text(), QString("V2 artist"));
    QCOMPARE(comment->toPlainText(), QString("v2 comment"));
    QVERIFY(genre->isEditable());
    QCOMPARE(genre->count(), 149);
    QCOMPARE(genre->currentIndex(), 148);
    QCOMPARE(genre->currentText(), QString("Synthwave"));
    // Track 300 cannot be shown: it is stored as shown.
    QCOMPARE(track->value(), 255);
    QCOMPARE(Panel()->ID3v2Set().Track, 255);

    title->clear();
    QTest::keyClicks(title, "Edited");
    ShowSet(0);
    QCOMPARE(title->text(), QString("V1 title"));
    QCOMPARE(track->value(), 7);
    QCOMPARE(genre->currentIndex(), 17);
    QVERIFY(!genre->isEditable());
    QCOMPARE(genre->count(), 148);
    ShowSet(1);
    QCOMPARE(title->text(), QString("Edited"));
    QCOMPARE(QString::fromStdString(Panel()->ID3v1Set().Title), QString("V1 title"));

    // A typed genre is the ID3v2 genre.
    genre->lineEdit()->clear();
    QTest::keyClicks(genre->lineEdit(), "Chiptune");
    QCOMPARE(QString::fromStdString(Panel()->ID3v2Set().Genre), QString("Chiptune"));
    ShowSet(0);
    ShowSet(1);
    QCOMPARE(genre->currentText(), QString("Chiptune"));

    // Selecting a row shows that file; once its tags are taken, its missing tags clear both
    // sets.
    AddFile(plain);
    auto* view = Find<TFileListView>("ListView1");
    view->selectionModel()->select(m_form->FileList().index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(title->text(), QString("Edited")); // typed: kept
    Find<QPushButton>("BtnTakeTags")->click();
    QCOMPARE(title->text(), QString());
    QCOMPARE(track->value(), 0);
    QCOMPARE(Panel()->ID3v1Set().GenreIndex, -1);
    QCOMPARE(Panel()->ID3v2Set().Genre, std::string());
    QCOMPARE(Find<QLabel>("lblMpegFlags")->text(),
             QString("(ID3v.no  / no , No CRC, No Copyright, Original)"));
}

void TestFMain::genreCases_data()
{
    QTest::addColumn<bool>("hasID3v1");
    QTest::addColumn<int>("genreByte");
    QTest::addColumn<int>("storedIndex");
    QTest::addColumn<int>("shownIndex");
    QTest::newRow("genre 255") << true << 255 << 255 << -1;
    QTest::newRow("genre 147") << true << 147 << 147 << 147;
    QTest::newRow("genre 148") << true << 148 << 148 << -1;
    QTest::newRow("no ID3v1 tag") << false << 0 << -1 << -1;
}

void TestFMain::genreCases()
{
    QFETCH(bool, hasID3v1);
    QFETCH(int, genreByte);
    QFETCH(int, storedIndex);
    QFETCH(int, shownIndex);
    const test::ByteVector tag =
        hasID3v1 ? ID3v1Tag("T", "A", 1, static_cast<std::uint8_t>(genreByte)) : test::ByteVector{};
    m_form = OpenWindow({Mp3("genre.mp3", {}, tag)});
    auto* genre = Find<QComboBox>("edGenre");
    QCOMPARE(genre->currentIndex(), shownIndex);
    QCOMPARE(Panel()->ID3v1Set().GenreIndex, storedIndex);
    // Switching back and forth stores nothing for a genre the box cannot show.
    ShowSet(1);
    ShowSet(0);
    QCOMPARE(Panel()->ID3v1Set().GenreIndex, storedIndex);
    if (!hasID3v1) {
        QCOMPARE(Find<QLineEdit>("edTitle")->text(), QString());
        QCOMPARE(Find<QSpinBox>("edTrack")->value(), 0);
    }
    // A genre the user picks is stored.
    genre->setCurrentIndex(3);
    QCOMPARE(Panel()->ID3v1Set().GenreIndex, 3);
}

void TestFMain::trackAndComment()
{
    m_form = OpenWindow();
    auto* track = Find<QSpinBox>("edTrack");
    QCOMPARE(track->minimum(), 0);
    QCOMPARE(track->maximum(), 255);
    track->setFocus();
    QTest::keyClicks(track, "42");
    QCOMPARE(track->value(), 0); // not typed
    QTest::keyClick(track, Qt::Key_Up);
    QTest::keyClick(track, Qt::Key_Up);
    QCOMPARE(track->value(), 2);
    QCOMPARE(Panel()->ID3v1Set().Track, 2);

    auto* comment = Find<QPlainTextEdit>("edComment");
    comment->setFocus();
    QTest::keyClicks(comment, "one");
    QTest::keyClick(comment, Qt::Key_Return);
    QTest::keyClick(comment, Qt::Key_Enter);
    QTest::keyClicks(comment, "two");
    QCOMPARE(comment->toPlainText(), QString("onetwo"));
    QCOMPARE(QString::fromStdString(Panel()->ID3v1Set().Comment), QString("onetwo"));
}

void TestFMain::detailsLabels_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("labels");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // 19 frames of 417 bytes at 128 kbit/s: 0.495 s.
    QTest::newRow("half a second")
        << "short" << english
        << QStringList{"Duration 0:00:00 / .50 seconds",
                       "MPEG MPEG 1 layer Layer III",
                       "(ID3v.1.1  / 2.3 , No CRC, No Copyright, Original)",
                       "128 kbps, 44100 Hz, Joint Stereo ",
                       "MPEG data = %1 --> %2",
                       "Frame len = 417, 19 frames"};
    QTest::newRow("decimal comma") << "short" << QLocale(QLocale::German, QLocale::Germany)
                                   << QStringList{"Duration 0:00:00 / ,50 seconds"};
    QTest::newRow("VBR") << "vbr" << english
                         << QStringList{"Duration 0:00:05 / 5.22 seconds",
                                        "MPEG MPEG 1 layer Layer III",
                                        "(ID3v.no  / no , No CRC, No Copyright, Original)",
                                        "VBR, 44100 Hz, Joint Stereo "};
    // Two frames: 0.05 s, too short to be valid; the tags are still read.
    QTest::newRow("invalid") << "invalid" << english
                             << QStringList{"???", "???", "???", "???", "???", "???"};
    // No frame at all: the analysis keeps no tags either.
    QTest::newRow("no audio") << "text" << english
                              << QStringList{"???", "???", "???", "???", "???", "???"};
}

void TestFMain::detailsLabels()
{
    QFETCH(QString, kind);
    QFETCH(QLocale, locale);
    QFETCH(QStringList, labels);
    QLocale::setDefault(locale);
    const QString file = Path("details.mp3");
    const test::ByteVector v1 = ID3v1Tag("Invalid but tagged", "A", 1, 2);
    const test::ByteVector v2 = ID3v2Tag("T", "A", "1", "G");
    if (kind == "short")
        WriteMpegFile(file, Mp3Frame(), 19, v2, v1);
    else if (kind == "vbr")
        WriteXingFile(file, 200);
    else if (kind == "invalid")
        WriteMpegFile(file, Mp3Frame(), 2, v2, v1);
    else
        test::WriteFileBytes(file.toStdString(),
                             test::Concat({test::BytesOf("no audio at all"), v1}));
    m_form = OpenWindow({file});
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList names{"lblDuration",  "lblMpegVersion",  "lblMpegFlags",
                            "lblMPegParam", "lblMpegStartEnd", "lblMpegInternal"};
    const qint64 start = static_cast<qint64>(v2.size());
    for (int i = 0; i < labels.size(); ++i)
        QCOMPARE(Find<QLabel>(names[i].toLatin1().constData())->text(),
                 labels[i].contains("%1") ? labels[i].arg(start).arg(start + 19 * 417) : labels[i]);
    if (kind == "invalid") // the fields still show the tags
        QCOMPARE(Find<QLineEdit>("edTitle")->text(), QString("Invalid but tagged"));
    if (kind == "text")
        QCOMPARE(Find<QLineEdit>("edTitle")->text(), QString());
}

void TestFMain::coverLine_data()
{
    QTest::addColumn<QByteArray>("pictureFrame"); // empty: a tag without a picture
    QTest::addColumn<QString>("line");            // empty: no cover line
    auto apic = [](std::string_view mime, std::uint8_t type, const test::ByteVector& image) {
        const test::ByteVector content = test::ApicContent(0, mime, type, u"", image);
        return QByteArray(reinterpret_cast<const char*>(content.data()),
                          static_cast<qsizetype>(content.size()));
    };
    QTest::newRow("front cover JPEG")
        << apic("image/jpeg", 3, test::JpegImage(600, 400)) << "Cover: 600\u00d7400";
    QTest::newRow("picture of type Other, PNG")
        << apic("image/png", 0, test::PngImage(1200, 1200)) << "Cover: 1200\u00d71200";
    QTest::newRow("back cover only") << apic("image/jpeg", 4, test::JpegImage(10, 10)) << QString();
    QTest::newRow("damaged image")
        << apic("image/jpeg", 3, test::FirstBytes(test::JpegImage(10, 10), 30))
        << "Cover: size unknown";
    QTest::newRow("no picture") << QByteArray() << QString();
}

void TestFMain::coverLine()
{
    QFETCH(QByteArray, pictureFrame);
    QFETCH(QString, line);
    test::TID3v2Builder tag(3);
    tag.Text("TIT2", "With picture");
    if (!pictureFrame.isEmpty())
        tag.Frame("APIC", test::ByteVector(pictureFrame.begin(), pictureFrame.end()));
    const QString tagged = Mp3("tagged.mp3", tag.Build());
    const QString plain = Mp3("plain.mp3");
    m_form = OpenWindow({tagged, plain});
    auto* cover = Find<QLabel>("lblCover");
    QCOMPARE(Panel()->ID3v2Set().Title, std::string("With picture")); // the tag was read
    QCOMPARE(cover->text(), line);
    QCOMPARE(cover->isHidden(), line.isEmpty());

    // A file without a tag: no line; back to the first file: its line again.
    auto* view = Find<TFileListView>("ListView1");
    view->selectionModel()->select(m_form->FileList().index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(cover->text(), QString());
    QVERIFY(cover->isHidden());
    view->selectionModel()->select(m_form->FileList().index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(cover->text(), line);
    Find<QPushButton>("BtnRemoveAll")->click();
    QCOMPARE(cover->text(), QString());
    QVERIFY(cover->isHidden());
}

// The merge command -----------------------------------------------------------------------------

void TestFMain::mergeNothing_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("one row") << 1 << "out.mp3" << QStringList{};
    QTest::newRow("no rows") << 0 << "out.mp3" << QStringList{};
    QTest::newRow("no output name")
        << 2 << "" << QStringList{"Enter the name of the output file under \"Output filename\"."};
}

void TestFMain::mergeNothing()
{
    QFETCH(int, rows);
    QFETCH(QString, output);
    QFETCH(QStringList, messages);
    m_form = OpenWindow();
    for (int row = 0; row < rows; ++row)
        AddFile(Mp3(QString("in%1.mp3").arg(row)));
    Find<QLineEdit>("Edit1")->setText(output.isEmpty() ? output : Path(output));
    QCOMPARE(Merge(), messages);
    QVERIFY(m_form->isVisible());
    QVERIFY(!Find<TFMPEGmerge>("FMPEGmerge")->isVisible());
    QVERIFY(!QFileInfo::exists(Path("out.mp3")));
}

void TestFMain::mergeNoOnOverwrite()
{
    m_form = OpenWindow({Mp3("a.mp3"), Mp3("b.mp3", {}, {}, 11)});
    Find<QCheckBox>("CBCreateCUEFile")->click();
    const QString output = Path("out.mp3");
    WriteTextFile(output, "old content");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge({QMessageBox::No}), QStringList{"Overwrite " + output + "?"});
    QCOMPARE(ReadFile(output), QByteArray("old content"));
    QVERIFY(!QFileInfo::exists(Path("out.cue")));

    // Yes goes on to the format warning, then merges.
    QCOMPARE(Merge({QMessageBox::Yes, QMessageBox::Yes}).size(), 2);
    QVERIFY(ReadFile(output) != QByteArray("old content"));
    QVERIFY(QFileInfo::exists(Path("out.cue")));
}

void TestFMain::mergeWarning_data()
{
    QTest::addColumn<QList<int>>("bitRates"); // bit rate indexes, one per row
    QTest::addColumn<QList<bool>>("mono");
    QTest::addColumn<QString>("lines");
    QTest::newRow("128 192 160") << QList<int>{9, 11, 10} << QList<bool>{false, false, false}
                                 << "MP3s have different Bitrates.\r\n";
    QTest::newRow("third row mono") << QList<int>{9, 9, 9} << QList<bool>{false, false, true}
                                    << "MP3s have different Channelmodes.\r\n";
    QTest::newRow("bit rate and mode")
        << QList<int>{9, 10, 9} << QList<bool>{false, true, false}
        << "MP3s have different Bitrates.\r\nMP3s have different Channelmodes.\r\n";
    QTest::newRow("all alike") << QList<int>{9, 9} << QList<bool>{false, false} << "";
}

void TestFMain::mergeWarning()
{
    QFETCH(QList<int>, bitRates);
    QFETCH(QList<bool>, mono);
    QFETCH(QString, lines);
    m_form = OpenWindow();
    for (int row = 0; row < bitRates.size(); ++row)
        AddFile(Mp3(QString("in%1.mp3").arg(row), {}, {}, static_cast<std::uint8_t>(bitRates[row]),
                    mono[row]));
    Find<QCheckBox>("CBCreateCUEFile")->click();
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    const QStringList expected =
        lines.isEmpty() ? QStringList{} : QStringList{"Warning!\r\n" + lines + "Continue ?"};

    if (!lines.isEmpty()) {
        // No: nothing starts, no CUE sheet.
        QCOMPARE(Merge({QMessageBox::No}), expected);
        QVERIFY(m_form->isVisible());
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(!QFileInfo::exists(Path("out.cue")));
    }
    // Yes: one warning only, whatever the later rows hold, and the merge runs.
    QCOMPARE(Merge({QMessageBox::Yes}), expected);
    QVERIFY(m_form->isVisible());
    QVERIFY(QFileInfo::exists(output));
    // Inputs of more than one bit rate get a Xing frame in front (48 kbit/s: 156 bytes).
    const bool mixed =
        std::count(bitRates.begin(), bitRates.end(), bitRates.front()) != bitRates.size();
    QCOMPARE(
        QFileInfo(output).size(), qint64(mixed ? 156 : 0) + [&] {
            qint64 total = 0;
            for (int row = 0; row < bitRates.size(); ++row)
                total += QFileInfo(Path(QString("in%1.mp3").arg(row))).size();
            return total;
        }());
}

void TestFMain::mergeTagsFromFields()
{
    const QString first = Mp3("a.mp3", ID3v2Tag("V2 title", "V2 artist", "4", "Synthwave"),
                              ID3v1Tag("V1 title", "V1 artist", 7, 17));
    m_form = OpenWindow({first, Mp3("b.mp3")});
    Find<QCheckBox>("CBAddID3v1Tag")->click();
    Find<QCheckBox>("CBAddID3v2Tag")->click();
    auto* title = Find<QLineEdit>("edTitle");
    title->clear();
    QTest::keyClicks(title, "Joined title that is longer than thirty characters");
    QTest::keyClick(Find<QSpinBox>("edTrack"), Qt::Key_Up);
    Find<QComboBox>("edGenre")->setCurrentIndex(20);
    ShowSet(1);
    title->clear();
    QTest::keyClicks(title, "  Joined v2 title ");
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge(), QStringList{});

    TID3v1 v1;
    QVERIFY(v1.LoadFromFile(output.toStdString()));
    QVERIFY(v1.Exists());
    QCOMPARE(v1.Title(), std::string("Joined title that is longer th"));
    QCOMPARE(v1.Artist(), std::string("V1 artist"));
    QCOMPARE(int(v1.Track()), 8);
    QCOMPARE(int(v1.GenreID()), 20);
    TID3v2 v2;
    QVERIFY(v2.LoadFromFile(output.toStdString()));
    QVERIFY(v2.Exists());
    QCOMPARE(v2.Title(), std::string("Joined v2 title"));
    QCOMPARE(v2.Artist(), std::string("V2 artist"));
    QCOMPARE(v2.Genre(), std::string("Synthwave"));
    QCOMPARE(int(v2.Track()), 4);
}

void TestFMain::mergeTagsFromFirstFile()
{
    const QString first = Mp3("a.mp3", ID3v2Tag("V2 title", "V2 artist", "4", "Synthwave"),
                              ID3v1Tag("V1 title", "V1 artist", 7, 17));
    const QString untagged = Mp3("u.mp3");
    UseSettings(ConfigHome(), "[Merge]\nAdd ID3v1 Tag=1\nAdd ID3v2 Tag=1\n"
                              "Add First ID3v1 Tag=1\nAdd First ID3v2 Tag=1\n");
    m_form = OpenWindow({first, untagged});
    auto* title = Find<QLineEdit>("edTitle");
    title->clear();
    QTest::keyClicks(title, "ignored");
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge(), QStringList{});
    TID3v1 v1;
    v1.LoadFromFile(output.toStdString());
    QCOMPARE(v1.Title(), std::string("V1 title"));
    QCOMPARE(int(v1.Track()), 7);
    QCOMPARE(int(v1.GenreID()), 17);
    TID3v2 v2;
    v2.LoadFromFile(output.toStdString());
    QCOMPARE(v2.Title(), std::string("V2 title"));
    QCOMPARE(v2.Genre(), std::string("Synthwave"));

    // A first file without tags gives empty tags, genre 0.
    Find<QPushButton>("BtnRemoveAll")->click();
    AddFile(untagged);
    AddFile(first);
    const QString second = Path("second.mp3");
    Find<QLineEdit>("Edit1")->setText(second);
    QCOMPARE(Merge(), QStringList{});
    v1.LoadFromFile(second.toStdString());
    QVERIFY(v1.Exists());
    QCOMPARE(v1.Title(), std::string());
    QCOMPARE(int(v1.Track()), 0);
    QCOMPARE(int(v1.GenreID()), 0);
    v2.LoadFromFile(second.toStdString());
    QCOMPARE(v2.Title(), std::string());
}

void TestFMain::mergeOutputGenre_data()
{
    QTest::addColumn<bool>("hasID3v1");
    QTest::addColumn<int>("genreByte");
    QTest::addColumn<int>("outputGenre");
    QTest::addColumn<QString>("outputV2Genre"); // the genre box's entry while ID3v1 is shown
    QTest::newRow("stored 255 stays") << true << 255 << 255 << "";
    // No genre chosen: the tag says "no genre", as the command line writes it.
    QTest::newRow("none chosen gives no genre") << false << 0 << 255 << "";
    QTest::newRow("rock") << true << 17 << 17 << "Rock";
}

void TestFMain::mergeOutputGenre()
{
    QFETCH(bool, hasID3v1);
    QFETCH(int, genreByte);
    QFETCH(int, outputGenre);
    QFETCH(QString, outputV2Genre);
    const test::ByteVector tag =
        hasID3v1 ? ID3v1Tag("T", "A", 1, static_cast<std::uint8_t>(genreByte)) : test::ByteVector{};
    m_form = OpenWindow({Mp3("a.mp3", ID3v2Tag("T", "A", "1", "Synthwave"), tag), Mp3("b.mp3")});
    Find<QCheckBox>("CBAddID3v1Tag")->click();
    Find<QCheckBox>("CBAddID3v2Tag")->click();
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge(), QStringList{});
    TID3v1 v1;
    v1.LoadFromFile(output.toStdString());
    QCOMPARE(int(v1.GenreID()), outputGenre);
    TID3v2 v2;
    v2.LoadFromFile(output.toStdString());
    QCOMPARE(QString::fromStdString(v2.Genre()), outputV2Genre);
    // An empty genre writes no TCON frame at all.
    const QByteArray bytes = ReadFile(output).left(static_cast<qsizetype>(v2.Size()));
    QCOMPARE(bytes.contains("TCON"), !outputV2Genre.isEmpty());
}

void TestFMain::mergeCueSheet()
{
    const QString a = Mp3("first song.mp3", ID3v2Tag("", "V2 artist", "1", "G"),
                          ID3v1Tag("V1 title", "V1 artist", 1, 1));
    const QString b = Mp3("second.mp3", {}, ID3v1Tag("B title", "B artist", 2, 1));
    UseSettings(ConfigHome(), "[CUE]\nCreate CUE file=1\nUse ID3v2 as Track Title=1\n");
    m_form = OpenWindow({a, b});
    QDir().mkpath(Path("out"));
    const QString output = Path("out/all.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge(), QStringList{});
    const QString cue = QString::fromUtf8(ReadFile(Path("out/all.cue")));
    QVERIFY2(cue.contains("FILE \"all.mp3\" MP3\r\n"), qPrintable(cue));
    // The ID3v2 tag counts although its title is empty; the second file falls back to ID3v1.
    QVERIFY2(cue.contains("  TRACK 01 AUDIO\r\n    TITLE \"\"\r\n    PERFORMER \"V2 artist\"") ||
                 cue.contains("  TRACK 1 AUDIO\r\n    TITLE \"\"\r\n    PERFORMER \"V2 artist\""),
             qPrintable(cue));
    QVERIFY2(cue.contains("TITLE \"B title\"\r\n    PERFORMER \"B artist\""), qPrintable(cue));
}

void TestFMain::mergeHeaderAndChapters()
{
    // Two bit rates: with the boxes ticked the output gets a Xing frame in front and the ID3v2
    // tag a chapter per input; unticked, the ranges are joined as they are.
    const QString a = Mp3("a.mp3");
    const QString b = Mp3("b.mp3", {}, {}, 10);
    m_form = OpenWindow({a, b});
    Find<QCheckBox>("CBAddID3v2Tag")->click();
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge({QMessageBox::Yes}).size(), 1); // the bit-rate warning
    TID3v2 tag;
    QVERIFY(tag.LoadFromFile(output.toStdString()));
    const test::ByteVector bytes = test::ReadFileBytes(output.toStdString());
    const auto audio = static_cast<std::ptrdiff_t>(tag.Size());
    QCOMPARE(qint64(bytes.size()), tag.Size() + 156 + QFileInfo(a).size() + QFileInfo(b).size());
    QCOMPARE(std::string(bytes.begin() + audio + 36, bytes.begin() + audio + 40),
             std::string("Xing"));
    // 40 frames of 1152 samples at 44100 Hz each: 1044.9 ms.
    const std::string chapters = BuildChapterFrames({{"a", 0, 1045}, {"b", 1045, 2090}});
    QVERIFY(std::search(bytes.begin(), bytes.begin() + audio, chapters.begin(), chapters.end(),
                        [](std::uint8_t x, char y) { return x == static_cast<std::uint8_t>(y); }) !=
            bytes.begin() + audio);
    const std::string chap = "CHAP";

    Find<QCheckBox>("CBFixVBRHeader")->click();
    Find<QCheckBox>("CBAddChapters")->click();
    QCOMPARE(Merge({QMessageBox::Yes, QMessageBox::Yes}).size(), 2); // overwrite, warning
    QVERIFY(tag.LoadFromFile(output.toStdString()));
    const test::ByteVector plain = test::ReadFileBytes(output.toStdString());
    QCOMPARE(qint64(plain.size()), tag.Size() + QFileInfo(a).size() + QFileInfo(b).size());
    QVERIFY(std::search(plain.begin(), plain.end(), chap.begin(), chap.end()) == plain.end());
}

void TestFMain::mergeFailureReported()
{
    m_form = OpenWindow({Mp3("a.mp3"), Mp3("b.mp3")});
    // The output's folder is a regular file: the job fails and the window says so.
    WriteTextFile(Path("blocker"), "not a folder");
    const QString output = Path("blocker/out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    const QStringList texts = Merge({QMessageBox::Ok});
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().startsWith("The files could not be merged."), qPrintable(texts.first()));
    QVERIFY(m_form->isVisible());
}

// A first file whose front cover is too large to carry: the details panel shows the cover's
// size, read from its header; the merge carries the small picture behind it, leaves the large
// one out and says so with its result.
void TestFMain::mergeLeavesOutLargePicture()
{
    const test::ByteVector small =
        test::TID3v2Builder(3)
            .Frame("APIC", test::ApicContent(0, "image/png", 0, u"small", test::ByteVector(40, 7)))
            .Build();
    test::LargePictureSpec spec;
    spec.DataBytes = MaxCarriedPictureBytes + 1;
    spec.After = test::ByteVector(small.begin() + 10, small.end()); // the frame alone
    const QString large = Path("large.mp3");
    test::WriteHoledFile(large.toStdString(), test::LargePictureTag(spec),
                         test::MakeFrames(Mp3Frame(), 40));
    UseSettings(ConfigHome(), "[Merge]\nAdd ID3v2 Tag=1\nAdd First ID3v2 Tag=1\n");
    m_form = OpenWindow({large, Mp3("b.mp3")});
    QCOMPARE(Find<QLabel>("lblCover")->text(), QString("Cover: 800\u00d7600"));

    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge({QMessageBox::Ok}),
             QStringList{"The files were merged into " + output +
                         ", without what could not be carried:\n" + large +
                         ": picture 1 (front cover, image/jpeg) is left out: its image data is "
                         "larger than 16 MiB (16777217 bytes)"});
    std::vector<PictureInfo> written;
    QVERIFY(LoadPicturesFromFile(output.toStdString(), written));
    QCOMPARE(written.size(), std::size_t{1});
    QCOMPARE(written[0].MimeType, std::string("image/png"));
}

void TestFMain::mergeStopped_data()
{
    // How the merge is stopped: Abort, or closing the dialog and answering its question with
    // Keep (Save), Discard or Go on (Cancel).
    QTest::addColumn<QString>("stop");
    QTest::newRow("abort") << "abort";
    QTest::newRow("close, keep") << "keep";
    QTest::newRow("close, discard") << "discard";
    QTest::newRow("close, go on") << "go on";
}

void TestFMain::mergeStopped()
{
    QFETCH(QString, stop);
    // A first input of about 100 MiB, far longer to copy than the window takes to stop the job
    // right after starting it, and a second of 1.5 MiB.
    const QString a = Path("a.mp3");
    const QString b = Path("b.mp3");
    WriteMpegFile(a, Mp3Frame(), 250000);
    WriteMpegFile(b, Mp3Frame(), 3800);
    UseSettings(ConfigHome(), "[Merge]\nAdd ID3v1 Tag=1\n[CUE]\nCreate CUE file=1\n");
    m_form = OpenWindow({a, b});
    const QString output = Path("out.mp3");
    const QString cue = Path("out.cue");
    WriteTextFile(output, "the old output");
    WriteTextFile(cue, "the old sheet");
    Find<QLineEdit>("Edit1")->setText(output);
    auto* dialog = Find<TFMPEGmerge>("FMPEGmerge");
    QSignalSpy finished(dialog, &TFMPEGmerge::MergeFinished);

    // "Overwrite?" names both files and is answered Yes; closing asks what becomes of the part
    // joined so far, and keeping it brings one more box.
    const QMap<QString, QMessageBox::StandardButton> answers{{"abort", QMessageBox::Ok},
                                                             {"keep", QMessageBox::Save},
                                                             {"discard", QMessageBox::Discard},
                                                             {"go on", QMessageBox::Cancel}};
    TMessageBoxAnswerer answerer({QMessageBox::Yes, answers[stop], QMessageBox::Ok});
    Find<QPushButton>("BtnMergeFiles")->click();
    QVERIFY(dialog->isVisible());
    QVERIFY(!m_form->isVisible());
    QVERIFY(dialog->Running());
    if (stop == "abort")
        Find<QPushButton>("Button1", dialog)->click();
    else
        dialog->close();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    QVERIFY(m_form->isVisible());
    QVERIFY(!dialog->isVisible());
    const QStringList texts = answerer.Texts();
    QVERIFY(!texts.isEmpty());
    const auto ReadTextFile = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QCOMPARE(texts.first(), QStringLiteral("Overwrite %1 and %2?").arg(output, cue));
    if (stop != "abort") {
        QVERIFY(texts.size() >= 2);
        QVERIFY2(texts[1].startsWith("Stop the merge?") && texts[1].contains(output),
                 qPrintable(texts[1]));
    }
    const auto result = finished.first().first().value<MergeJobResult>();
    if (stop == "go on") {
        // The merge went on to its end: the whole output and its sheet.
        QCOMPARE(texts.size(), 2);
        QVERIFY(result.Ok());
        QCOMPARE(QFileInfo(output).size(), QFileInfo(a).size() + QFileInfo(b).size() + 128);
        QVERIFY2(ReadTextFile(cue).contains("FILE \"out.mp3\""), qPrintable(ReadTextFile(cue)));
        return;
    }
    QCOMPARE(ReadTextFile(cue), QStringLiteral("the old sheet")); // no sheet for a stopped job
    if (stop != "keep") {
        QCOMPARE(texts.size(), stop == "abort" ? 1 : 2);
        QCOMPARE(ReadTextFile(output), QStringLiteral("the old output"));
    } else {
        // The part joined so far is tagged and in place, and the window says how much of the
        // inputs it holds: none whole, and a share of the first.
        QCOMPARE(texts.size(), 3);
        static const QRegularExpression part(
            R"(: 0 of 2 files( and ([1-9]|[1-9][0-9]) % of the 1st)?\.$)");
        const QRegularExpressionMatch match = part.match(texts[2]);
        QVERIFY2(texts[2].contains(output) && match.hasMatch(), qPrintable(texts[2]));
        const test::ByteVector bytes = test::ReadFileBytes(output.toStdString());
        QVERIFY(bytes.size() >= 128);
        QVERIFY(qint64(bytes.size()) < QFileInfo(a).size() + QFileInfo(b).size());
        QCOMPARE(std::string(bytes.end() - 128, bytes.end() - 125), std::string("TAG"));
        // The share said is the share in the file.
        const qint64 audio = qint64(bytes.size()) - 128;
        if (match.captured(2).isEmpty())
            QVERIFY(audio * 100 < QFileInfo(a).size());
        else
            QCOMPARE(audio * 100 / QFileInfo(a).size(), match.captured(2).toLongLong());
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 4); // no temporary file left
}

void TestFMain::mergeNameClash_data()
{
    QTest::addColumn<QString>("output"); // in the test folder
    QTest::addColumn<bool>("cue");
    QTest::addColumn<QString>("reason");
    QTest::newRow("hard link of an input")
        << "hard.mp3" << false
        << "%1 is one of the files to merge. Choose another name for the output.";
    QTest::newRow("named like its CUE sheet")
        << "X.cue" << true
        << "%1 would be both the output and its CUE sheet. Choose another name for the output.";
}

void TestFMain::mergeNameClash()
{
    QFETCH(QString, output);
    QFETCH(bool, cue);
    QFETCH(QString, reason);
    const QString a = Mp3("a.mp3");
    std::filesystem::create_hard_link(a.toStdString(), Path("hard.mp3").toStdString());
    if (cue)
        UseSettings(ConfigHome(), "[CUE]\nCreate CUE file=1\n");
    m_form = OpenWindow({a, Mp3("b.mp3")});
    const QString path = Path(output);
    Find<QLineEdit>("Edit1")->setText(path);
    const QByteArray before = ReadFile(a);
    const QStringList listing = QDir(m_dir->path()).entryList(QDir::Files);

    // Refused before the overwrite question, naming the file; nothing is written.
    const QStringList texts = Merge({QMessageBox::Ok});
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.first(), reason.arg(path));
    QVERIFY(!Find<TFMPEGmerge>("FMPEGmerge")->isVisible());
    QCOMPARE(ReadFile(a), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), listing);
}

void TestFMain::mergeInputChanged()
{
    // A first input of about 100 MiB, long to copy, and a second that is re-tagged by rename as
    // tag editors save: a 7 KB longer tag, and other audio behind it.
    const QString a = Path("a.mp3");
    const QString b = Path("b.mp3");
    WriteMpegFile(a, Mp3Frame(), 250000);
    WriteMpegFile(b, Mp3Frame(), 40, test::TID3v2Builder(3).Text("TIT2", "old").Build());
    m_form = OpenWindow({a, b});
    const QString output = Path("out.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    std::uint8_t fill = 0x40;
    const auto retag = [&] {
        test::FrameSpec spec = Mp3Frame();
        spec.Fill = ++fill;
        const test::ByteVector tag =
            test::TID3v2Builder(3).Text("TIT2", "new").Padding(7000).Build();
        WriteMpegFile(Path("b.new"), spec, 40, tag);
        std::filesystem::rename(Path("b.new").toStdString(), b.toStdString());
        return ReadFile(a) + ReadFile(b).mid(static_cast<qsizetype>(tag.size()));
    };

    // After it was added: the merge finds the audio where it is now.
    QByteArray expected = retag();
    QCOMPARE(Merge({}), QStringList());
    QCOMPARE(ReadFile(output), expected);
    QVERIFY2(!StatusText().contains("analysed again"), qPrintable(StatusText()));

    // While the first input is copied: analysed again before its copy, and the window says so.
    const QStringList known = QDir(m_dir->path()).entryList(QDir::Files);
    const auto copying = [&] {
        const QFileInfoList files = QDir(m_dir->path()).entryInfoList(QDir::Files);
        return std::any_of(files.begin(), files.end(), [&](const QFileInfo& file) {
            return !known.contains(file.fileName()) && file.size() > 0;
        });
    };
    auto* dialog = Find<TFMPEGmerge>("FMPEGmerge");
    TMessageBoxAnswerer answerer({QMessageBox::Yes});
    Find<QPushButton>("BtnMergeFiles")->click();
    QElapsedTimer timer;
    timer.start();
    while (dialog->Running() && !copying() && timer.elapsed() < 30000)
        QCoreApplication::processEvents();
    expected = retag();
    QVERIFY(QTest::qWaitFor([&] { return m_form->isVisible() && !dialog->Running(); }, 60000));
    QCOMPARE(answerer.Texts(), QStringList{"Overwrite " + output + "?"});
    if (!StatusText().contains("analysed again"))
        QSKIP("the copy reached b.mp3 before it was re-tagged");
    QVERIFY2(StatusText().contains(QDir::toNativeSeparators(b)), qPrintable(StatusText()));
    QCOMPARE(ReadFile(output), expected);
}

// Adding, the list and the window's feedback ---------------------------------------------------

void TestFMain::addManyFiles()
{
    // 2000 small files (two frames each), added at once: the event loop keeps running.
    constexpr int Count = 2000;
    QStringList files;
    WriteMpegFile(Path("model.mp3"), Mp3Frame(), 2);
    const QByteArray frames = ReadFile(Path("model.mp3"));
    QDir().mkpath(Path("many"));
    for (int i = 0; i < Count; ++i) {
        files << Path(QString("many/%1.mp3").arg(Count - i, 5, 10, QChar('0')));
        WriteTextFile(files.back(), frames);
    }
    m_form = OpenWindow();
    auto* merge = Find<QPushButton>("BtnMergeFiles");
    auto* sort = Find<QPushButton>("BtnSortList");
    auto* remove = Find<QPushButton>("BtnRemoveFiles");

    // A timer of interval 0 fires once per turn of the event loop: it counts the turns taken
    // while the add runs, and samples the status line and the buttons at each.
    // The window's own work between two turns is measured in the thread's CPU time, which
    // stands still while the thread waits for a core, so a loaded machine does not stretch it.
    int turns = 0;
    qint64 lastCpu = ThreadCpuMicroseconds();
    qint64 longestWork = 0;
    QStringList lines;
    bool commandsWaited = true;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&] {
        const qint64 cpu = ThreadCpuMicroseconds();
        longestWork = std::max(longestWork, cpu - lastCpu);
        lastCpu = cpu;
        if (!m_form->Adding())
            return;
        ++turns;
        if (lines.isEmpty() || lines.back() != StatusText())
            lines << StatusText();
        commandsWaited =
            commandsWaited && !merge->isEnabled() && !sort->isEnabled() && !remove->isEnabled();
    });
    // The rows arrive a batch at a time.
    QList<int> batches;
    connect(&m_form->FileList(), &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex&, int first, int last) { batches << last - first + 1; });
    ticker.start();
    m_form->AddFiles(files);
    QVERIFY(m_form->Adding());
    QVERIFY(WaitForAdd(*m_form));
    ticker.stop();
    qInfo("added %d files in %lld batches over %d turns of the event loop, %lld status lines; "
          "longest work between two turns %lld us of CPU time",
          Count, static_cast<long long>(batches.size()), turns,
          static_cast<long long>(lines.size()), static_cast<long long>(longestWork));
    QVERIFY2(longestWork <= LongestEventGapMs * 1000, qPrintable(QString::number(longestWork)));
    // The event loop came round while the rows were being handed over, never more than a batch
    // at a time.
    QVERIFY(turns >= 1);
    QVERIFY2(batches.size() >= Count / LargestAddBatch,
             qPrintable(QString::number(batches.size())));
    for (const int batch : batches)
        QVERIFY2(batch <= LargestAddBatch, qPrintable(QString::number(batch)));
    QVERIFY(commandsWaited);
    QVERIFY(!lines.isEmpty());
    static const QRegularExpression adding("^Adding (\\d+) of 2000 files\u2026$");
    for (const QString& line : lines)
        QVERIFY2(adding.match(line).hasMatch(), qPrintable(line));

    // Every row, in the order given.
    QCOMPARE(m_form->FileList().rowCount(), Count);
    for (int row = 0; row < Count; ++row)
        QCOMPARE(QString::fromStdString(m_form->FileList().Info(row).FileName), files[row]);
    QVERIFY(StatusText().startsWith("2000 Files / "));
    QVERIFY(merge->isEnabled() && sort->isEnabled());
}

void TestFMain::cancelAdd()
{
    QStringList files;
    QDir().mkpath(Path("many"));
    WriteMpegFile(Path("model.mp3"), Mp3Frame(), 2);
    const QByteArray frames = ReadFile(Path("model.mp3"));
    for (int i = 0; i < 3000; ++i) {
        files << Path(QString("many/%1.mp3").arg(i, 5, 10, QChar('0')));
        WriteTextFile(files.back(), frames);
    }
    UseSettings(ConfigHome(), "[Merge]\nAlways Sort List=1\n");
    m_form = OpenWindow();
    auto* cancel = Find<QPushButton>("BtnCancelAdd");
    QVERIFY(!cancel->isVisible());
    m_form->AddFiles(files);
    QVERIFY(cancel->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(m_form->FileList().rowCount() > 0 || !m_form->Adding(), WaitMs);
    cancel->click();
    QVERIFY(!m_form->Adding());
    QVERIFY(!cancel->isVisible());
    const int rows = m_form->FileList().rowCount();
    QTest::qWait(200); // nothing more arrives
    QCOMPARE(m_form->FileList().rowCount(), rows);
    QVERIFY(StatusText().startsWith(QString("%1 Files / ").arg(rows)));
    for (int row = 0; row < rows; ++row) // the rows that came, in order
        QCOMPARE(QString::fromStdString(m_form->FileList().Info(row).FileName), files[row]);

    // "Remove all" during an add ends it too, and the list stays empty.
    m_form->AddFiles(files);
    Find<QPushButton>("BtnRemoveAll")->click();
    QVERIFY(!m_form->Adding());
    QTest::qWait(200);
    QCOMPARE(m_form->FileList().rowCount(), 0);
}

void TestFMain::columnsFit()
{
    const QStringList files{Mp3("a.mp3"), Mp3("b.mp3", {}, {}, 9, true)};
    m_form = OpenWindow(files);
    auto* view = Find<TFileListView>("ListView1");
    auto check = [&](const char* when) {
        const QFontMetrics metrics(view->font());
        const QFontMetrics headerMetrics(view->header()->font());
        const QList<int> partWidths{240, 80, 80, 80, 120, 60, 70};
        int sum = 0;
        for (int column = 0; column < partWidths.size(); ++column) {
            const int width = view->columnWidth(column);
            sum += width;
            QVERIFY2(width >= partWidths[column], when);
            const QString header = TFileListModel::ColumnHeader(column);
            QVERIFY2(width > headerMetrics.horizontalAdvance(header), when);
            for (int row = 0; column > 0 && row < m_form->FileList().rowCount(); ++row) {
                const QString text = m_form->FileList().index(row, column).data().toString();
                QVERIFY2(width > metrics.horizontalAdvance(text), qPrintable(when + text));
            }
        }
        // "Filename" takes the rest of the width, no more.
        QVERIFY2(sum >= view->viewport()->width(), when);
        if (view->columnWidth(0) > 240)
            QCOMPARE(sum, view->viewport()->width());
    };
    check("default font");
    m_form->resize(1280, 700);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->width(), 1280, WaitMs);
    check("1280 wide");
    QFont big = view->font();
    big.setPointSize(big.pointSize() * 2);
    QApplication::setFont(big);
    check("double font");
    QApplication::setFont(QFont());
}

void TestFMain::smallScreen()
{
    m_form = OpenWindow({Mp3("a.mp3")});
    // At a scale factor of 2, 1280 x 800 pixels hold 640 x 400 of the window's own.
    const QSize least = m_form->minimumSizeHint().expandedTo(m_form->minimumSize());
    QVERIFY2(least.width() <= 640 && least.height() <= 400,
             qPrintable(QString("%1 x %2").arg(least.width()).arg(least.height())));
    m_form->resize(640, 400);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->size(), QSize(640, 400), WaitMs);
    QVERIFY(Find<QStatusBar>("StatusBar")->isVisible());
    const QSize screen = m_form->screen()->availableGeometry().size();
    m_form = OpenWindow();
    QVERIFY(m_form->width() <= screen.width() && m_form->height() <= screen.height());
}

void TestFMain::uniqueAccelerators()
{
    m_form = OpenWindow();
    static const QRegularExpression mnemonic("&([^&])");
    auto* pages = Find<QTabWidget>("PageControl1");
    // Alt keys reach the controls of the page shown and the page tabs, which are always shown:
    // among those, each key belongs to one control.
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        std::map<QChar, QString> seen;
        auto take = [&](const QWidget* widget, const QString& text) {
            if (widget->window() != m_form.get() || !widget->isVisibleTo(m_form.get()))
                return;
            const QRegularExpressionMatch match = mnemonic.match(text);
            if (!match.hasMatch())
                return;
            const QChar key = match.captured(1).at(0).toLower();
            QVERIFY2(seen.count(key) == 0,
                     qPrintable(QString("%1 and %2 share Alt+%3").arg(seen[key], text, key)));
            seen[key] = text;
        };
        for (const auto* button : m_form->findChildren<QAbstractButton*>())
            take(button, button->text());
        for (const auto* label : m_form->findChildren<QLabel*>())
            take(label, label->text());
        for (const auto* group : m_form->findChildren<QGroupBox*>())
            take(group, group->title());
        for (int tab = 0; tab < pages->count(); ++tab)
            take(pages->tabBar(), pages->tabText(tab));
        QVERIFY(seen.size() >= 15);
    }
    pages->setCurrentIndex(0);

    // Every field's label has an Alt key and names the field as its buddy.
    for (const char* field :
         {"edArtist", "edTitle", "edAlbum", "edTrack", "edYear", "edGenre", "edComment", "Edit1"}) {
        const QWidget* widget = Find<QWidget>(field);
        const auto labels = m_form->findChildren<QLabel*>();
        const auto label = std::find_if(labels.begin(), labels.end(),
                                        [&](const QLabel* l) { return l->buddy() == widget; });
        QVERIFY2(label != labels.end(), field);
        QVERIFY2(mnemonic.match((*label)->text()).hasMatch(), field);
    }

    // The keys work: Alt+letter of a label focuses its field, those of the tabs and Ctrl+Tab
    // change the page.
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTest::keyClick(m_form.get(), Qt::Key_T, Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), Find<QWidget>("edArtist"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), Find<QWidget>("Edit1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
    QCOMPARE(pages->currentIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::AltModifier);
    QCOMPARE(pages->currentIndex(), 0);
    Find<QWidget>("edTitle")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(pages->currentIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pages->currentIndex(), 0);

    // Ctrl+O opens the file dialog of "Add files...".
    QString title;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog != nullptr) {
            title = dialog->windowTitle();
            dialog->reject();
        }
        return dialog != nullptr;
    });
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get(), WaitMs));
    QTest::keyClick(m_form.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(title, QString("Select files to merge"));
}

void TestFMain::mergeButtonNeedsTwoRows()
{
    m_form = OpenWindow();
    auto* merge = Find<QPushButton>("BtnMergeFiles");
    QVERIFY(!merge->isEnabled());
    AddFile(Mp3("a.mp3"));
    QVERIFY(!merge->isEnabled());
    AddFile(Mp3("b.mp3"));
    QVERIFY(merge->isEnabled());
    auto* view = Find<TFileListView>("ListView1");
    view->selectionModel()->select(m_form->FileList().index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Find<QPushButton>("BtnRemoveFiles")->click();
    QVERIFY(!merge->isEnabled());
}

void TestFMain::feedback()
{
    const QString a = Mp3("a.mp3");
    const QString b = Mp3("b.mp3");
    m_form = OpenWindow({a, b});
    const QString output = Path("joined.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge(), QStringList{});
    const qint64 size = QFileInfo(output).size();
    QVERIFY(size > 0);
    QCOMPARE(StatusText(),
             QString("Wrote %1: %2 KB, 0:00:02, 2 files joined").arg(output).arg(size / 1024));

    // Play with no program for the file: a box names it.
    QDesktopServices::unsetUrlHandler("file");
    auto* view = Find<TFileListView>("ListView1");
    view->selectionModel()->select(m_form->FileList().index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    TMessageBoxAnswerer answerer({QMessageBox::Ok});
    Find<QPushButton>("BtnPlay")->click();
    QDesktopServices::setUrlHandler("file", this, "openUrl");
    QCOMPARE(answerer.Texts(), QStringList{"No program could be started to play " + b + "."});
}

QTEST_MAIN(TestFMain)
#include "tst_FMain.moc"
