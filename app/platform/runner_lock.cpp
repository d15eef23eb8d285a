#include "runner_lock.h"

#include "core/app_error.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace vantrell {
namespace {

int openLockFile(const QString& path, int flags) {
  const QByteArray native = QFile::encodeName(path);
  int fd;
  do {
    fd = ::open(native.constData(), flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

pid_t readPid(int fd) {
  char buffer[32] = {};
  const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return 0;
  const long value = std::strtol(buffer, nullptr, 10);
  return value > 0 ? pid_t(value) : 0;
}

}  // namespace

RunnerLock::RunnerLock(RunnerLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

RunnerLock& RunnerLock::operator=(RunnerLock&& other) noexcept {
  if (this != &other) {
    release();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

RunnerLock::~RunnerLock() { release(); }

RunnerLock::Claim RunnerLock::tryClaim(const QString& path) {
  const int fd = openLockFile(path, O_RDWR | O_CREAT);
  if (fd < 0) {
    throw AppError(QStringLiteral("Cannot open the lock file '%1': %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
  }
  // An open-file-description lock: it belongs to this open file, so a second
  // claim in the same process is refused as one from another process would
  // be, and others can test it without taking it.
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    Claim refused;
    refused.heldBy = readPid(fd);
    ::close(fd);
    return refused;
  }
  // A failed write leaves the lock held all the same; only the pid shown to
  // others is missing (they then name no process).
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  Claim claimed;
  claimed.lock = RunnerLock(fd);
  return claimed;
}

RunnerLock RunnerLock::claimWithin(const QString& path, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    Claim claim = tryClaim(path);
    if (claim.lock.isHeld() || deadline.hasExpired()) return std::move(claim.lock);
    // Holders keep it for one write at a time: a short wait between tries.
    QThread::msleep(10);
  }
}

std::optional<pid_t> RunnerLock::holder(const QString& path) {
  const int fd = openLockFile(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::optional<pid_t> pid;
  // Only a test: taking even a shared lock here could make a claim made at
  // the same moment fail.
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) pid = readPid(fd);
  ::close(fd);
  return pid;
}

bool RunnerLock::isAt(const QString& path) const {
  if (m_fd < 0) return false;
  struct stat held {};
  struct stat named {};
  if (::fstat(m_fd, &held) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void RunnerLock::release() {
  if (m_fd < 0) return;
  // Emptied first, so that a reader never sees a pid without a holder.
  (void)!::ftruncate(m_fd, 0);
  ::close(m_fd);  // the lock ends with its open file
  m_fd = -1;
}

}  // namespace vantrell
