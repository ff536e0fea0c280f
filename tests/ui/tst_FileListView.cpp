// The input list's view over its model with several rows selected: the moves of the model
// (by a place, above a row, to the end) and the selection that follows them, removing several
// rows, selecting with Shift and Ctrl, the keys the view announces, and a row drag with its drop
// line.

#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using varnholt::TFileInfo;
using varnholt::TFileListModel;
using varnholt::TFileListView;
using varnholt::uitest::ListRow;
using varnholt::uitest::WaitMs;

namespace {

// Rows named by single letters, A, B, C, ...
QString Letters(const TFileListModel& model)
{
    QString letters;
    for (int row = 0; row < model.rowCount(); ++row)
        letters += model.Caption(row);
    return letters;
}

std::vector<int> RowsOf(const QString& selected, const QString& letters)
{
    std::vector<int> rows;
    for (const QChar letter : selected)
        rows.push_back(static_cast<int>(letters.indexOf(letter)));
    return rows;
}

} // namespace

class TestFileListView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void moveBy_data();
    void moveBy();
    void moveAbove_data();
    void moveAbove();
    void removeRows();
    void shiftAndCtrlSelect();
    void keys();
    void dragRows_data();
    void dragRows();
    void filesDropped();

private:
    // Fills the model with one row per letter and shows the view.
    void Fill(const QString& letters);
    void Select(const QString& letters);
    // A drag of the selected rows entering the view, moved to `point` and dropped there.
    void DragTo(const QPoint& point, bool drop);

    std::unique_ptr<TFileListModel> m_model;
    std::unique_ptr<TFileListView> m_view;
};

void TestFileListView::init()
{
    m_model = std::make_unique<TFileListModel>();
    m_view = std::make_unique<TFileListView>();
    m_view->setModel(m_model.get());
    m_view->resize(500, 300);
}

void TestFileListView::cleanup()
{
    m_view.reset();
    m_model.reset();
}

void TestFileListView::Fill(const QString& letters)
{
    for (const QChar letter : letters)
        m_model->Append(ListRow(letter));
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get(), WaitMs));
}

void TestFileListView::Select(const QString& letters)
{
    m_view->SelectRows(RowsOf(letters, Letters(*m_model)));
}

void TestFileListView::moveBy_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("changed");
    QTest::newRow("one up") << "C" << -1 << "ACBDEF" << true;
    QTest::newRow("one down") << "C" << 1 << "ABDCEF" << true;
    QTest::newRow("block up") << "CD" << -1 << "ACDBEF" << true;
    QTest::newRow("block down") << "CD" << 1 << "ABECDF" << true;
    QTest::newRow("scattered up") << "BDF" << -1 << "BADCFE" << true;
    QTest::newRow("scattered down") << "ACE" << 1 << "BADCFE" << true;
    // Rows packed against the end stay; the others still move.
    QTest::newRow("top stays, rest up") << "ABD" << -1 << "ABDCEF" << true;
    QTest::newRow("bottom stays, rest down") << "CEF" << 1 << "ABDCEF" << true;
    QTest::newRow("first up") << "A" << -1 << "ABCDEF" << false;
    QTest::newRow("last down") << "F" << 1 << "ABCDEF" << false;
    QTest::newRow("all") << "ABCDEF" << 1 << "ABCDEF" << false;
    QTest::newRow("none") << "" << -1 << "ABCDEF" << false;
}

void TestFileListView::moveBy()
{
    QFETCH(QString, selected);
    QFETCH(int, step);
    QFETCH(QString, expected);
    QFETCH(bool, changed);
    Fill("ABCDEF");
    Select(selected);
    QCOMPARE(m_model->MoveRowsBy(m_view->SelectedRows(), step), changed);
    QCOMPARE(Letters(*m_model), expected);
    // The same files stay selected, wherever they went, and each row keeps its record.
    std::vector<int> expectedRows = RowsOf(selected, expected);
    std::sort(expectedRows.begin(), expectedRows.end());
    QCOMPARE(m_view->SelectedRows(), expectedRows);
    for (int row = 0; row < m_model->rowCount(); ++row)
        QCOMPARE(QString::fromStdString(m_model->Info(row).FileName),
                 QString("/music/") + expected[row]);
}

void TestFileListView::moveAbove_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("target"); // 6: the end
    QTest::addColumn<QString>("expected");
    QTest::newRow("one onto a later row") << "B" << 4 << "ACDBEF";
    QTest::newRow("one onto an earlier row") << "E" << 1 << "AEBCDF";
    QTest::newRow("one to the end") << "B" << 6 << "ACDEFB";
    QTest::newRow("block to the end") << "BC" << 6 << "ADEFBC";
    QTest::newRow("scattered onto a row between") << "BE" << 3 << "ACBEDF";
    QTest::newRow("scattered to the start") << "CF" << 0 << "CFABDE";
    QTest::newRow("onto a selected row") << "BD" << 3 << "ACBDEF";
    QTest::newRow("onto itself") << "C" << 2 << "ABCDEF";
    QTest::newRow("last to the end") << "F" << 6 << "ABCDEF";
}

void TestFileListView::moveAbove()
{
    QFETCH(QString, selected);
    QFETCH(int, target);
    QFETCH(QString, expected);
    Fill("ABCDEF");
    Select(selected);
    QCOMPARE(m_model->MoveRowsAbove(m_view->SelectedRows(), target), expected != "ABCDEF");
    QCOMPARE(Letters(*m_model), expected);
    std::vector<int> expectedRows = RowsOf(selected, expected);
    std::sort(expectedRows.begin(), expectedRows.end());
    QCOMPARE(m_view->SelectedRows(), expectedRows);
    QVERIFY(!m_model->MoveRowsAbove(m_view->SelectedRows(), 7)); // beyond the end
}

