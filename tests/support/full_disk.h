#pragma once

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrell::test {

// A small file system of its own (a tmpfs mounted on a fresh folder) that a
// test fills to the last byte, so that writers meet a really full disk. It is
// unmounted when the object ends, also when the test failed. Mounting needs
// the right to (root, as the tests run here and in CI); where it is refused,
// mounted() is false, refusal() says why, and the test skips.
class FullDisk {
 public:
  explicit FullDisk(qint64 bytes = 1 << 20) : m_path(freshDir(QStringLiteral("full-disk"))) {
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", native().constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
      m_mounted = true;
    else
      m_refusal = QString::fromLocal8Bit(std::strerror(errno));
  }

  ~FullDisk() {
    if (!m_mounted) return;
    // A file still open in it (a store a failed test left open) keeps it
    // busy: it is then detached now and goes when the file is closed.
    if (::umount2(native().constData(), 0) != 0) ::umount2(native().constData(), MNT_DETACH);
  }

  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return m_mounted; }
  QString refusal() const { return QStringLiteral("cannot mount a tmpfs here: ") + m_refusal; }
  const QString& path() const { return m_path; }

  // A folder on it (made now, while there is room).
  QString folder(const QString& name) const {
    const QString dir = m_path + QLatin1Char('/') + name;
    QDir().mkpath(dir);
    return dir;
  }

  // Fills it with one file until not one more byte fits, then, when `room`
  // is given (a multiple of the page size), frees that much again by
  // cutting the file short. Returns false when it could not.
  bool fill(qint64 room = 0) {
    const QByteArray filler = native() + "/.filler";
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const QByteArray block(64 * 1024, 'f');
    qint64 size = 0;
    for (;;) {
      const ssize_t n = ::write(fd, block.constData(), std::size_t(block.size()));
      if (n <= 0) break;
      size += n;
    }
    // The last bytes one at a time, until the file system refuses the next.
    int refusedWith = 0;
    for (;;) {
      const ssize_t n = ::write(fd, "f", 1);
      if (n == 1) {
        ++size;
        continue;
      }
      refusedWith = n < 0 ? errno : 0;
      break;
    }
    const bool full = refusedWith == ENOSPC && ::fsync(fd) == 0 && available() == 0;
    const bool roomMade = room == 0 || ::ftruncate(fd, size - room) == 0;
    ::close(fd);
    return full && roomMade && available() == room;
  }

  // Takes back what fill() took: the disk has room again.
  bool empty() { return ::unlink((native() + "/.filler").constData()) == 0; }

  // Bytes still free for an ordinary writer.
  qint64 available() const {
    struct statvfs s {};
    if (::statvfs(native().constData(), &s) != 0) return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
  }

 private:
  QByteArray native() const { return QFile::encodeName(m_path); }

  QString m_path;
  bool m_mounted = false;
  QString m_refusal;
};

}  // namespace vantrell::test
