// The settings file reader and writer: integer and text reading rules, writes that keep the
// rest of the file, and saving through a temporary file.

#include "ui/IniFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using varnholt::MaxIniFileBytes;
using varnholt::TIniFile;

namespace {

// Checks TIniFile against real files in a temporary folder. A test either loads prepared text
// through FromText() or fills an empty object by writes, then compares what the read methods,
// Text(), LoadError() and the saved bytes give. The tables in the _data functions run their test
// once per row. The folder is shared by the whole run, so a file left by one test or row is still
// there for the next, and each use writes its content afresh.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text)
{
    // Truncating lets rows reuse one file name without leftovers of a longer earlier text. The
    // stream closes on return, so the caller can load the file at once.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in this order; a slot ending in _data only supplies the rows
    // for the slot it is named after.
    void readInteger_data();
    void readInteger();
    void readString();
    void writeKeepsTheRest_data();
    void writeKeepsTheRest();
    void writeRefusesWhatTheFileCannotHold();
    void missingFileIsEmpty();
    void unreadableFileSaysWhy();
    void saveCreatesFoldersAndReadsBack();
    void saveFailureKeepsTheOldFile();

private:
    QTemporaryDir m_dir;
    std::string File(const char* name) const { return m_dir.filePath(name).toStdString(); }
    static TIniFile FromText(const std::string& text, const std::string& path);
};

TIniFile TestIniFile::FromText(const std::string& text, const std::string& path)
{
    WriteText(path, text);
    TIniFile ini;
    // QVERIFY returns without a value, so it cannot be used in a function that returns one. A
    // failed load only warns here, and the caller's comparisons then fail.
    if (!ini.Load(path))
        qWarning("could not load %s", path.c_str());
    return ini;
}

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("expected");

    QTest::newRow("decimal") << "Key=1" << 1;
    QTest::newRow("zero") << "Key=0" << 0;
    QTest::newRow("hex lower") << "Key=0x10" << 16;
    QTest::newRow("hex upper") << "Key=0X1f" << 31;
    QTest::newRow("negative") << "Key=-4" << -4;
    QTest::newRow("plus sign") << "Key=+7" << 7;
    QTest::newRow("blanks around") << "  Key  =  7 \t" << 7;
    QTest::newRow("int min") << "Key=-2147483648" << INT_MIN;
    QTest::newRow("int max") << "Key=2147483647" << INT_MAX;
    // 99 is the default that readInteger() passes, so these rows expect the text to be refused as
    // a whole: 12abc gives 99, not 12.
    QTest::newRow("word") << "Key=yes" << 99;
    QTest::newRow("empty") << "Key=" << 99;
    QTest::newRow("bare 0x") << "Key=0x" << 99;
    QTest::newRow("trailing junk") << "Key=12abc" << 99;
    QTest::newRow("decimal point") << "Key=1.0" << 99;
    QTest::newRow("blank inside") << "Key=- 5" << 99;
    QTest::newRow("two signs") << "Key=+-5" << 99;
    QTest::newRow("above int") << "Key=2147483648" << 99;
    QTest::newRow("below int") << "Key=-2147483649" << 99;
    // 0x80000000 is 2147483648, one above INT_MAX. It must give the default and not wrap round to
    // INT_MIN.
    QTest::newRow("hex above int") << "Key=0x80000000" << 99;
    QTest::newRow("huge") << "Key=99999999999999999999999" << 99;
    QTest::newRow("other case key") << "kEY=5" << 5;
    QTest::newRow("commented out") << ";Key=5" << 99;
    QTest::newRow("other key") << "Keys=5" << 99;
}

void TestIniFile::readInteger()
{
    QFETCH(QString, line);
    QFETCH(int, expected);
    // The same key stands in an earlier section with 3, a value that no row expects, so a lookup
    // that ignored sections would fail every row.
    const TIniFile ini =
        FromText("[Other]\nKey=3\n\n[Merge]\n" + line.toStdString() + "\n", File("read.ini"));
    QCOMPARE(ini.ReadInteger("Merge", "Key", 99), expected);
    QCOMPARE(ini.ReadInteger("MERGE", "Key", 99), expected);
}

