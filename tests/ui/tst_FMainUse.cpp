// The main window as a new user meets it: typed tag values kept across rows and taken from a
// file on request, files the list leaves out named, sizes and counts of files without audio,
// the merge's refusals before its questions and a status line without stale results, several
// rows moved and removed with keys and buttons, Tab through both pages in the order they are
// read, and file dialogs wide enough for their columns.

#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
#include "ui/MPEGmergeDialog.h"
#include "ui/OptionsGroup.h"
#include "ui/TagEditorPanel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <unistd.h>

using namespace varnholt;
using namespace varnholt::uitest;

namespace {

// Triggers the entry `text` of the next popup menu that opens.
void ChooseInNextMenu(const QString& text)
{
    auto* timer = new QTimer; // deletes itself once the menu is seen
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        }
        menu->close();
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

// The object name of the widget itself or of the nearest ancestor that has one (a spin box's
// inner edit is the spin box).
QString NamedWidget(const QWidget* widget)
{
    while (widget != nullptr && widget->objectName().isEmpty())
        widget = widget->parentWidget();
    return widget != nullptr ? widget->objectName() : QString();
}

} // namespace

class TestFMainUse : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedTagsKeptAcrossRows();
    void filesWithoutAudio();
    void refusedFilesNamed_data();
    void refusedFilesNamed();
    void manyRefusalsInStatusLine();
    void refusalsBeforeQuestions_data();
    void refusalsBeforeQuestions();
    void noStaleResult();
    void joinedShare_data();
    void joinedShare();
    void moveAndRemoveSeveral();
    void tabOrder();
    void settingsInOneColumn();
    void fileDialogSize();

private:
    void OpenWindow(const QStringList& files = {});
    QString Mp3(const QString& name, const test::ByteVector& id3v1 = {});
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    template <typename T> T* Find(const char* name) const
    {
        T* child = m_form->findChild<T*>(QString::fromLatin1(name));
        if (child == nullptr)
            qFatal("no child %s", name);
        return child;
    }
    QStringList Captions() const;
    QString StatusText() const { return Find<QLabel>("StatusText")->text(); }
    // Selects the rows and waits until the details panel shows the file to show.
    void Select(const std::vector<int>& rows) const
    {
        Find<TFileListView>("ListView1")->SelectRows(rows);
        if (!WaitForDetails(*m_form))
            qWarning("the details did not arrive");
    }
    // Clicks "Merge files" answering each box in turn; returns their texts once the window is
    // back (or the command ended without a job).
    QStringList Merge(const QList<QMessageBox::StandardButton>& answers = {QMessageBox::Yes});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TMainForm> m_form;
};

void TestFMainUse::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestFMainUse::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    UseSettings(Path("config"));
}

void TestFMainUse::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

void TestFMainUse::OpenWindow(const QStringList& files)
{
    m_form = std::make_unique<TMainForm>(files);
    m_form->SetMergeDialog(new TFMPEGmerge(m_form.get()));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), WaitMs));
    QVERIFY(WaitForAdd(*m_form));
}

QString TestFMainUse::Mp3(const QString& name, const test::ByteVector& id3v1)
{
    WriteMpegFile(Path(name), Mp3Frame(), 40, {}, id3v1);
    return Path(name);
}

QStringList TestFMainUse::Captions() const
{
    QStringList captions;
    for (int row = 0; row < m_form->FileList().rowCount(); ++row)
        captions << m_form->FileList().Caption(row);
    return captions;
}

QStringList TestFMainUse::Merge(const QList<QMessageBox::StandardButton>& answers)
{
    TMessageBoxAnswerer answerer(answers);
    Find<QPushButton>("BtnMergeFiles")->click();
    auto* dialog = Find<TFMPEGmerge>("FMPEGmerge");
    if (!QTest::qWaitFor([&] { return m_form->isVisible() && !dialog->Running(); }, WaitMs))
        qWarning("the window did not come back");
    return answerer.Texts();
}

