/*
 * Shows the list as whole rows, fits the column widths to the texts and turns drags, drops and
 * keys into signals; it does not move or remove rows itself. Widths take two steps: the Measure
 * methods record the widest text per column as the model changes, and FitColumns combines these
 * with header and minimum widths. During a row drag m_dropRow holds the landing place, set by the
 * drag events and drawn by paintEvent. The row numbers in the mime data only travel along: a drop
 * takes its rows from the selection.
 */
#include "ui/FileListView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace varnholt {

const QString TFileListView::RowMimeType = QStringLiteral("application/x-varnholt-list-row");

namespace {

// Only the presence of the format counts; its contents are not read.
bool IsRowDrag(const QMimeData* mime)
{
    return mime != nullptr && mime->hasFormat(TFileListView::RowMimeType);
}

} // namespace

QStringList DroppedFilePaths(const QMimeData* mime)
{
    QStringList paths;
    if (mime == nullptr)
        return paths;
    // Urls that are not local files, such as web addresses, are skipped; a drop with nothing else
    // yields an empty list and is refused.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

TFileListView::TFileListView(QWidget* parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view take one row's height for all instead of asking for each, which holds only
    // while every row is equally high.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    // paintEvent draws its own line for the landing place, so Qt's indicator stays off.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    // FitColumns gives the spare width to the first column; a stretching last section would claim
    // it as well.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

int TFileListView::SelectedRow() const
{
    if (selectionModel() == nullptr)
        return -1;
    const QModelIndex current = selectionModel()->currentIndex();
    // The current row need not be selected: a Ctrl+click that deselects a row leaves it current.
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return current.row();
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

std::vector<int> TFileListView::SelectedRows() const
{
    std::vector<int> rows;
    if (selectionModel() == nullptr)
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model gives no promise about order, but SelectedRow takes the front entry as
    // the topmost row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFileListView::SelectRows(const std::vector<int>& rows)
{
    if (selectionModel() == nullptr || model() == nullptr)
        return;
    QItemSelection selection;
    for (const int row : rows) {
        const QModelIndex index = model()->index(row, 0);
        if (index.isValid())
            selection.select(index, index);
    }
    // Only column 0 of each row was collected; the Rows flag widens it to the whole row. With no
    // valid row the selection is simply cleared.
    selectionModel()->select(selection,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!rows.empty()) {
        const QModelIndex first = model()->index(rows.front(), 0);
        // NoUpdate makes the row current without touching the selection just set.
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        scrollTo(first);
    }
}

void TFileListView::setModel(QAbstractItemModel* model)
{
    // Has to come before the base call, after which model() is the new one; otherwise the old
    // model's signals would still trigger measuring here.
    if (this->model() != nullptr)
        disconnect(this->model(), nullptr, this, nullptr);
    QTreeView::setModel(model);
    MeasureAll();
    if (model == nullptr)
        return;
    // Rows appended at the end are measured alone; any other change measures the list anew.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                // With five rows measured, an insertion of rows 5 to 7 measures just those three,
                // so adding many files in batches does not measure the whole list each time.
                if (first == m_measuredRows)
                    MeasureRows(first, last);
                else
                    MeasureAll();
                FitColumns();
            });
    auto measureAll = [this] {
        MeasureAll();
        FitColumns();
    };
    // Rows moved through rowsMoved need no handling, since the widest text of a column does not
    // depend on the order.
    connect(model, &QAbstractItemModel::modelReset, this, measureAll);
    connect(model, &QAbstractItemModel::layoutChanged, this, measureAll);
    connect(model, &QAbstractItemModel::rowsRemoved, this, measureAll);
}

void TFileListView::SetMinimumColumnWidths(std::vector<int> minimumWidths)
{
    m_minimumWidths = std::move(minimumWidths);
    FitColumns();
}

int TFileListView::TextWidth(const QString& text) const
{
    // Most texts of a column repeat ("128 kbps", "44100", "Joint Stereo"): each is measured once.
    const auto known = m_textWidths.constFind(text);
    if (known != m_textWidths.constEnd())
        return *known;
    // The item's text margins on both sides, as the style's item delegate draws them.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // With a style metric of 2 the margin is 3, so a text 50 pixels wide needs 50 + 6 + 2 = 58.
    const int width = fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
    m_textWidths.insert(text, width);
    return width;
}

// Widths can only grow here, and the rows before `first` must have been measured already, because
// m_measuredRows is set as if all rows up to `last` were.
void TFileListView::MeasureRows(int first, int last)
{
    if (model() == nullptr)
        return;
    const int columns = model()->columnCount();
    m_contentWidths.resize(static_cast<std::size_t>(columns), 0);
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QString text = model()->index(row, column).data().toString();
            int& widest = m_contentWidths[static_cast<std::size_t>(column)];
            widest = std::max(widest, TextWidth(text));
        }
    }
    m_measuredRows = last + 1;
}

void TFileListView::MeasureAll()
{
    // Starts from nothing so that a column can become narrower once its widest text is gone.
    m_contentWidths.clear();
    m_measuredRows = 0;
    if (model() != nullptr && model()->rowCount() > 0)
        MeasureRows(0, model()->rowCount() - 1);
}

