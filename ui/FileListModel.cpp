/*
 * Keeps the input list as a vector of rows and reports its changes to attached views through Qt's
 * begin/end calls or layout signals. The column texts are made once, when a record is appended;
 * display, tooltips, captions and sorting read those stored strings. Sort, MoveRowsAbove and
 * MoveRowsBy first work out a permutation of row numbers and leave it to Reorder to move the rows
 * and the persistent indexes in one layout change. Appending, removing and the single-row move
 * edit the vector directly between the matching begin and end calls.
 */
#include "ui/FileListModel.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>

namespace varnholt {

namespace {

// The columns' layout; their headers are the core's ColumnHeaders, in the same order, and are
// translated.
struct ColumnRec {
    const char* Header;
    int Width; // pixels
    Qt::Alignment Alignment;
};

const std::array<ColumnRec, TFileListModel::ColumnCount> Columns{{
    {QT_TRANSLATE_NOOP("TFileListModel", "Filename"), 240, Qt::AlignLeft | Qt::AlignVCenter},
    {QT_TRANSLATE_NOOP("TFileListModel", "Bitrate"), 80, Qt::AlignCenter},
    {QT_TRANSLATE_NOOP("TFileListModel", "Samplingrate"), 80, Qt::AlignCenter},
    {QT_TRANSLATE_NOOP("TFileListModel", "ChannelMode"), 80, Qt::AlignCenter},
    {QT_TRANSLATE_NOOP("TFileListModel", "Version & Layer"), 120, Qt::AlignCenter},
    {QT_TRANSLATE_NOOP("TFileListModel", "Filesize"), 60, Qt::AlignCenter},
    {QT_TRANSLATE_NOOP("TFileListModel", "Duration"), 70, Qt::AlignCenter},
}};
// Checks the number of columns only; header texts and order must be kept equal to the core's by
// hand.
static_assert(ColumnHeaders.size() == Columns.size());

bool ValidColumn(int column)
{
    return column >= 0 && column < TFileListModel::ColumnCount;
}

} // namespace

TextCompare CollatorTextCompare(const QLocale& locale)
{
    // With numeric mode off "track10" sorts before "track9", because '1' comes before '9'.
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    collator.setNumericMode(false);
    // The collator is captured by value, so the returned function stays usable after this call.
    // The sizes are passed on because a string_view need not end in a null character.
    return [collator](std::string_view a, std::string_view b) {
        return collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
    };
}

TFileListModel::TFileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TFileListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this flat table and has no children; giving it the full count
    // would make a tree view treat the rows as nested.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TFileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || !ValidColumn(index.column()))
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The tooltip repeats the cell's text, so a name cut off by a narrow column can still be
        // read in full.
        return m_rows[row].Texts.value(index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Columns[static_cast<std::size_t>(index.column())].Alignment);
    default:
        return {};
    }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !ValidColumn(section))
        return {};
    if (role == Qt::DisplayRole)
        return ColumnHeader(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Columns[static_cast<std::size_t>(section)].Alignment);
    return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows can be dragged but are not drop targets for Qt's own handling; the view deals with
    // drops itself.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QString TFileListModel::ColumnHeader(int column)
{
    if (!ValidColumn(column))
        return {};
    // The table holds the untranslated text and the lookup runs at each call, so a translator
    // installed later takes effect at the next request.
    return QCoreApplication::translate("TFileListModel",
                                       Columns[static_cast<std::size_t>(column)].Header);
}

int TFileListModel::ColumnWidth(int column)
{
    return ValidColumn(column) ? Columns[static_cast<std::size_t>(column)].Width : 0;
}

void TFileListModel::Append(const TFileInfo& info)
{
    Append(std::vector<TFileInfo>{info});
}