void TestFileListView::removeRows()
{
    Fill("ABCDEF");
    m_model->RemoveRows({5, 0, 2, 3, 9, -1});
    QCOMPARE(Letters(*m_model), QString("BE"));
    QCOMPARE(m_model->Infos().size(), std::size_t{2});
    m_model->RemoveRows({});
    QCOMPARE(Letters(*m_model), QString("BE"));
}

void TestFileListView::shiftAndCtrlSelect()
{
    Fill("ABCDEF");
    auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        const QRect rect = m_view->visualRect(m_model->index(row, 0));
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, modifiers, rect.center());
    };
    click(1, Qt::NoModifier);
    click(3, Qt::ShiftModifier);
    QCOMPARE(m_view->SelectedRows(), (std::vector<int>{1, 2, 3}));
    click(5, Qt::ControlModifier);
    QCOMPARE(m_view->SelectedRows(), (std::vector<int>{1, 2, 3, 5}));
    QCOMPARE(m_view->SelectedRow(), 5); // the details follow the row clicked last
    click(2, Qt::ControlModifier);
    QCOMPARE(m_view->SelectedRows(), (std::vector<int>{1, 3, 5}));
    QCOMPARE(m_view->SelectedRow(), 1); // the current row is no longer selected: the first
    // Shift with the arrow keys extends the selection too.
    click(0, Qt::NoModifier);
    QTest::keyClick(m_view.get(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(m_view->SelectedRows(), (std::vector<int>{0, 1}));
}

void TestFileListView::keys()
{
    Fill("ABC");
    QSignalSpy moves(m_view.get(), &TFileListView::MoveRequested);
    QSignalSpy deletes(m_view.get(), &TFileListView::DeleteReleased);
    Select("B");
    QTest::keyClick(m_view.get(), Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(m_view.get(), Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(moves.size(), 2);
    QCOMPARE(moves[0][0].toInt(), -1);
    QCOMPARE(moves[1][0].toInt(), 1);
    QCOMPARE(m_view->SelectedRows(), std::vector<int>{1}); // the view itself moved nothing

    // Up without Ctrl moves the selection, as ever; Delete is announced on release.
    QTest::keyClick(m_view.get(), Qt::Key_Up);
    QCOMPARE(moves.size(), 2);
    QCOMPARE(m_view->SelectedRows(), std::vector<int>{0});
    QTest::keyPress(m_view.get(), Qt::Key_Delete);
    QCOMPARE(deletes.size(), 0);
    QTest::keyRelease(m_view.get(), Qt::Key_Delete);
    QCOMPARE(deletes.size(), 1);
}

void TestFileListView::DragTo(const QPoint& point, bool drop)
{
    QMimeData mime;
    mime.setData(TFileListView::RowMimeType, "rows");
    QDragEnterEvent enter(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view->viewport(), &move);
    QVERIFY(move.isAccepted());
    if (!drop)
        return;
    QDropEvent dropEvent(QPointF(point), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view->viewport(), &dropEvent);
    QVERIFY(dropEvent.isAccepted());
}

void TestFileListView::dragRows_data()
{
    QTest::addColumn<int>("overRow"); // -1: the empty area below the last row
    QTest::addColumn<int>("target");
    QTest::newRow("over a row") << 1 << 1;
    QTest::newRow("over the last row") << 3 << 3;
    QTest::newRow("below the last row") << -1 << 4;
}

void TestFileListView::dragRows()
{
    QFETCH(int, overRow);
    QFETCH(int, target);
    Fill("ABCD");
    Select("AC");
    QSignalSpy dropped(m_view.get(), &TFileListView::RowsDropped);
    const QRect last = m_view->visualRect(m_model->index(3, 0));
    const QPoint point = overRow >= 0 ? m_view->visualRect(m_model->index(overRow, 0)).center()
                                      : last.center() + QPoint(0, last.height() * 3);
    QCOMPARE(m_view->DropIndicatorRow(), -1);

    // While dragged, the line shows where the rows would land; a drag that leaves takes it away.
    DragTo(point, false);
    QCOMPARE(m_view->DropIndicatorRow(), target);
    QDragLeaveEvent leave;
    QApplication::sendEvent(m_view->viewport(), &leave);
    QCOMPARE(m_view->DropIndicatorRow(), -1);

    // Dropped: every selected row goes, above the row under the point or to the end.
    DragTo(point, true);
    QCOMPARE(m_view->DropIndicatorRow(), -1);
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped[0][0].value<std::vector<int>>(), (std::vector<int>{0, 2}));
    QCOMPARE(dropped[0][1].toInt(), target);
    QCOMPARE(Letters(*m_model), QString("ABCD")); // the window moves them
}

void TestFileListView::filesDropped()
{
    Fill("AB");
    QSignalSpy files(m_view.get(), &TFileListView::FilesDropped);
    QSignalSpy rows(m_view.get(), &TFileListView::RowsDropped);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/music/x.mp3"), QUrl("https://example.org/y.mp3")});
    const QPoint point = m_view->visualRect(m_model->index(0, 0)).center();
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(m_view->DropIndicatorRow(), -1); // files land at the end: no line
    QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view->viewport(), &drop);
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0][0].toStringList(), QStringList{"/music/x.mp3"});
    QCOMPARE(rows.size(), 0);
}

QTEST_MAIN(TestFileListView)
#include "tst_FileListView.moc"