void TestFMainUse::typedTagsKeptAcrossRows()
{
    OpenWindow({Mp3("a.mp3", ID3v1Tag("A title", "A artist", 1, 1)),
                Mp3("b.mp3", ID3v1Tag("B title", "B artist", 2, 2)),
                Mp3("c.mp3", ID3v1Tag("C title", "C artist", 3, 3))});
    auto* title = Find<QLineEdit>("edTitle");
    auto* take = Find<QPushButton>("BtnTakeTags");
    auto* flags = Find<QLabel>("lblDuration");
    Select({1});
    QCOMPARE(title->text(), QString("B title")); // no edit yet: the fields follow the row
    title->selectAll();
    QTest::keyClicks(title, "My title");

    // Another row clicked: its details, the user's values.
    auto* view = Find<TFileListView>("ListView1");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(m_form->FileList().index(2, 0)).center());
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(view->SelectedRows(), std::vector<int>{2});
    QCOMPARE(title->text(), QString("My title"));
    QCOMPARE(Find<QLineEdit>("edArtist")->text(), QString("B artist"));
    QVERIFY(take->isEnabled());
    QVERIFY(!flags->text().isEmpty());

    // "Take tags from this file" on the button: the selected row's tags.
    take->click();
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(title->text(), QString("C title"));
    QVERIFY(!take->isEnabled());
    Select({0});
    QCOMPARE(title->text(), QString("A title")); // following again

    // The same from the list's context menu, on the row clicked with the right button.
    QTest::keyClicks(title, " and more");
    Select({1});
    QCOMPARE(title->text(), QString("A title and more"));
    ChooseInNextMenu("Take &tags from this file");
    const QPoint point = view->visualRect(m_form->FileList().index(1, 0)).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
    QApplication::sendEvent(view->viewport(), &menu);
    QTRY_COMPARE_WITH_TIMEOUT(title->text(), QString("B title"), WaitMs);

    // "Remove all" forgets the user's values.
    QTest::keyClicks(title, "!");
    Find<QPushButton>("BtnRemoveAll")->click();
    QCOMPARE(title->text(), QString());
    m_form->AddFile(Mp3("d.mp3", ID3v1Tag("D title", "D", 4, 4)));
    QVERIFY(WaitForAdd(*m_form));
    QCOMPARE(title->text(), QString("D title"));
}

void TestFMainUse::filesWithoutAudio()
{
    // Text of 11 KB and 172 KB under .mp3 names, added because errors are tolerated.
    const QString small = Path("small.mp3");
    const QString large = Path("large.mp3");
    WriteTextFile(small, QByteArray(11 * 1024 + 100, 'x'));
    WriteTextFile(large, QByteArray(172 * 1024, 'y'));
    const QString a = Mp3("a.mp3");
    const QString b = Mp3("b.mp3");
    OpenWindow({a, small, b, large});
    const TFileListModel& list = m_form->FileList();
    QCOMPARE(list.rowCount(), 4);
    QCOMPARE(list.data(list.index(1, 5)).toString(), QString("11 KB"));
    QCOMPARE(list.data(list.index(3, 5)).toString(), QString("172 KB"));
    const qint64 total = QFileInfo(a).size() + QFileInfo(small).size() + QFileInfo(b).size() +
                         QFileInfo(large).size();
    QVERIFY2(StatusText().endsWith(QString(" / %1 KB").arg(total / 1024)),
             qPrintable(StatusText()));

    // The end-of-merge line counts the files that added audio.
    Find<QLineEdit>("Edit1")->setText(Path("out.mp3"));
    Merge({QMessageBox::Yes}); // the format warning: the rows without audio differ
    QVERIFY2(StatusText().endsWith(", 2 files joined, 2 without audio; the seam's silence is "
                                   "unknown"),
             qPrintable(StatusText()));
    QCOMPARE(QFileInfo(Path("out.mp3")).size(), QFileInfo(a).size() + QFileInfo(b).size());
}

void TestFMainUse::refusedFilesNamed_data()
{
    QTest::addColumn<bool>("tolerate");
    QTest::addColumn<QStringList>("expected"); // the lines of the message, after its first
    QTest::newRow("errors tolerated")
        << true
        << QStringList{"%1/gone.mp3: no such file or folder",
                       "%1/notes.txt: not an MP3 or MP2 file (the name must end in .mp3 or .mp2)"};
    QTest::newRow("errors not tolerated")
        << false
        << QStringList{"%1/text.mp3: no valid MPEG audio found (\"Tolerate errors in MPEG "
                       "headers\" on the Settings page adds such files)",
                       "%1/gone.mp3: no such file or folder",
                       "%1/notes.txt: not an MP3 or MP2 file (the name must end in .mp3 or .mp2)"};
}

