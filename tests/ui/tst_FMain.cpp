// The main window driven through its own widgets: start-up and the enabling rules, the list
// commands, the output name, the status line and the details of the shown row, the file
// dialogs, the layout, the keys and the window's feedback. The settings file, the add, the tag
// editor in the window and the merge command have test programs of their own.

#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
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
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

using namespace varnholt;
using namespace varnholt::uitest;

namespace {

// Chooses a file in the dialog and accepts: typed, with no row of the dialog's own list
// selected (its folder model may select one while it loads).
void ChooseInDialog(QFileDialog* dialog, const QString& path)
{
    // selectFile also moves the dialog to the folder of an absolute path, which is why the bare
    // file name put into the name field below is enough to reach the file.
    dialog->selectFile(path);
    for (auto* view : dialog->findChildren<QAbstractItemView*>())
        if (view->selectionModel() != nullptr)
            view->selectionModel()->clearSelection();
    // Set after the selections are cleared, so the text that gets accepted is this name, whatever
    // the earlier steps left in the field.
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
        name->setText(QFileInfo(path).fileName());
    // QFileDialog::accept is protected while QDialog's is public, so the call goes through the
    // base class; being virtual, it still runs QFileDialog's own version with its checks on the
    // name. The dialog can therefore stay open after this call, and callers that depend on the
    // result look at isVisible().
    static_cast<QDialog*>(dialog)->accept();
}

} // namespace

// Each test opens its own window with OpenWindow and works on it through its object names, with
// Find, Path, Mp3 and the shared m_form coming from the base class. Some tests open a second
// window; pointers obtained from Find belong to the window they were looked up in and have to be
// fetched again after m_form is assigned. Qt Test runs the slots in the order of their
// declaration.
class TestFMain : public TWindowTestCase {
    Q_OBJECT
private slots:
    void startUp();
    void enablingRules();

    void outputNameKept();
    void detailsFollowSelection();
    void outputNameOfBareName();
    void statusLine();
    void fileDialogs();
    // Not a test of its own: Qt Test calls it before dragMoveRow, which then runs once for each
    // row of the table.
    void dragMoveRow_data();
    void dragMoveRow();
    void removeAndPlay();

