// The input list model: columns, sort, the drag-move rule and removing rows.

#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FileListModel.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using varnholt::SortMode;
using varnholt::TFileInfo;
using varnholt::TFileListModel;
using varnholt::uitest::ListRow;

namespace {

// Reads the captions back through the model in row order, so one QCOMPARE checks the whole order
// and the row count with it.
QStringList Captions(const TFileListModel& model)
{
    QStringList captions;
    for (int row = 0; row < model.rowCount(); ++row)
        captions << model.Caption(row);
    return captions;
}

// Appends one row at a time. Apart from the name the rows take ListRow's defaults, so they share
// one bit rate; tests that must tell records apart pass their own.
void Fill(TFileListModel& model, const QStringList& names)
{
    for (const QString& name : names)
        model.Append(ListRow(name));
}

} // namespace

// Each test builds its own model on the stack, so the tests depend on no order among themselves.
// The default locale is the one thing they share.
class TestFileListModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void columns();
    void moveRowAbove_data();
    void moveRowAbove();
    void moveKeepsRecords();
    void sort_data();
    void sort();
    void removeRow();
    void appendBatch();
};

// Qt Test calls this once before the other slots. The sort rows expect a certain collation, so the
// locale is fixed here and not taken from the machine.
void TestFileListModel::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestFileListModel::columns()
{
    TFileListModel model;
    const QStringList headers{"Filename",        "Bitrate",  "Samplingrate", "ChannelMode",
                              "Version & Layer", "Filesize", "Duration"};
    const QList<int> widths{240, 80, 80, 80, 120, 60, 70};
    QCOMPARE(model.columnCount(), 7);
    for (int column = 0; column < 7; ++column) {
        QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), headers[column]);
        QCOMPARE(TFileListModel::ColumnWidth(column), widths[column]);
    }

    // ListRow fills in the whole record, and the expected texts below are its defaults: a duration
    // of 3725 seconds, for instance, reads 1:02:05.
    model.Append(ListRow("Song.mp3"));
    const QStringList texts{"Song.mp3",         "128 kbps", "44100",  "Joint Stereo",
                            "MPEG 1 Layer III", "400 KB",   "1:02:05"};
    for (int column = 0; column < 7; ++column) {
        const QModelIndex index = model.index(0, column);
        QCOMPARE(model.data(index).toString(), texts[column]);
        const auto alignment = model.data(index, Qt::TextAlignmentRole).value<Qt::Alignment>();
        // Only the horizontal bits are tested, so a vertical flag in the same value makes no
        // difference.
        QCOMPARE(bool(alignment & Qt::AlignHCenter), column != 0);
        QCOMPARE(bool(alignment & Qt::AlignLeft), column == 0);
    }
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
}

// The target is a row number from before the move, and the source ends directly above the row that
// had it. For B onto D (1 to 3), taking B out shifts D up to row 2, so B lands in row 2 and D
// returns to row 3.
void TestFileListModel::moveRowAbove_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("B onto D") << 1 << 3 << QStringList{"A", "C", "B", "D"};
    QTest::newRow("D onto B") << 3 << 1 << QStringList{"A", "D", "B", "C"};
    QTest::newRow("A onto D") << 0 << 3 << QStringList{"B", "C", "A", "D"};
    QTest::newRow("D onto A") << 3 << 0 << QStringList{"D", "A", "B", "C"};
    QTest::newRow("B onto itself") << 1 << 1 << QStringList{"A", "B", "C", "D"};
    // B already lies directly above C, so nothing changes; the reverse, C onto B, is a real move.
    QTest::newRow("B onto C") << 1 << 2 << QStringList{"A", "B", "C", "D"};
    QTest::newRow("C onto B") << 2 << 1 << QStringList{"A", "C", "B", "D"};
    // Row 4 does not exist in a list of four, and this call leaves the order alone. MoveRowsAbove
    // differs: it takes the row count as a target meaning the end.
    QTest::newRow("below D") << 1 << 4 << QStringList{"A", "B", "C", "D"};
}

void TestFileListModel::moveRowAbove()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(QStringList, expected);
    TFileListModel model;
    Fill(model, {"A", "B", "C", "D"});
    model.MoveRowAbove(source, target);
    QCOMPARE(Captions(model), expected);
}

void TestFileListModel::moveKeepsRecords()
{
    TFileListModel model;
    model.Append(ListRow("A", 128));
    model.Append(ListRow("B", 192));
    model.Append(ListRow("C", 160));
    // Created after the appends. One rowsMoved, not a removal and an insertion, is what lets a
    // view's selection follow the row.
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    model.MoveRowAbove(2, 0);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(Captions(model), (QStringList{"C", "A", "B"}));
    QCOMPARE(model.Info(0).BitRate, 160);
    // The displayed text is checked beside the record, since both have to travel with the row.
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString("160 kbps"));
    QCOMPARE(model.Info(2).BitRate, 192);
}