void TestFMainUse::refusedFilesNamed()
{
    QFETCH(bool, tolerate);
    QFETCH(QStringList, expected);
    WriteTextFile(Path("text.mp3"), "no audio here");
    WriteTextFile(Path("notes.txt"), "no audio here");
    OpenWindow();
    if (!tolerate)
        Find<QCheckBox>("CBTolerateErrors")->click();
    // "I chose 4 files and got 2": one box says which were left out, and why.
    TMessageBoxAnswerer answerer({QMessageBox::Ok});
    m_form->AddFiles(
        {Mp3("a.mp3"), Path("text.mp3"), Path("gone.mp3"), Path("notes.txt"), Mp3("b.mp3")});
    QVERIFY(WaitForAdd(*m_form));
    QTRY_COMPARE_WITH_TIMEOUT(answerer.Texts().size(), 1, WaitMs);
    QStringList lines = answerer.Texts().first().split('\n');
    QCOMPARE(lines.takeFirst(), QString("%1 files could not be added:").arg(expected.size()));
    for (QString& line : expected)
        line = line.arg(m_dir->path());
    QCOMPARE(lines, expected);
    QCOMPARE(m_form->FileList().rowCount(), 5 - expected.size());

    // An add that takes every file says nothing.
    m_form->AddFiles({Mp3("c.mp3")});
    QVERIFY(WaitForAdd(*m_form));
    QCOMPARE(QApplication::activeModalWidget(), nullptr); // a box would be open by now
    QCOMPARE(answerer.Texts().size(), 1);
}

void TestFMainUse::manyRefusalsInStatusLine()
{
    QStringList files;
    for (int i = 0; i < 60; ++i) {
        files << Path(QString("note%1.txt").arg(i, 2, 10, QChar('0')));
        WriteTextFile(files.back(), "text");
    }
    OpenWindow({Mp3("a.mp3")});
    TMessageBoxAnswerer answerer({QMessageBox::Ok});
    m_form->AddFiles(files);
    QVERIFY(WaitForAdd(*m_form));
    auto* status = Find<QLabel>("StatusText");
    QCOMPARE(StatusText(), QString("60 files could not be added; point here for the list"));
    const QStringList tip = status->toolTip().split('\n');
    QCOMPARE(tip.size(), 41);
    QVERIFY(tip.first().startsWith(files.first() + ": not an MP3 or MP2 file"));
    QCOMPARE(tip.last(), QString("and 20 more"));
    QCOMPARE(answerer.Texts(), QStringList{}); // no box for so many

    // The note stays while rows are only selected, and goes with the next change of the list.
    Select({0});
    QVERIFY(StatusText().startsWith("60 files"));
    Find<QPushButton>("BtnSortList")->click();
    QVERIFY(StatusText().startsWith("1 Files / "));
    QCOMPARE(status->toolTip(), QString());
}

void TestFMainUse::refusalsBeforeQuestions_data()
{
    QTest::addColumn<QString>("output");  // the output's name, in the test's folder
    QTest::addColumn<bool>("cue");        // with a CUE sheet
    QTest::addColumn<QString>("refused"); // the name the message names
    QTest::addColumn<QString>("message");
    QTest::newRow("output is an input")
        << "b.mp3" << false << "b.mp3"
        << "%1 is one of the files to merge. Choose another name for the output.";
    QTest::newRow("output is a folder") << "folder.mp3" << false << "folder.mp3"
                                        << "%1 is a folder. Choose a file name for the output.";
    // out.cue is another name of the input c.mp3 (a hard link).
    QTest::newRow("CUE sheet is an input")
        << "out.mp3" << true << "out.cue"
        << "%1 is one of the files to merge. Choose another name for the output.";
}