    void columnsFit();
    void smallScreen();
    void uniqueAccelerators();
    void mergeButtonNeedsTwoRows();
    void feedback();
    void seamsInEndMessage();
};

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
    // The merge dialog already exists as soon as the window is open, but it stays hidden until a
    // merge starts.
    QVERIFY(!Find<TFMPEGmerge>("FMPEGmerge")->isVisible());
    QVERIFY(StatusText().isEmpty());

    // First start: the defaults, no genre selected.
    QCOMPARE(States(), DefaultStates);
    QVERIFY(Find<QRadioButton>("RBLaunch")->isChecked());
    QVERIFY(!Find<QRadioButton>("RadioButton2")->isEnabled());
    auto* genre = Find<QComboBox>("edGenre");
    QCOMPARE(genre->count(), 148);
    // Index -1 means that no entry is selected. As the box isn't editable either, a genre can come
    // only from its list.
    QCOMPARE(genre->currentIndex(), -1);
    QVERIFY(!genre->isEditable());

    // The texts are compared with their ampersands, so moving an Alt key to another letter fails
    // here even when the visible caption stays the same. uniqueAccelerators checks that the
    // letters don't collide.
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
        {"CBConformFormats", "Convert files whose format &differs"},
        {"CBGaplessSeams", "Gapless seams (re-encode a few frames at each &join)"},
        {"CBCreateCUEFile", "Create &CUE sheet for output file"},
        {"RBCueFilenames", "Use &filenames for track titles"},
        {"RBCueID3v1Tags", "&Use ID3v1 tag for track titles"},
        {"RBCueID3v2Tags", "If available us&e ID3v2 tag for track titles, else use ID3v1 tag"},
        {"RBLaunch", "Launch associated program"},
        {"RadioButton2", "Use mediaplayer"}};
    for (const auto& [name, caption] : captions)
        QCOMPARE(Find<QAbstractButton>(name)->text(), caption);
    // This is the button that opens the dialog for the output file. The search starts at the page
    // TabSheet1, and the other tests look it up in the same way.
    QCOMPARE(Find<QPushButton>("Button1", Find<QWidget>("TabSheet1"))->text(), QString("..."));
    const std::vector<std::pair<const char*, QString>> groups{
        {"GroupBox1", "MP3 Info"}, {"MergeGroup", "Merge"}, {"CUEGroup", "CUE sheet"},
        {"GroupBox4", "MP3 Play"}, {"GroupBox3", "Info"},   {"ShowEditID12", "Show/Edit"}};
    for (const auto& [name, caption] : groups)
        QCOMPARE(Find<QGroupBox>(name)->title(), caption);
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
    // In these strings the digit is the checked state and a trailing "d" means disabled. F1:1d is
    // the box left checked and then disabled above, F2:0 is enabled because V2 is on, and the
    // three CUE choices RF, R1 and R2 have lost their "d" because the CUE sheet is on.
    QCOMPARE(States(), "TE:1 V1:0 F1:1d SL:0 V2:1 F2:0 CU:1 RF:1 R1:0 R2:0 SE:0");
    Find<QRadioButton>("RBCueID3v2Tags")->click();
    cue->click();
    // Switching the CUE sheet off disables its three choices but keeps the one picked: R2 stays at
    // 1 and only gains the "d".
    QCOMPARE(States(), "TE:1 V1:0 F1:1d SL:0 V2:1 F2:0 CU:0 RF:0d R1:0d R2:1d SE:0");

    // "Always sort list" sorts nothing by itself.
    AddFile(Mp3("b.mp3"));
    AddFile(Mp3("a.mp3"));
    // Clicked after both rows are in, with b above a, so a sort triggered by the box itself would
    // show up as a changed order.
    Find<QCheckBox>("CBAlwaysSortList")->click();
    QCOMPARE(Captions(), (QStringList{"b.mp3", "a.mp3"}));
}