void TestIniFile::readString()
{
    // The hex escape ends at the bracket because that is no hex digit; a letter from A to F in its
    // place would be taken into the escape.
    const TIniFile ini = FromText("\xEF\xBB\xBF[Merge]\r\n"
                                  "Show/Edit ID Tag = 1 \r\n"
                                  "Link=a=b\r\n"
                                  "Twice=first\r\n"
                                  "Twice=second\r\n"
                                  "[CUE]\r\n"
                                  "Create CUE file=0\r\n",
                                  File("strings.ini"));
    // A byte-order mark, CR LF line ends and blanks around the value are not part of any text.
    QCOMPARE(ini.ReadString("merge", "show/edit id tag", "none"), std::string("1"));
    QCOMPARE(ini.ReadInteger("Merge", "Show/Edit ID Tag", 0), 1);
    // The key ends at the first equals sign; later ones belong to the value.
    QCOMPARE(ini.ReadString("Merge", "Link", ""), std::string("a=b"));
    // Of two lines with the same key, the first counts.
    QCOMPARE(ini.ReadString("Merge", "Twice", ""), std::string("first"));
    QCOMPARE(ini.ReadString("CUE", "Create CUE file", "x"), std::string("0"));
    // The key exists in CUE only: a lookup does not go on into other sections.
    QCOMPARE(ini.ReadString("Merge", "Create CUE file", "x"), std::string("x"));
    QCOMPARE(ini.ReadString("Missing", "Link", "x"), std::string("x"));
}

void TestIniFile::writeKeepsTheRest_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    const QString file = "; written by hand\n"
                         "[merge]\n"
                         "tolerate errors = 0x10\n"
                         "Custom=keep me\n"
                         "\n"
                         "[Other]\n"
                         "Add ID3v1 Tag=1\n";
    // The changed line keeps its own spelling and the blanks around its equals sign; only 0x10
    // becomes 0. The new key goes after the section's last key, before the blank line, and the
    // same key under [Other] does not count as present. The new section follows at the end after a
    // blank line.
    QTest::newRow("existing file") << file
                                   << "; written by hand\n"
                                      "[merge]\n"
                                      "tolerate errors = 0\n"
                                      "Custom=keep me\n"
                                      "Add ID3v1 Tag=1\n"
                                      "\n"
                                      "[Other]\n"
                                      "Add ID3v1 Tag=1\n"
                                      "\n"
                                      "[CUE]\n"
                                      "Create CUE file=1\n";
    // What the three writes make of a file with no more than Tolerate Errors in [Merge].
    const QString written = "[Merge]\n"
                            "Tolerate Errors=0\n"
                            "Add ID3v1 Tag=1\n"
                            "\n"
                            "[CUE]\n"
                            "Create CUE file=1\n";
    QTest::newRow("empty file") << "" << written;
    QTest::newRow("no final line end") << "[Merge]\nTolerate Errors=1" << written;
    // Added lines take the line ends the file already has.
    QTest::newRow("CR LF") << "[Merge]\r\nTolerate Errors=1\r\n"
                           << QString(written).replace("\n", "\r\n");
    QTest::newRow("empty section at end") << "[Merge]" << written;
}

void TestIniFile::writeKeepsTheRest()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    TIniFile ini = FromText(before.toStdString(), File("write.ini"));
    QVERIFY(ini.WriteInteger("Merge", "Tolerate Errors", 0));
    QVERIFY(ini.WriteString("Merge", "Add ID3v1 Tag", "1"));
    QVERIFY(ini.WriteInteger("CUE", "Create CUE file", 1));
    QCOMPARE(QString::fromStdString(ini.Text()), after);
    // Writing the same values again changes nothing more.
    QVERIFY(ini.WriteInteger("MERGE", "TOLERATE ERRORS", 0));
    QVERIFY(ini.WriteString("cue", "create cue file", "1"));
    QCOMPARE(QString::fromStdString(ini.Text()), after);
}

void TestIniFile::writeRefusesWhatTheFileCannotHold()
{
    TIniFile ini;
    QVERIFY(ini.WriteString("Merge", "Key", "1"));
    const std::string text = ini.Text();
    // The part after the line break would become a line of its own, here a section header.
    QVERIFY(!ini.WriteString("Merge", "Key", "1\n[Evil]"));
    // Written out this would be A=B=1, which reads back as key A with the value B=1.
    QVERIFY(!ini.WriteString("Merge", "A=B", "1"));
    QVERIFY(!ini.WriteString("Merge", "", "1"));
    QVERIFY(!ini.WriteString("Merge", ";Key", "1"));
    QVERIFY(!ini.WriteString("Me]rge", "Key", "1"));
    QVERIFY(!ini.WriteString("Merge\r", "Key", "1"));
    QCOMPARE(ini.Text(), text);
}

