#pragma once
// A group of options laid out in two columns, row by row, where the width allows, and in one
// column where it does not: the group never asks for more width than its widest option, so a
// page of such groups needs no scrolling sideways at a large scale or font.

#include <QGroupBox>
#include <QList>

class QGridLayout;

namespace varnholt {

class TOptionsGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TOptionsGroup(const QString& title, QWidget* parent = nullptr);

    // The options in reading order: two per row when they fit, else one. Tab follows this order.
    void SetOptions(const QList<QWidget*>& options);
    const QList<QWidget*>& Options() const { return m_options; }
    // The columns shown now, 1 or 2.
    int Columns() const { return m_columns; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The width two columns need, the group's margins included.
    int TwoColumnWidth() const;
    void Arrange(int columns);

    QGridLayout* m_grid;
    QList<QWidget*> m_options;
    int m_columns = 0;
};

} // namespace varnholt
