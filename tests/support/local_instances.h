#pragma once

#include "wait_until.h"

#include "platform/desktop/single_instance.h"

#include <QCoreApplication>
#include <QFile>
#include <QFuture>
#include <QtConcurrent>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vantrell::test {

// A later start of the program, on a thread of its own as it would be in a
// process of its own: its claim blocks while this thread, the running
// instance's window, keeps its event loop going. Its wait for an answer is the hang guard, since a busy machine
// may take a while to serve it; a test that means a claim to go unanswered
// says how long that claim waits.
inline SingleInstance::Claim claimElsewhere(const QString& path, int timeoutMs = kHangGuardMs) {
  QFuture<SingleInstance::Claim> later = QtConcurrent::run([path, timeoutMs] {
    SingleInstance instance(path);
    return instance.claim(timeoutMs);
  });
  while (!later.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // A running instance posts the request to its window before it answers;
  // what it posted is handled before the caller looks.
  QCoreApplication::processEvents();
  return later.result();
}

// What a crash leaves behind: a socket file that nobody listens on any more.
inline void leaveStaleSocket(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray bytes = QFile::encodeName(path);
  if (size_t(bytes.size()) >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("bind() failed");
}

}  // namespace vantrell::test
