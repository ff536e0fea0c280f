#include "ui/FileListView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

namespace varnholt {

const QString TFileListView::RowMimeType = QStringLiteral("application/x-varnholt-list-row");

namespace {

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
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

TFileListView::TFileListView(QWidget* parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

int TFileListView::SelectedRow() const
{
    if (selectionModel() == nullptr)
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TFileListView::startDrag(Qt::DropActions /*supportedActions*/)
{
    if (SelectedRow() < 0)
        return;
    auto* mime = new QMimeData; // owned by the drag
    mime->setData(RowMimeType, QByteArray::number(SelectedRow()));
    auto* drag = new QDrag(this); // deletes itself when done
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void TFileListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (IsRowDrag(event->mimeData()) || !DroppedFilePaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFileListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (IsRowDrag(event->mimeData()) || !DroppedFilePaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFileListView::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (IsRowDrag(mime)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        // Only a drop on a row moves: nothing lands below the last row.
        const QModelIndex target = indexAt(event->position().toPoint());
        const int source = SelectedRow();
        if (target.isValid() && source >= 0)
            emit RowDropped(source, target.row());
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

void TFileListView::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        emit DeleteReleased();
        event->accept();
        return;
    }
    QTreeView::keyReleaseEvent(event);
}

} // namespace varnholt