// An order of {2, 1, 0} for the digits row means that original row 2, Track1, comes first, then
// Track10, then Track9.
void TestFileListModel::sort_data()
{
    QTest::addColumn<bool>("natural");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("order"); // the original rows, in sorted order
    // Digits compare as characters: 10 before 9.
    QTest::newRow("digits") << false << QStringList{"Track9.mp3", "Track10.mp3", "Track1.mp3"}
                            << QList<int>{2, 1, 0};
    // Locale collation: letters first by letter, lower case before upper case.
    QTest::newRow("case") << false << QStringList{"b.mp3", "B.mp3", "a.mp3", "A.mp3"}
                          << QList<int>{2, 3, 0, 1};
    // An accented letter sorts with its base letter, not after z.
    QTest::newRow("accents") << false << QStringList{"zebra.mp3", "\u00e9t\u00e9.mp3", "f.mp3"}
                             << QList<int>{1, 2, 0};
    // The two x.mp3 rows look alike, so the captions can't show a swap; the bit rates 100 and 102
    // that sort() assigns can.
    QTest::newRow("equal captions keep order")
        << false << QStringList{"x.mp3", "a.mp3", "x.mp3"} << QList<int>{1, 0, 2};
    QTest::newRow("empty") << false << QStringList{} << QList<int>{};

    // Natural: runs of digits by value, the rest by the same collation.
    QTest::newRow("natural digits")
        << true << QStringList{"Track9.mp3", "Track10.mp3", "Track1.mp3"} << QList<int>{2, 0, 1};
    // CD1 comes before CD2 and CD2 before CD10; the two CD2 names tie on the first number, and the
    // second puts 9 before 10.
    QTest::newRow("natural several numbers")
        << true << QStringList{"CD2 - 10.mp3", "CD10 - 1.mp3", "CD2 - 9.mp3", "CD1 - 20.mp3"}
        << QList<int>{3, 2, 0, 1};
    // Leading zeros: the same value; the collation of the whole names decides between them.
    QTest::newRow("natural leading zeros")
        << true << QStringList{"10.mp3", "02.mp3", "1.mp3", "2.mp3"} << QList<int>{2, 1, 3, 0};
    // Without digits, and around the numbers, the collation decides as in plain mode.
    QTest::newRow("natural case and accents")
        << true << QStringList{"b 2.mp3", "\u00e9 3.mp3", "a 10.mp3", "a 9.mp3", "B 2.mp3"}
        << QList<int>{3, 2, 0, 4, 1};
    // Longer than any integer type: compared digit by digit.
    QTest::newRow("natural long numbers")
        << true << QStringList{"123456789012345678901234567890.mp3", "99.mp3"} << QList<int>{1, 0};
    QTest::newRow("natural equal captions keep order")
        << true << QStringList{"x 1.mp3", "a.mp3", "x 1.mp3"} << QList<int>{1, 0, 2};
}

void TestFileListModel::sort()
{
    QFETCH(bool, natural);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, order);
    TFileListModel model;
    for (int i = 0; i < names.size(); ++i) {
        TFileInfo info = ListRow(names[i]);
        info.BitRate = 100 + i; // tells the records apart
        model.Append(info);
    }
    model.Sort(natural ? SortMode::Natural : SortMode::Plain);
    // QCOMPARE leaves the test on a mismatch, so the loop below can't index past the end of order.
    QCOMPARE(model.rowCount(), order.size());
    for (int row = 0; row < model.rowCount(); ++row) {
        // Each row keeps its own record and texts.
        QCOMPARE(model.Caption(row), names[order[row]]);
        QCOMPARE(model.Info(row).BitRate, 100 + order[row]);
        QCOMPARE(model.data(model.index(row, 1)).toString(),
                 QString("%1 kbps").arg(100 + order[row]));
    }
}

// Rows out of range, past the end or negative, are ignored and leave the list as it was.
void TestFileListModel::removeRow()
{
    TFileListModel model;
    Fill(model, {"A", "B", "C"});
    model.RemoveRow(5);
    model.RemoveRow(-1);
    QCOMPARE(Captions(model), (QStringList{"A", "B", "C"}));
    model.RemoveRow(1);
    QCOMPARE(Captions(model), (QStringList{"A", "C"}));
    QCOMPARE(model.Infos().size(), std::size_t{2});
    // The record holds the full path, while the caption shows only the name.
    QCOMPARE(model.Infos()[1].FileName, std::string("/music/C"));
    model.RemoveAll();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.Infos().empty());
}

void TestFileListModel::appendBatch()
{
    // Rows of an add arrive a batch at a time: one insertion, in order, behind the rows there.
    TFileListModel model;
    Fill(model, {"A"});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.Append(std::vector<TFileInfo>{ListRow("B", 192), ListRow("C", 160)});
    QCOMPARE(inserted.size(), 1);
    // The signal carries parent, first and last. With A in row 0, the batch of two takes rows 1 to
    // 2.
    QCOMPARE(inserted[0][1].toInt(), 1);
    QCOMPARE(inserted[0][2].toInt(), 2);
    QCOMPARE(Captions(model), (QStringList{"A", "B", "C"}));
    QCOMPARE(model.data(model.index(2, 1)).toString(), QString("160 kbps"));
    // An empty batch must announce nothing: Qt's beginInsertRows requires a last row no smaller
    // than the first, which zero rows can't give.
    model.Append(std::vector<TFileInfo>{});
    QCOMPARE(inserted.size(), 1);
}

QTEST_MAIN(TestFileListModel)
#include "tst_FileListModel.moc"
