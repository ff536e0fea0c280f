#pragma once
// The report-style view of the input list: whole-row selection of any number of rows (Shift and
// Ctrl), the selected rows moved together by dragging them above another row or below the last
// one (a line shows where they land) or with Ctrl+Up and Ctrl+Down, files dropped from the
// desktop handed on, and the release of the Delete key announced.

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

    // The row the details are shown for: the current row when it is selected, else the first
    // selected row; -1 when none is selected.
    int SelectedRow() const;
    // Every selected row, in ascending order.
    std::vector<int> SelectedRows() const;
    // Selects exactly `rows` and makes the first of them current.
    void SelectRows(const std::vector<int>& rows);
    // Where dragged rows would land now: above this row, the number of rows for the end; -1
    // while no row is dragged over the list.
    int DropIndicatorRow() const { return m_dropRow; }

    void setModel(QAbstractItemModel* model) override;
    // Sizes the columns: each at least its `minimumWidths` entry and wide enough for its header
    // and every row's text at the current font; the first column takes the width that is left
    // (never less than its own least width; the list then scrolls sideways).
    void SetMinimumColumnWidths(std::vector<int> minimumWidths);
    void FitColumns();

signals:
    // Local paths of files dropped from the desktop, in the order the drop delivers them.
    void FilesDropped(const QStringList& paths);
    // The selected rows `rows` were dragged and dropped above row `target` (the number of rows:
    // below the last one).
    void RowsDropped(const std::vector<int>& rows, int target);
    // Ctrl+Up (`step` -1) or Ctrl+Down (1): the selected rows are to move one place.
    void MoveRequested(int step);
    // The Delete key was released in the list.
    void DeleteReleased();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A drag entering or moving over the list: rows of the list show where they would land;
    // files are taken; anything else is refused.
    void TakeDrag(QDragMoveEvent* event);
    // The row dragged rows would land above at `point` (viewport coordinates): the row under
    // it, or the number of rows below the last one.
    int DropRowAt(const QPoint& point) const;
    void SetDropRow(int row);
    int TextWidth(const QString& text) const;
    void MeasureRows(int first, int last);
    void MeasureAll();

    std::vector<int> m_minimumWidths;         // per column, pixels
    std::vector<int> m_contentWidths;         // per column: the widest text of the rows measured
    int m_measuredRows = 0;                   // rows 0 .. m_measuredRows - 1 are in m_contentWidths
    int m_dropRow = -1;                       // see DropIndicatorRow
    mutable QHash<QString, int> m_textWidths; // measured texts at the current font
};

// Local file paths of the urls a drop carries, in their order.
QStringList DroppedFilePaths(const QMimeData* mime);

} // namespace varnholt
