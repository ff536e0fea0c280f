#pragma once
// The report-style view of the input list: whole-row selection of one row at most, rows moved
// by dragging them onto another row, files dropped from the desktop handed on, and the
// release of the Delete key announced.

#include <QHash>
#include <QStringList>
#include <QTreeView>

#include <vector>

namespace varnholt {

class TFileListView : public QTreeView {
    Q_OBJECT
public:
    // The format that marks a drag of a row of this list.
    static const QString RowMimeType;

    explicit TFileListView(QWidget* parent = nullptr);

    // The selected row, -1 when none.
    int SelectedRow() const;

    void setModel(QAbstractItemModel* model) override;
    // Sizes the columns: each at least its `minimumWidths` entry and wide enough for its header
    // and every row's text at the current font; the first column takes the width that is left
    // (never less than its own least width; the list then scrolls sideways).
    void SetMinimumColumnWidths(std::vector<int> minimumWidths);
    void FitColumns();

signals:
    // Local paths of files dropped from the desktop, in the order the drop delivers them.
    void FilesDropped(const QStringList& paths);
    // The selected row `source` was dragged and dropped on row `target`.
    void RowDropped(int source, int target);
    // The Delete key was released in the list.
    void DeleteReleased();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int TextWidth(const QString& text) const;
    void MeasureRows(int first, int last);
    void MeasureAll();

    std::vector<int> m_minimumWidths;         // per column, pixels
    std::vector<int> m_contentWidths;         // per column: the widest text of the rows measured
    int m_measuredRows = 0;                   // rows 0 .. m_measuredRows - 1 are in m_contentWidths
    mutable QHash<QString, int> m_textWidths; // measured texts at the current font
};

// Local file paths of the urls a drop carries, in their order.
QStringList DroppedFilePaths(const QMimeData* mime);

} // namespace varnholt
