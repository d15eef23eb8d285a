#include "platform_services.h"

#include "host_window.h"
#include "window_channel_hub.h"
#include "window_factory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QtDebug>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace vantrell {
namespace {

int g_signalWriteFd = -1;

void onTerminationSignal(int) {
  const char byte = 1;
  if (g_signalWriteFd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(g_signalWriteFd, &byte, 1);
  }
}

}  // namespace

PlatformServices::PlatformServices(QObject* parent) : QObject(parent), m_windows(new WindowFactory(this, this)), m_channels(new WindowChannelHub(this)) {}

PlatformServices::~PlatformServices() {
  if (m_signalFds[0] >= 0) {
    g_signalWriteFd = -1;
    ::close(m_signalFds[0]);
    ::close(m_signalFds[1]);
  }
}

void PlatformServices::registerWith(HostWindow& window) {
  // Every facility the library reaches lives in this object or in Qt itself;
  // the window carries the pointer, so a window created later has the same.
  if (window.platform() != this) qWarning() << "Window registered with another platform object";
}

void PlatformServices::interceptQuitRequests() {
  if (m_signalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, m_signalFds) == 0) {
    g_signalWriteFd = m_signalFds[0];
    auto* notifier = new QSocketNotifier(m_signalFds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &PlatformServices::onSignalPipe);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  }
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void PlatformServices::onSignalPipe() {
  char buffer[16];
  [[maybe_unused]] const ssize_t n = ::read(m_signalFds[1], buffer, sizeof buffer);
  emit quitRequested();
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