void TestFMainUse::refusalsBeforeQuestions()
{
    QFETCH(QString, output);
    QFETCH(bool, cue);
    QFETCH(QString, refused);
    QFETCH(QString, message);
    // Different bit rates, so that the format warning would come as well.
    const QString a = Mp3("a.mp3");
    const QString b = Path("b.mp3");
    WriteMpegFile(b, Mp3Frame(11), 40);
    const QString c = Mp3("c.mp3");
    QCOMPARE(
        ::link(QFile::encodeName(c).constData(), QFile::encodeName(Path("out.cue")).constData()),
        0);
    QDir().mkpath(Path("folder.mp3"));
    OpenWindow({a, b, c});
    if (cue)
        Find<QCheckBox>("CBCreateCUEFile")->click();
    Find<QLineEdit>("Edit1")->setText(Path(output));
    const QByteArray before = ReadFile(b) + ReadFile(c);

    // One message names the file; no "Overwrite?", no format warning, nothing written.
    QCOMPARE(Merge({QMessageBox::Ok}), QStringList{message.arg(Path(refused))});
    QVERIFY(m_form->isVisible());
    QCOMPARE(ReadFile(b) + ReadFile(c), before);
    QVERIFY(!QFileInfo::exists(Path("out.mp3")));
    QCOMPARE(m_form->focusWidget(), Find<QWidget>("Edit1")); // to type another name
}

void TestFMainUse::noStaleResult()
{
    OpenWindow({Mp3("a.mp3"), Mp3("b.mp3")});
    Find<QLineEdit>("Edit1")->setText(Path("out.mp3"));
    QCOMPARE(Merge(), QStringList{});
    QVERIFY(StatusText().startsWith("Wrote "));
    // A failed merge: its own line, not the last one's.
    WriteTextFile(Path("blocker"), "not a folder");
    Find<QLineEdit>("Edit1")->setText(Path("blocker/out.mp3"));
    QCOMPARE(Merge({QMessageBox::Ok}).size(), 1);
    QCOMPARE(StatusText(), QString("Merge failed; no output was written"));
    // Refused before it starts: the line shows the list again.
    Find<QLineEdit>("Edit1")->setText(Path("out.mp3"));
    QCOMPARE(Merge({QMessageBox::No}).size(), 1);
    QVERIFY2(StatusText().startsWith("Merge failed"), qPrintable(StatusText()));
    QCOMPARE(Merge({QMessageBox::Yes}).size(), 1);
    QVERIFY(StatusText().startsWith("Wrote "));
}

void TestFMainUse::joinedShare_data()
{
    QTest::addColumn<QList<qint64>>("inputBytes");
    QTest::addColumn<qint64>("bytesDone");
    QTest::addColumn<int>("inputsJoined");
    QTest::addColumn<int>("whole");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("withoutAudio");
    QTest::newRow("87 % of the 17th")
        << QList<qint64>(40, 1000) << qint64(16 * 1000 + 875) << 16 << 16 << 87 << 0;
    QTest::newRow("none of the next") << QList<qint64>{100, 200} << qint64(100) << 1 << 1 << 0 << 0;
    QTest::newRow("just short of the end")
        << QList<qint64>{100, 200} << qint64(299) << 1 << 1 << 99 << 0;
    QTest::newRow("all joined") << QList<qint64>{100, 200} << qint64(300) << 2 << 2 << 0 << 0;
    // A file without audio adds no bytes: the share is of the first one with some.
    QTest::newRow("without audio between")
        << QList<qint64>{100, 0, 0, 400} << qint64(300) << 3 << 3 << 50 << 2;
    QTest::newRow("nothing copied") << QList<qint64>{100} << qint64(0) << 0 << 0 << 0 << 0;
}

void TestFMainUse::joinedShare()
{
    QFETCH(QList<qint64>, inputBytes);
    QFETCH(qint64, bytesDone);
    QFETCH(int, inputsJoined);
    QFETCH(int, whole);
    QFETCH(int, percent);
    QFETCH(int, withoutAudio);
    MergeJobResult result;
    result.Inputs = static_cast<std::size_t>(inputBytes.size());
    result.Copy.InputBytes.assign(inputBytes.begin(), inputBytes.end());
    result.Copy.BytesDone = bytesDone;
    result.Copy.InputsJoined = static_cast<std::size_t>(inputsJoined);
    const JoinedShareInfo share = JoinedShare(result);
    QCOMPARE(share.WholeInputs, static_cast<std::size_t>(whole));
    QCOMPARE(share.PercentOfNext, percent);
    QCOMPARE(share.WithoutAudio, static_cast<std::size_t>(withoutAudio));
    QCOMPARE(share.WithAudio, static_cast<std::size_t>(inputBytes.size() - withoutAudio));
}