void TFileListView::FitColumns()
{
    if (model() == nullptr)
        return;
    const int columns = model()->columnCount();
    auto leastWidth = [this](int column) {
        const auto at = static_cast<std::size_t>(column);
        int width = at < m_minimumWidths.size() ? m_minimumWidths[at] : 0;
        width = std::max(width, header()->sectionSizeHint(column));
        // The first column's texts are left out, so a long file name does not force the list to
        // scroll sideways.
        if (column > 0 && at < m_contentWidths.size())
            width = std::max(width, m_contentWidths[at]);
        return width;
    };
    int others = 0;
    for (int column = 1; column < columns; ++column) {
        const int width = leastWidth(column);
        others += width;
        // Setting only widths that differ avoids needless resize signals and repaints.
        if (header()->sectionSize(column) != width)
            header()->resizeSection(column, width);
    }
    // If the other columns take 490 pixels and the least width is 240, a viewport of 900 gives the
    // first column 410; one of 700 leaves only 210, so it keeps 240 and the list scrolls.
    const int first = std::max(leastWidth(0), viewport()->width() - others);
    if (header()->sectionSize(0) != first)
        header()->resizeSection(0, first);
}

bool TFileListView::viewportEvent(QEvent* event)
{
    // The viewport also changes size when a vertical scroll bar comes or goes, so the first column
    // is refitted then too.
    if (event->type() == QEvent::Resize)
        FitColumns();
    return QTreeView::viewportEvent(event);
}

void TFileListView::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The cached widths belong to the old font or style; without clearing them MeasureAll
        // would get them back.
        m_textWidths.clear();
        MeasureAll();
        FitColumns();
    }
}

// Replaces Qt's version, which removes the dragged rows from the model after a move; here
// RowsDropped is what announces the move.
void TFileListView::startDrag(Qt::DropActions /*supportedActions*/)
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    QStringList numbers;
    for (const int row : rows)
        numbers << QString::number(row);
    auto* mime = new QMimeData; // owned by the drag
    mime->setData(RowMimeType, numbers.join(QLatin1Char(',')).toLatin1());
    auto* drag = new QDrag(this); // deletes itself when done
    drag->setMimeData(mime);
    // Returns only when the drag has ended, so the line is cleared below however it ended, dropped
    // or cancelled.
    drag->exec(Qt::MoveAction);
    SetDropRow(-1);
}

int TFileListView::DropRowAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    // Empty space below the rows means the end of the list: 5 when there are five rows.
    return index.isValid() ? index.row() : model()->rowCount();
}

void TFileListView::SetDropRow(int row)
{
    // Move events arrive in quick succession; repainting is needed only when the landing row
    // changes.
    if (row == m_dropRow)
        return;
    m_dropRow = row;
    viewport()->update();
}

void TFileListView::dragEnterEvent(QDragEnterEvent* event)
{
    TakeDrag(event);
}

void TFileListView::dragMoveEvent(QDragMoveEvent* event)
{
    TakeDrag(event);
}

void TFileListView::TakeDrag(QDragMoveEvent* event)
{
    // Rows are tested for first, and only they set a landing row; dragged files show no line.
    if (IsRowDrag(event->mimeData())) {
        SetDropRow(DropRowAt(event->position().toPoint()));
        event->acceptProposedAction();
    } else if (!DroppedFilePaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TFileListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    SetDropRow(-1);
    QTreeView::dragLeaveEvent(event);
}

void TFileListView::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (IsRowDrag(mime)) {
        SetDropRow(-1);
        event->setDropAction(Qt::MoveAction);
        event->accept();
        // Above the row under the point; below the last row, to the end.
        const std::vector<int> rows = SelectedRows();
        // The target is in the numbering before the move, which is what the model's MoveRowsAbove
        // expects.
        if (!rows.empty())
            emit RowsDropped(rows, DropRowAt(event->position().toPoint()));
        return;
    }
    const QStringList paths = DroppedFilePaths(mime);
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit FilesDropped(paths);
}

void TFileListView::paintEvent(QPaintEvent* event)
{
    // The rows are painted first so that the line lies on top of them.
    QTreeView::paintEvent(event);
    if (m_dropRow < 0 || model() == nullptr)
        return;
    // A line across the list where the dragged rows would land.
    int y = 0;
    if (m_dropRow < model()->rowCount())
        y = visualRect(model()->index(m_dropRow, 0)).top();
    else if (model()->rowCount() > 0)
        y = visualRect(model()->index(model()->rowCount() - 1, 0)).bottom() + 1;
    QPainter painter(viewport());
    // An eighth of the font height, but at least 2 pixels: 16 gives 2 and 24 gives 3.
    const int thickness = std::max(2, fontMetrics().height() / 8);
    // The line is centred on the row boundary: at y 40 with thickness 3 it starts at 39. Above row
    // 0 it is held at 0 so that its upper half is not cut off.
    painter.fillRect(QRect(0, std::max(0, y - thickness / 2), viewport()->width(), thickness),
                     palette().color(QPalette::Highlight));
}

void TFileListView::keyPressEvent(QKeyEvent* event)
{
    // The modifiers must be exactly Ctrl; with Shift added the key goes to QTreeView. Holding the
    // keys down repeats the event and so requests one step after another.
    if (event->modifiers() == Qt::ControlModifier &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        emit MoveRequested(event->key() == Qt::Key_Up ? -1 : 1);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TFileListView::keyReleaseEvent(QKeyEvent* event)
{
    // Modifiers are not looked at, so Shift+Delete counts too; the press itself goes to QTreeView.
    if (event->key() == Qt::Key_Delete) {
        emit DeleteReleased();
        event->accept();
        return;
    }
    QTreeView::keyReleaseEvent(event);
}

} // namespace varnholt