void TFileListModel::Append(const std::vector<TFileInfo>& infos)
{
    // An empty insertion would give beginInsertRows a last row before its first, which Qt does not
    // allow.
    if (infos.empty())
        return;
    // The texts are made before the insertion is announced, so an exception while making them
    // leaves the model untouched.
    std::vector<Row> rows;
    rows.reserve(infos.size());
    for (const TFileInfo& info : infos) {
        Row row{info, {}};
        for (const std::string& text : ColumnTexts(info))
            row.Texts << QString::fromStdString(text);
        rows.push_back(std::move(row));
    }
    const int at = rowCount();
    // The last row is inclusive: three records appended to five rows announce rows 5 to 7.
    beginInsertRows(QModelIndex(), at, at + static_cast<int>(rows.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
                  std::make_move_iterator(rows.end()));
    endInsertRows();
}

const TFileInfo& TFileListModel::Info(int row) const
{
    // A row outside the list throws std::out_of_range; a negative one turns into a huge index and
    // throws too.
    return m_rows.at(static_cast<std::size_t>(row)).Info;
}

std::vector<TFileInfo> TFileListModel::Infos() const
{
    std::vector<TFileInfo> infos;
    infos.reserve(m_rows.size());
    for (const Row& row : m_rows)
        infos.push_back(row.Info);
    return infos;
}

QString TFileListModel::Caption(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_rows[static_cast<std::size_t>(row)].Texts.value(0);
}

void TFileListModel::Sort(SortMode mode)
{
    std::vector<std::string> captions;
    captions.reserve(m_rows.size());
    for (const Row& row : m_rows)
        captions.push_back(row.Texts.value(0).toStdString());
    Reorder(SortedOrder(captions, mode, CollatorTextCompare(QLocale())));
}

void TFileListModel::Reorder(const std::vector<std::size_t>& order)
{
    // Must come before the persistent indexes are read: selection models and views may create
    // further ones in answer to this signal to remember their rows.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<Row> reordered;
    reordered.reserve(m_rows.size());
    // The inverse of `order`: for order {2, 0, 1} it becomes {1, 2, 0}, so old row 0 is found at
    // new row 1.
    std::vector<int> newRowOf(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Rows are moved out, so each row number has to occur exactly once in `order`; a repeated
        // one would yield an emptied row and a missing one would be lost.
        reordered.push_back(std::move(m_rows[order[i]]));
        newRowOf[order[i]] = static_cast<int>(i);
    }
    m_rows = std::move(reordered);
    QModelIndexList after;
    after.reserve(before.size());
    // The two index lists must match entry by entry, each old index with its new place and the
    // same column.
    for (const QModelIndex& index : before)
        after << this->index(newRowOf[static_cast<std::size_t>(index.row())], index.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<bool> TFileListModel::Marked(const std::vector<int>& rows) const
{
    // Flags make the order of `rows` irrelevant and let duplicates count once.
    std::vector<bool> marked(m_rows.size(), false);
    for (const int row : rows) {
        if (row >= 0 && row < rowCount())
            marked[static_cast<std::size_t>(row)] = true;
    }
    return marked;
}

bool TFileListModel::MoveRowsAbove(const std::vector<int>& rows, int target)
{
    if (target < 0 || target > rowCount())
        return false;
    const std::vector<bool> marked = Marked(rows);
    const auto at = static_cast<std::size_t>(target);
    // The rows that stay in front of the target, the moved ones, then the rest.
    std::vector<std::size_t> order;
    // With five rows, `rows` {0, 3} and target 2, the three loops give 1, then 0 and 3, then 2 and
    // 4: order {1, 0, 3, 2, 4}.
    order.reserve(m_rows.size());
    for (std::size_t i = 0; i < at; ++i)
        if (!marked[i])
            order.push_back(i);
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (marked[i])
            order.push_back(i);
    for (std::size_t i = at; i < m_rows.size(); ++i)
        if (!marked[i])
            order.push_back(i);
    // Dropping a block onto its own place gives the identity order; no layout change is signalled
    // then.
    bool changed = false;
    for (std::size_t i = 0; i < order.size(); ++i)
        changed = changed || order[i] != i;
    if (changed)
        Reorder(order);
    return changed;
}

bool TFileListModel::MoveRowsBy(const std::vector<int>& rows, int step)
{
    if ((step != -1 && step != 1) || rowCount() < 2)
        return false;
    const std::vector<bool> marked = Marked(rows);
    std::vector<std::size_t> order(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Each marked row changes places with the unmarked row beside it, walking from the end it
    // moves towards, so that a block of marked rows moves as one.
    bool changed = false;
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    // The row at the very edge has no neighbour to pass, so the walk starts one row in. The
    // indexes are signed because the downward move ends at -1.
    const std::ptrdiff_t first = step < 0 ? 1 : count - 2;
    const std::ptrdiff_t end = step < 0 ? count : -1;
    for (std::ptrdiff_t i = first; i != end; i -= step) {
        const auto here = static_cast<std::size_t>(i);
        const auto there = static_cast<std::size_t>(i + step);
        // `marked` is indexed by old row numbers, hence the lookup through `order`. Moving rows 1
        // and 2 of four up: {0, 1, 2, 3} becomes {1, 0, 2, 3}, then {1, 2, 0, 3}.
        if (marked[order[here]] && !marked[order[there]]) {
            std::swap(order[here], order[there]);
            changed = true;
        }
    }
    if (changed)
        Reorder(order);
    return changed;
}

void TFileListModel::MoveRowAbove(int source, int target)
{
    if (source < 0 || source >= rowCount() || target < 0 || target >= rowCount())
        return;
    if (target == source || target == source + 1)
        return;
    // Qt counts the target in the numbering before the move, as this method does, and refuses a
    // move that changes nothing.
    if (!beginMoveRows(QModelIndex(), source, source, QModelIndex(), target))
        return;
    const auto from = m_rows.begin() + source;
    // Moving A in A B C D above C (source 0, target 2) rotates the first two rows to B A C D;
    // moving D above B (source 3, target 1) rotates the last three to A D B C.
    if (source < target)
        std::rotate(from, from + 1, m_rows.begin() + target);
    else
        std::rotate(m_rows.begin() + target, from, from + 1);
    endMoveRows();
}

void TFileListModel::RemoveRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void TFileListModel::RemoveRows(const std::vector<int>& rows)
{
    const std::vector<bool> marked = Marked(rows);
    // From the end, one block of neighbouring rows at a time.
    int last = rowCount() - 1;
    // Working from the end keeps the lower row numbers, and so `marked`, valid after each erase.
    // Removing {1, 2, 4} of six rows takes out row 4, then rows 1 to 2 as one block.
    while (last >= 0) {
        if (!marked[static_cast<std::size_t>(last)]) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && marked[static_cast<std::size_t>(first - 1)])
            --first;
        beginRemoveRows(QModelIndex(), first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
}

void TFileListModel::RemoveAll()
{
    // A reset also makes views drop their selection and invalidates all persistent indexes.
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

} // namespace varnholt