void TestFMainUse::moveAndRemoveSeveral()
{
    OpenWindow({Mp3("A.mp3"), Mp3("B.mp3"), Mp3("C.mp3"), Mp3("D.mp3"), Mp3("E.mp3")});
    auto* view = Find<TFileListView>("ListView1");
    auto* up = Find<QToolButton>("BtnMoveUp");
    auto* down = Find<QToolButton>("BtnMoveDown");
    QVERIFY(!up->isEnabled() && !down->isEnabled()); // nothing selected
    Select({1, 3});
    QVERIFY(up->isEnabled() && down->isEnabled());
    view->setFocus();

    // Ctrl+Up and Ctrl+Down in the list, and the buttons: the selected rows move together and
    // stay selected.
    QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(Captions(), (QStringList{"B.mp3", "A.mp3", "D.mp3", "C.mp3", "E.mp3"}));
    QCOMPARE(view->SelectedRows(), (std::vector<int>{0, 2}));
    QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier); // B stays on top, D goes on
    QCOMPARE(Captions(), (QStringList{"B.mp3", "D.mp3", "A.mp3", "C.mp3", "E.mp3"}));
    down->click();
    down->click();
    QCOMPARE(Captions(), (QStringList{"A.mp3", "C.mp3", "B.mp3", "D.mp3", "E.mp3"}));
    QCOMPARE(view->SelectedRows(), (std::vector<int>{2, 3}));
    up->click();
    QCOMPARE(Captions(), (QStringList{"A.mp3", "B.mp3", "D.mp3", "C.mp3", "E.mp3"}));
    QVERIFY(StatusText().startsWith("5 Files / "));
    // The output name follows the first row, which did not change; the details too.
    QCOMPARE(Find<QLineEdit>("Edit1")->text(), Path("output.mp3"));

    // Removed together, by the button and by Delete.
    Find<QPushButton>("BtnRemoveFiles")->click();
    QCOMPARE(Captions(), (QStringList{"A.mp3", "C.mp3", "E.mp3"}));
    QCOMPARE(view->SelectedRows(), std::vector<int>{});
    Select({0, 2});
    QTest::keyRelease(view, Qt::Key_Delete);
    QCOMPARE(Captions(), QStringList{"C.mp3"});
    QVERIFY(StatusText().startsWith("1 Files / "));
}

void TestFMainUse::tabOrder()
{
    OpenWindow({Mp3("a.mp3"), Mp3("b.mp3")});
    Select({0});
    // With every option on, so that the dependent ones can take the focus too.
    for (const char* box : {"CBAddID3v1Tag", "CBAddID3v2Tag", "CBCreateCUEFile"})
        Find<QCheckBox>(box)->click();
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get(), WaitMs));
    auto* pages = Find<QTabWidget>("PageControl1");
    const auto walk = [&](QWidget* first) {
        first->setFocus();
        QStringList order{NamedWidget(QApplication::focusWidget())};
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            // Every stop is a control the user sees.
            if (focus == nullptr || !focus->isVisible() || !focus->isEnabled() ||
                qobject_cast<QScrollArea*>(focus) != nullptr)
                return order << "invisible stop: " + NamedWidget(focus);
            if (focus == first)
                return order;
            order << NamedWidget(focus);
        }
        return order << "no way back";
    };
    // The Merge page in reading order: the fields left, then the set and the button right, the
    // output name, the buttons from left to right, the list.
    QCOMPARE(walk(Find<QWidget>("edArtist")),
             (QStringList{"edArtist",       "edTitle",       "edAlbum",
                          "edTrack",        "edYear",        "edGenre",
                          "edComment",      "RBShowID3v1",   "Edit1",
                          "Button1",        "BtnMergeFiles", "BtnAddFiles",
                          "BtnRemoveFiles", "BtnRemoveAll",  "BtnSortList",
                          "BtnPlay",        "BtnSplitFile",  "BtnMoveUp",
                          "BtnMoveDown",    "ListView1",     "qt_tabwidget_tabbar"}));
    // The Settings page: the options row by row.
    pages->setCurrentIndex(1);
    QCOMPARE(walk(Find<QWidget>("CBTolerateErrors")),
             (QStringList{"CBTolerateErrors", "CBAlwaysSortList", "CBAddID3v1Tag", "CBAddID3v2Tag",
                          "CBAddFirstID3v1Tag", "CBAddFirstID3v2Tag", "CBFixVBRHeader",
                          "CBAddChapters", "CBNaturalSort", "CBConformFormats", "CBGaplessSeams",
                          "CBLoudness", "edPauseSeconds", "CBTrimSilence", "CBCreateCUEFile",
                          "RBCueFilenames", "RBLaunch", "qt_tabwidget_tabbar"}));
}

