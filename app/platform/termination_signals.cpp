/*
 * Turns Unix signals into the Qt signal received(): the handler writes a byte to a socket pair,
 * and a notifier on the other end emits from the event loop, where ordinary code may run.
 */
#include "termination_signals.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace vantrell {
namespace {

volatile std::sig_atomic_t g_writeFd = -1;

void onSignal(int) {
  const char byte = 1;
  const int fd = g_writeFd;
  if (fd >= 0) {
    // write() is async-signal-safe, unlike Qt calls or memory allocation.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
}

}  // namespace

TerminationSignals::TerminationSignals(std::initializer_list<int> signalNumbers, QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) return;
  g_writeFd = m_fds[0];
  auto* notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    // Takes up to 16 bytes at once, so signals arriving close together may give one received().
    [[maybe_unused]] const ssize_t n = ::read(m_fds[1], buffer, sizeof buffer);
    emit received();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : signalNumbers) sigaction(sig, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  if (m_fds[0] < 0) return;
  // Cleared before the close, so the handler cannot write to a closed or reused descriptor.
  if (g_writeFd == m_fds[0]) g_writeFd = -1;
  ::close(m_fds[0]);
  ::close(m_fds[1]);
}

}  // namespace vantrell