void TestIniFile::missingFileIsEmpty()
{
    // Loaded first, so that the checks below show the failed load dropping the old content; a
    // fresh object would be empty anyway.
    TIniFile ini = FromText("[Merge]\nKey=5\n", File("stale.ini"));
    QVERIFY(!ini.Load(File("no such file.ini")));
    QCOMPARE(ini.ReadInteger("Merge", "Key", 1), 1);
    QCOMPARE(ini.Text(), std::string());
}

void TestIniFile::unreadableFileSaysWhy()
{
    // Missing (also behind a file where a folder should be) is no error; a folder, a read
    // error and a file larger than any settings file are, reported by result rather than by an
    // exception. The large one starts with keys, which are not read (a hole in the file keeps
    // it cheap).
    WriteText(File("plain"), "x");
    QVERIFY(QDir().mkpath(m_dir.filePath("folder.ini")));
    WriteText(File("large.ini"), "[Merge]\nKey=7\n");
    std::filesystem::resize_file(File("large.ini"), MaxIniFileBytes + 1);
    // Load() returns false for each of these, so only LoadError() tells a missing file (empty
    // text) from one that could not be read. On Linux /proc/self/mem opens, but reading at address
    // 0 fails with EIO.
    const std::vector<std::pair<std::string, std::string>> cases{
        {File("missing.ini"), ""},
        {File("plain") + "/varnholt.ini", ""},
        {File("folder.ini"), std::strerror(EISDIR)},
        {"/proc/self/mem", std::strerror(EIO)},
        {File("large.ini"), "larger than 1 MiB, not a settings file"}};
    for (const auto& [path, error] : cases) {
        TIniFile ini = FromText("[Merge]\nKey=5\n", File("stale.ini"));
        QVERIFY(!ini.Load(path));
        QCOMPARE(ini.LoadError(), error);
        QCOMPARE(ini.Text(), std::string());
    }
    TIniFile ini;
    // A lone x is neither a section nor a key, yet the file loads without an error.
    QVERIFY(ini.Load(File("plain")));
    QCOMPARE(ini.LoadError(), std::string());
    // The largest file that is read.
    std::filesystem::resize_file(File("large.ini"), MaxIniFileBytes);
    QVERIFY(ini.Load(File("large.ini")));
    QCOMPARE(ini.ReadInteger("Merge", "Key", 0), 7);
}

void TestIniFile::saveCreatesFoldersAndReadsBack()
{
    // Neither a nor b exists yet, so Save() has to make both levels.
    const std::string path = File("a/b/varnholt.ini");
    TIniFile ini;
    QVERIFY(ini.WriteInteger("Merge", "Show/Edit ID Tag", -1));
    QVERIFY(ini.WriteString("CUE", "Use ID3v2 as Track Title", "1"));
    QVERIFY(ini.Save(path));
    QVERIFY(!std::filesystem::exists(path + ".tmp"));

    TIniFile again;
    QVERIFY(again.Load(path));
    QCOMPARE(again.ReadInteger("Merge", "Show/Edit ID Tag", 0), -1);
    QCOMPARE(again.ReadInteger("CUE", "Use ID3v2 as Track Title", 0), 1);
    QCOMPARE(ReadText(path), ini.Text());

    // Saving over an existing file replaces it.
    QVERIFY(again.WriteInteger("Merge", "Show/Edit ID Tag", 1));
    QVERIFY(again.Save(path));
    QCOMPARE(ReadText(path), again.Text());
}

void TestIniFile::saveFailureKeepsTheOldFile()
{
    TIniFile ini;
    QVERIFY(ini.WriteInteger("Merge", "Tolerate Errors", 1));

    // The target is a folder: the rename fails and the temporary file goes again.
    const std::string folder = File("folder.ini");
    // unreadableFileSaysWhy() uses the same folder name; create_directory() does not throw when
    // the folder is already there.
    std::filesystem::create_directory(folder);
    QVERIFY(!ini.Save(folder));
    QVERIFY(std::filesystem::is_directory(folder));
    QVERIFY(!std::filesystem::exists(folder + ".tmp"));

    // A folder that cannot be made, because a file stands in its way.
    const std::string blocker = File("blocker");
    WriteText(blocker, "old");
    QVERIFY(!ini.Save(blocker + "/varnholt.ini"));
    QCOMPARE(ReadText(blocker), std::string("old"));
}

// No application object is made, as nothing here needs an event loop. The moc include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_IniFile.moc"
