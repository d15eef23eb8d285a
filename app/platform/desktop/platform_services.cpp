#include "platform_services.h"

#include "host_window.h"
#include "window_factory.h"

#include "platform/termination_signals.h"
#include "platform/window_channel_hub.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtDebug>

#include <csignal>

namespace vantrell {

PlatformServices::PlatformServices(QObject* parent) : QObject(parent), m_windows(new WindowFactory(this, this)), m_channels(new WindowChannelHub(this)) {}

PlatformServices::~PlatformServices() = default;

void PlatformServices::registerWith(HostWindow& window) {
  // Every facility the library reaches lives in this object or in Qt itself;
  // the window carries the pointer, so a window created later has the same.
  if (window.platform() != this) qWarning() << "Window registered with another platform object";
}

void PlatformServices::interceptQuitRequests() {
  if (!m_signals) {
    m_signals = new TerminationSignals({SIGTERM, SIGINT, SIGHUP}, this);
    connect(m_signals, &TerminationSignals::received, this, &PlatformServices::quitRequested);
  }
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool PlatformServices::eventFilter(QObject* watched, QEvent* event) {
  // QCoreApplication::quit() (the desktop's quit, a session end) arrives as a
  // Quit event; the orderly exit ends the process itself once done.
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
    event->ignore();
    emit quitRequested();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vantrell
