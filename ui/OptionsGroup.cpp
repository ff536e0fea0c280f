#include "ui/OptionsGroup.h"

#include <QEvent>
#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>

namespace varnholt {

TOptionsGroup::TOptionsGroup(const QString& title, QWidget* parent)
    : QGroupBox(title, parent), m_grid(new QGridLayout(this))
{
    // The group's least width is its own (one column), not the grid's.
    m_grid->setSizeConstraint(QLayout::SetNoConstraint);
}

void TOptionsGroup::SetOptions(const QList<QWidget*>& options)
{
    m_options = options;
    for (qsizetype i = 1; i < m_options.size(); ++i)
        QWidget::setTabOrder(m_options[i - 1], m_options[i]);
    m_columns = 0;
    Arrange(width() >= TwoColumnWidth() ? 2 : 1);
}

int TOptionsGroup::TwoColumnWidth() const
{
    // Each column as wide as its widest option.
    int widths[2] = {0, 0};
    for (qsizetype i = 0; i < m_options.size(); ++i)
        widths[i % 2] = std::max(widths[i % 2], m_options[i]->sizeHint().width());
    const QMargins margins = contentsMargins() + m_grid->contentsMargins();
    return widths[0] + widths[1] + m_grid->horizontalSpacing() + margins.left() + margins.right();
}

QSize TOptionsGroup::minimumSizeHint() const
{
    // One column: the widest option; as high as the rows of the present arrangement.
    int width = 0;
    for (const QWidget* option : m_options)
        width = std::max(width, option->minimumSizeHint().width());
    const QMargins margins = contentsMargins() + m_grid->contentsMargins();
    const QSize grid = m_grid->minimumSize();
    return {width + margins.left() + margins.right(),
            grid.height() + contentsMargins().top() + contentsMargins().bottom()};
}

void TOptionsGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    Arrange(event->size().width() >= TwoColumnWidth() ? 2 : 1);
}

void TOptionsGroup::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        Arrange(width() >= TwoColumnWidth() ? 2 : 1);
}

void TOptionsGroup::Arrange(int columns)
{
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (QWidget* option : m_options)
        m_grid->removeWidget(option);
    for (qsizetype i = 0; i < m_options.size(); ++i)
        m_grid->addWidget(m_options[i], static_cast<int>(i / columns),
                          static_cast<int>(i % columns));
    // The height changes with the number of rows.
    updateGeometry();
}

} // namespace varnholt
