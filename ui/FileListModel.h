#pragma once
// The input list of the main window: one row per input file, each owning its TFileInfo record
// and the seven column texts made from it. Sorting, moving and removing are model operations.

#include "merge/FileInfo.h"
#include "merge/InputFiles.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <vector>

class QLocale;

namespace varnholt {

// The comparison of the list's sort and of the folders' order: the locale's case-sensitive
// collation, digits compared as characters. Each call makes its own collator, so the result
// may be used in another thread (one thread at a time).
TextCompare CollatorTextCompare(const QLocale& locale);

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 7;

    explicit TFileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The header text and width in pixels of each column.
    static QString ColumnHeader(int column);
    static int ColumnWidth(int column);

    // Appends a row for the record at the end of the list.
    void Append(const TFileInfo& info);
    // Appends a row for each record, in order, as one insertion.
    void Append(const std::vector<TFileInfo>& infos);
    // The record of a row; `row` must lie inside the list.
    const TFileInfo& Info(int row) const;
    // Every row's record, in list order.
    std::vector<TFileInfo> Infos() const;
    // The caption (file name column) of a row.
    QString Caption(int row) const;

    // Ascending by caption with the comparison of CollatorTextCompare for the default locale:
    // Plain compares digits as characters, Natural compares runs of digits by value (see
    // CompareNames). Rows with equal captions keep their order.
    void Sort(SortMode mode = SortMode::Plain);
    // Moves row `source` to just above row `target` (the row it is dropped on); both must lie
    // inside the list. Dropping a row on itself or on the row below it changes nothing.
    void MoveRowAbove(int source, int target);
    // Moves the rows `rows` (any order; rows outside the list are ignored) together, in their
    // order, to just above row `target`; `target` equal to the number of rows puts them at the
    // end. Returns whether the order changed. Persistent indexes (a view's selection) follow
    // their rows.
    bool MoveRowsAbove(const std::vector<int>& rows, int target);
    // Moves each of `rows` one place up (`step` -1) or down (`step` 1), past the row that is not
    // among them; rows already packed against the top (or bottom) stay. Returns whether the
    // order changed. Persistent indexes follow their rows.
    bool MoveRowsBy(const std::vector<int>& rows, int step);
    // Removes one row; nothing when `row` lies outside the list.
    void RemoveRow(int row);
    // Removes the rows `rows` (any order; rows outside the list are ignored).
    void RemoveRows(const std::vector<int>& rows);
    void RemoveAll();

private:
    struct Row {
        TFileInfo Info;
        QStringList Texts;
    };
    // Puts the rows in the order `order` (a permutation of the row numbers: the old row of each
    // new one) as one layout change.
    void Reorder(const std::vector<std::size_t>& order);
    // Which of the rows are among `rows`.
    std::vector<bool> Marked(const std::vector<int>& rows) const;
    std::vector<Row> m_rows;
};

} // namespace varnholt
