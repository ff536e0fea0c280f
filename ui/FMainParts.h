#pragma once
// What the main window's parts (ui/FMain.cpp, its pages and its merge command) share: small
// helpers for building its controls. Only for the window's own files.

#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <string>

namespace varnholt::mainform {

inline const QString OutputFileName = QStringLiteral("output.mp3");

inline std::string ToStd(const QString& text)
{
    return text.toStdString();
}

inline QPushButton* MakeButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// What assistive technology reads for a control: its name, and what it is for.
inline void Describe(QWidget* widget, const QString& name, const QString& description)
{
    if (!name.isEmpty())
        widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}

// A page whose content scrolls when the window is smaller than the content needs, so the
// window itself can be made small. The scroll area itself takes no focus: Tab goes straight to
// the page's controls.
inline QScrollArea* Scrolled(QWidget* page)
{
    auto* area = new QScrollArea;
    area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    return area;
}

} // namespace varnholt::mainform