void TestFMain::outputNameKept()
{
    // The folders must exist before Mp3 writes its files into them.
    QDir().mkpath(Path("one"));
    QDir().mkpath(Path("two"));
    m_form = OpenWindow();
    auto* output = Find<QLineEdit>("Edit1");
    AddFile(Mp3("one/b.mp3"));
    QCOMPARE(output->text(), Path("one/output.mp3"));
    // Until the user names it, the output follows the first row, also when that row changes.
    AddFile(Mp3("two/a.mp3"));
    // The sort goes by file name and not by path: a.mp3 in "two" moves above b.mp3 in "one",
    // although "one" comes before "two". The first row is now in the other folder, and the output
    // name has to move there with it.
    Find<QPushButton>("BtnSortList")->click();
    QCOMPARE(output->text(), Path("two/output.mp3"));

    // A typed name is kept through adds, sorts and removes.
    output->clear();
    // Typed key by key because QLineEdit emits textEdited only for a user's edits, while setText
    // and clear emit textChanged alone.
    QTest::keyClicks(output, "/music/mine.mp3");
    // Each step from here on gives the list a new first row or empties it: 0.mp3 sorts to the top,
    // Remove all clears the rows and c.mp3 starts a new list in "two". A name that still followed
    // the first row would change.
    AddFile(Mp3("one/0.mp3"));
    Find<QPushButton>("BtnSortList")->click();
    Find<QPushButton>("BtnRemoveAll")->click();
    AddFile(Mp3("two/c.mp3"));
    QCOMPARE(output->text(), QString("/music/mine.mp3"));

    // So is one picked with "...".
    m_form = OpenWindow();
    output = Find<QLineEdit>("Edit1");
    // The handler is set up before the click because the click returns only once the modal dialog
    // is done. Returning false asks for another try, which happens while the modal widget is no
    // file dialog or while accepting has not closed it yet.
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
    // Selects the row and waits until its details are shown.
    auto select = [&](int row) {
        // ClearAndSelect with Rows replaces the old selection by the whole row, as a plain mouse
        // click would. The details follow later than the selection, hence the wait before a test
        // reads the fields.
        view->selectionModel()->select(m_form->FileList().index(row, 0),
                                       QItemSelectionModel::ClearAndSelect |
                                           QItemSelectionModel::Rows);
        return WaitForDetails(*m_form);
    };
    QCOMPARE(title->text(), QString("C")); // no selection: the first row
    QVERIFY(select(1));
    QCOMPARE(title->text(), QString("B"));
    // Only the release of the key is sent, and that alone removes the selected row. removeAndPlay
    // checks the same with Shift held.
    QTest::keyRelease(view, Qt::Key_Delete);
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(Captions(), (QStringList{"c.mp3", "a.mp3"}));
    QCOMPARE(title->text(), QString("C")); // the selected row is gone: the first row

    // After b.mp3 is gone the rows are c and a, so row 1 is now a.mp3.
    QVERIFY(select(1));
    QCOMPARE(title->text(), QString("A"));
    view->selectionModel()->clearSelection();
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(title->text(), QString("C"));
    // Nothing is selected at this point, so the details belong to whatever row is first. The sort
    // changes that from c to a without touching the selection.
    Find<QPushButton>("BtnSortList")->click();
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(title->text(), QString("A")); // sorted: a new first row

    QVERIFY(select(0));
    Find<QPushButton>("BtnRemoveFiles")->click();
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(title->text(), QString("C"));
    QVERIFY(!duration->text().isEmpty());

    // A row dragged onto another: nothing selected afterwards, so the first row.
    AddFile(Mp3("d.mp3", {}, ID3v1Tag("D", "", 1, 1)));
    QVERIFY(select(1));
    // A drag within the list carries the number of the source row as decimal text. Row 1 is d.mp3
    // here, because only c.mp3 was left when it was added.
    QMimeData mime;
    mime.setData(TFileListView::RowMimeType, QByteArray::number(1));
    // visualRect gives viewport coordinates, so both events go to the viewport and not to the view
    // itself. They are sent as enter and then drop, in the order a real drag delivers them.
    const QPoint point = view->visualRect(m_form->FileList().index(0, 0)).center();
    QDragEnterEvent enter(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(QPointF(point), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    QVERIFY(WaitForDetails(*m_form));
    QCOMPARE(Captions(), (QStringList{"d.mp3", "c.mp3"}));
    QCOMPARE(title->text(), QString("D"));

    // There is no wait here, unlike after the other changes: emptying the list has to clear the
    // fields at once, and with them the tag set that the panel holds.
    Find<QPushButton>("BtnRemoveAll")->click();
    QVERIFY(title->text().isEmpty());
    QVERIFY(duration->text().isEmpty());
    QCOMPARE(Panel()->ID3v1Set().Title, std::string());
}

void TestFMain::outputNameOfBareName()
{
    // A bare name keeps the output in the current folder, beside the input.
    const QString previous = QDir::currentPath();
    // The bare name resolves only against the current folder, so that has to be the folder Mp3
    // writes to while the file is added.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    Mp3("bare.mp3");
    m_form = OpenWindow();
    AddFile("bare.mp3");
    // Restored before the checks: a failing QCOMPARE leaves the function at once, and the tests
    // after this one would then run in the wrong folder.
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
    // The count is the smallest that reaches 25 hours: 3,445,313 x 1152 / 44100 is 90000.013 s,
    // while one frame less gives 89999.987 s. Being longer than a day, it also shows that the
    // hours don't wrap at 24.
    WriteXingFile(longFile, 3'445'313);
    AddFile(longFile);
    // Column 1 holds the kind of bit rate and column 6 the duration. The same duration text
    // appears in the status line.
    QCOMPARE(m_form->FileList().data(m_form->FileList().index(0, 1)).toString(), QString("VBR"));
    QCOMPARE(m_form->FileList().data(m_form->FileList().index(0, 6)).toString(),
             QString("25:00:00"));
    const qint64 size = QFileInfo(longFile).size();
    QCOMPARE(StatusText(), QString("1 Files / 25:00:00 / %1 KB").arg(size / 1024));

    const QString other = Mp3("other.mp3"); // 40 frames of 417 bytes: 1.04 s
    AddFile(other);
    // 90000.013 s and 1.045 s make 90001.058 s, shown as 25:00:01. The byte sizes are added before
    // the division by 1024, so the rounding down happens once for the total and not once for each
    // file.
    QCOMPARE(StatusText(),
             QString("2 Files / 25:00:01 / %1 KB").arg((size + QFileInfo(other).size()) / 1024));
    Find<QPushButton>("BtnRemoveFiles")->click(); // no selection: nothing
    QCOMPARE(m_form->FileList().rowCount(), 2);
    Find<QPushButton>("BtnRemoveAll")->click();
    QCOMPARE(m_form->FileList().rowCount(), 0);
    QCOMPARE(StatusText(), QString("0 Files / 0:00:00 / 0 KB"));
    // With no row left there is nothing to follow, and the name keeps the folder of the last first
    // row.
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
        // file and untilClosed are captured by value because chooseNext has returned by the time
        // the dialog appears. title and filters are captured by reference, as they live in the
        // test and are read after the click.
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
    // The dialog is finished when the click returns, but the add it starts may not be, so the rows
    // are read only after WaitForAdd.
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

    // Cancelling must leave the name picked before. The handler reports success only after it has
    // met a file dialog, so any other modal widget makes it try again.
    OnNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog != nullptr)
            dialog->reject();
        return dialog != nullptr;
    });
    Find<QPushButton>("Button1", Find<QWidget>("TabSheet1"))->click();
    QCOMPARE(Find<QLineEdit>("Edit1")->text(), chosen);
}