void TestFMainUse::settingsInOneColumn()
{
    // The options of "Merge" in two columns where they fit, else in one: the Settings page
    // never scrolls sideways, and Tab keeps their reading order.
    OpenWindow();
    Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    auto* group = Find<TOptionsGroup>("MergeGroup");
    auto* scroll = Find<QScrollArea>("TabSheet2Scroll");
    const auto columns = [&](int width) {
        m_form->resize(width, 500);
        if (!QTest::qWaitFor([&] { return m_form->width() == width; }, WaitMs))
            qWarning("the window did not take the width %d", width);
        QCoreApplication::processEvents();
        return group->Columns();
    };
    QCOMPARE(columns(800), 2);
    QCOMPARE(Find<QCheckBox>("CBAlwaysSortList")->y(), Find<QCheckBox>("CBTolerateErrors")->y());
    QCOMPARE(columns(600), 1); // the width a scale of 2 leaves on a screen of 1280
    QVERIFY(Find<QCheckBox>("CBAlwaysSortList")->y() > Find<QCheckBox>("CBTolerateErrors")->y());
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    QVERIFY(group->width() <= scroll->viewport()->width());
    QCOMPARE(columns(800), 2);
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
}

void TestFMainUse::fileDialogSize()
{
    // The dialog opens in the current folder: a few files of different sizes there.
    Mp3("Album name - 01 - A title.mp3");
    WriteTextFile(Path("big.mp2"), QByteArray(3 * 1024 * 1024, 'x'));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    OpenWindow();
    QString failure = "no dialog";
    int polls = 0;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr)
            return false;
        // The detailed view, once the folder is read: every column at least as wide as its
        // entries, and all of them in view.
        auto* tree = dialog->findChild<QTreeView*>("treeView");
        const bool loaded =
            tree != nullptr && tree->isVisible() && tree->model()->rowCount(tree->rootIndex()) >= 2;
        failure.clear();
        if (loaded) {
            QHeaderView* header = tree->header();
            const QAbstractItemView* view = tree;
            int sum = 0;
            for (int column = 0; column < header->count(); ++column) {
                if (header->isSectionHidden(column))
                    continue;
                sum += header->sectionSize(column);
                if (header->sectionSize(column) < view->sizeHintForColumn(column))
                    failure += QString("column %1 is %2 wide, its entries want %3; ")
                                   .arg(column)
                                   .arg(header->sectionSize(column))
                                   .arg(view->sizeHintForColumn(column));
            }
            if (header->count() < 4 || sum > tree->viewport()->width())
                failure += QString("%1 columns, %2 pixels in a view of %3")
                               .arg(header->count())
                               .arg(sum)
                               .arg(tree->viewport()->width());
        } else {
            failure = "the folder was not read";
        }
        // The fit follows the reading of the folder: tried again until it has happened.
        if (!failure.isEmpty() && ++polls < 500)
            return false;
        dialog->reject();
        return true;
    });
    Find<QPushButton>("BtnAddFiles")->click();
    QDir::setCurrent(previous);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_MAIN(TestFMainUse)
#include "tst_FMainUse.moc"
