#include "ui/DetailsLoader.h"

#include <QCoreApplication>
#include <QEvent>

namespace varnholt {

namespace {

// Posted by the loader's thread when a result can be taken.
const QEvent::Type DetailsReadyEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

TDetailsLoader::TDetailsLoader(QObject* parent)
    : QObject(parent),
      m_loader([this] { QCoreApplication::postEvent(this, new QEvent(DetailsReadyEvent)); })
{
}

// The loader is joined before QObject's destructor drops the events still posted.
TDetailsLoader::~TDetailsLoader() = default;

void TDetailsLoader::Load(const QString& fileName)
{
    m_loader.Load(fileName.toStdString());
    m_loading = true;
}

void TDetailsLoader::Cancel()
{
    m_loader.Cancel();
    m_loading = false;
}

void TDetailsLoader::customEvent(QEvent* event)
{
    if (event->type() != DetailsReadyEvent) {
        QObject::customEvent(event);
        return;
    }
    std::optional<FileDetailsRec> details = m_loader.Take();
    if (!details)
        return; // overtaken by a later request, or cancelled
    m_loading = false;
    emit Loaded(*details);
}

} // namespace varnholt