void TestFMain::dragMoveRow_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target"); // 4: below the last row
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("movedTo"); // the dragged row's place afterwards, still selected
    // Source and target are row numbers before the move, and a row dropped on another goes in
    // front of it. For B onto D, taking B out moves D from row 3 to row 2, so B ends up at 2; for
    // D onto B nothing above the target shifts, so D lands at 1.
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
    // Written before the window opens, so that the window starts with sorting on. The expected
    // orders are unsorted, which shows that a move by hand is not undone by "Always sort list".
    UseSettings(ConfigHome(), "[Merge]\nAlways Sort List=1\n");
    m_form = OpenWindow({Mp3("A.mp3"), Mp3("B.mp3"), Mp3("C.mp3"), Mp3("D.mp3")});
    auto* view = Find<TFileListView>("ListView1");
    view->selectionModel()->select(m_form->FileList().index(source, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Row 4 doesn't exist and would give an empty rectangle, so the last row serves as the base.
    // For target 4 the point then lies three row heights below the centre of D, in the empty part
    // of the list.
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
    // The selection goes with the dragged row to its new place instead of staying at the old row
    // number.
    QCOMPARE(view->SelectedRows(), std::vector<int>{movedTo});
    QVERIFY(StatusText().startsWith("4 Files / "));
}

void TestFMain::removeAndPlay()
{
    m_form = OpenWindow({Mp3("A.mp3"), Mp3("B.mp3"), Mp3("C.mp3")});
    auto* view = Find<TFileListView>("ListView1");
    // The test's own handler for "file" URLs takes the place of a player: what the window opens is
    // noted in m_opened and no program is started.
    Find<QPushButton>("BtnPlay")->click();
    QVERIFY(m_opened.isEmpty()); // nothing selected

    view->selectionModel()->select(m_form->FileList().index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Find<QPushButton>("BtnPlay")->click();
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(Path("B.mp3"))});

    QTest::keyRelease(view, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(Captions(), (QStringList{"A.mp3", "C.mp3"}));
    QCOMPARE(view->SelectedRow(), -1);
    // The removal left nothing selected, so a second Delete must not take the row that moved up
    // into the gap.
    QTest::keyRelease(view, Qt::Key_Delete);
    QCOMPARE(Captions(), (QStringList{"A.mp3", "C.mp3"}));

    view->selectionModel()->select(m_form->FileList().index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Find<QPushButton>("BtnRemoveFiles")->click();
    QCOMPARE(Captions(), QStringList{"A.mp3"});
    QVERIFY(StatusText().startsWith("1 Files / "));
}

void TestFMain::columnsFit()
{
    const QStringList files{Mp3("a.mp3"), Mp3("b.mp3", {}, {}, 9, true)};
    m_form = OpenWindow(files);
    auto* view = Find<TFileListView>("ListView1");
    // A failed QVERIFY2 in here leaves only the lambda. The test is marked as failed, but the
    // checks that follow and the lines after them still run.
    auto check = [&](const char* when) {
        const QFontMetrics metrics(view->font());
        const QFontMetrics headerMetrics(view->header()->font());
        // The least width of each column, in column order. The first is "Filename", and the 240
        // used further down is this same value.
        const QList<int> partWidths{240, 80, 80, 80, 120, 60, 70};
        int sum = 0;
        for (int column = 0; column < partWidths.size(); ++column) {
            const int width = view->columnWidth(column);
            sum += width;
            QVERIFY2(width >= partWidths[column], when);
            const QString header = TFileListModel::ColumnHeader(column);
            QVERIFY2(width > headerMetrics.horizontalAdvance(header), when);
            // Column 0 is left out of the loop because "Filename" gets what the other columns
            // leave over and may be narrower than a long name. For the others the width must
            // exceed the text, not just equal it.
            for (int row = 0; column > 0 && row < m_form->FileList().rowCount(); ++row) {
                const QString text = m_form->FileList().index(row, column).data().toString();
                QVERIFY2(width > metrics.horizontalAdvance(text), qPrintable(when + text));
            }
        }
        // "Filename" takes the rest of the width, no more.
        QVERIFY2(sum >= view->viewport()->width(), when);
        // At its least width of 240 the column can't give way any further, so the sum may then
        // exceed the viewport. Above 240 there was width to spare, and the columns must fill the
        // viewport exactly.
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
    // Read before m_form is replaced, while the first window still exists. The second window is
    // not resized, so the last check is about the size a window opens with.
    const QSize screen = m_form->screen()->availableGeometry().size();
    m_form = OpenWindow();
    QVERIFY(m_form->width() <= screen.width() && m_form->height() <= screen.height());
}

void TestFMain::uniqueAccelerators()
{
    m_form = OpenWindow();
    // An ampersand followed by a character other than another ampersand marks that character as
    // the Alt key: "Mer&ge" gives g.
    static const QRegularExpression mnemonic("&([^&])");
    auto* pages = Find<QTabWidget>("PageControl1");
    // Alt keys reach the controls of the page shown and the page tabs, which are always shown:
    // among those, each key belongs to one control.
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        std::map<QChar, QString> seen;
        auto take = [&](const QWidget* widget, const QString& text) {
            // findChildren also returns widgets inside child dialogs such as the merge dialog, and
            // those on the hidden page. The first condition drops the former, since their window()
            // is the dialog, and the second drops the latter.
            if (widget->window() != m_form.get() || !widget->isVisibleTo(m_form.get()))
                return;
            const QRegularExpressionMatch match = mnemonic.match(text);
            if (!match.hasMatch())
                return;
            // Alt keys ignore case, so "&Sort" and a lower-case "&s" would collide; both are
            // stored under the same key.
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
        // Keeps the check from passing with nothing compared, as it would if the filter above
        // dropped nearly every widget.
        QVERIFY(seen.size() >= 15);
    }
    pages->setCurrentIndex(0);

    // Every field's label has an Alt key and names the field as its buddy.
    for (const char* field :
         {"edArtist", "edTitle", "edAlbum", "edTrack", "edYear", "edGenre", "edComment", "Edit1"}) {
        const QWidget* widget = Find<QWidget>(field);
        // A label's Alt key moves the focus to its buddy, so a field needs both: a label that
        // names it and a marked letter in that label.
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
    // T and F also mark "&Tolerate errors in MPEG headers" and "Use &filenames for track titles".
    // On the first page they have to lead to the artist field and the output name, which works
    // because a key has to be unique only within the page shown.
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
    // Set up before the key is sent, because Ctrl+O returns only after the dialog has closed. The
    // handler rejects it, so no file is added.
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
    // Back to one row, the button must be disabled again: it follows the current number of rows,
    // not whether two were ever reached.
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
    // Two files of 40 frames make 80 x 1152 / 44100 = 2.09 s, shown as 0:00:02. Neither input
    // carries a LAME extension, so the length of the silence at the seam can't be told.
    QCOMPARE(StatusText(), QString("Wrote %1: %2 KB, 0:00:02, 2 files joined; the seam's silence "
                                   "is unknown")
                               .arg(output)
                               .arg(size / 1024));

    // Play with no program for the file: a box names it.
    QDesktopServices::unsetUrlHandler("file");
    auto* view = Find<TFileListView>("ListView1");
    view->selectionModel()->select(m_form->FileList().index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Must exist before the click, because the message box is modal and the click returns only
    // after it has been answered.
    TMessageBoxAnswerer answerer({QMessageBox::Ok});
    Find<QPushButton>("BtnPlay")->click();
    // Put back before the comparison, since a failing QCOMPARE returns at once and would leave the
    // tests that follow without the handler.
    QDesktopServices::setUrlHandler("file", this, "openUrl");
    QCOMPARE(answerer.Texts(), QStringList{"No program could be started to play " + b + "."});
}

// The end message adds up the silence of the seams whose inputs both carry a LAME extension and
// counts the others; the status line's tooltip has a line per seam.
void TestFMain::seamsInEndMessage()
{
    // Writes a LAME header frame that announces 40 frames, followed by those 40 frames. The delay
    // is the same in every file and only the padding differs, so the two seams can be told apart
    // by their length.
    const auto lameFile = [this](const QString& name, std::uint16_t padding) {
        test::LameSpec lame;
        lame.Delay = 576;
        lame.Padding = padding;
        const test::FrameSpec spec = Mp3Frame();
        const QString path = Path(name);
        test::WriteFileBytes(
            path.toStdString(),
            test::Concat({test::MakeLameFrame(spec, 40, 0, lame), test::MakeFrames(spec, 40)}));
        return path;
    };
    const QString a = lameFile("a.mp3", 1000);
    const QString b = lameFile("b.mp3", 1600);
    const QString c = Mp3("c.mp3");
    m_form = OpenWindow({a, b, a});
    const QString output = Path("joined.mp3");
    Find<QLineEdit>("Edit1")->setText(output);
    // The silence at a seam is the padding at the end of the left file plus the delay at the start
    // of the right one. The padding of the last a.mp3 has no seam after it and doesn't count: 1576
    // + 2176 = 3752 samples, or 85.08 ms, shown as 85.
    QCOMPARE(Merge(), QStringList{});
    // (1000 + 576) and (1600 + 576) samples at 44100 Hz: 35.7 and 49.3 ms.
    QVERIFY2(StatusText().endsWith(", 3 files joined; seams add 85 ms of silence"),
             qPrintable(StatusText()));
    const QString toolTip = Find<QLabel>("StatusText")->toolTip();
    QCOMPARE(toolTip, QString("Seams:\na.mp3 \u2192 b.mp3: 35.7 ms of silence\n"
                              "b.mp3 \u2192 a.mp3: 49.3 ms of silence"));

    // The second merge writes to the same name, so the first output is removed to let it start
    // without a file there.
    QVERIFY(QFile::remove(output));
    m_form = OpenWindow({a, b, c});
    Find<QLineEdit>("Edit1")->setText(output);
    QCOMPARE(Merge(), QStringList{});
    // Only the seam from a to b is known, and its 35.7 ms are rounded to 36 here, while the
    // tooltip keeps the decimal. c.mp3 has no LAME extension, so the seam before it is counted as
    // unknown and adds nothing to the sum.
    QVERIFY2(StatusText().endsWith(", 3 files joined; seams add 36 ms of silence, unknown at 1 "
                                   "seam"),
             qPrintable(StatusText()));
    QVERIFY(Find<QLabel>("StatusText")->toolTip().endsWith("b.mp3 \u2192 c.mp3: silence unknown"));
}

// Supplies main() with a QApplication and runs the class. The moc file has to be included below
// because the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_MAIN(TestFMain)
#include "tst_FMain.moc"
