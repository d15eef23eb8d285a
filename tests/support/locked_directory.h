#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrell::test {

// Makes a folder refuse new entries for as long as it lives, even to root:
// root's rights pass over a read-only mode, so as root the folder is made
// immutable instead (files already in it stay writable either way). Where
// neither works (a file system without the flag, a process without the
// right to set it) locked() says so and the caller skips.
class LockedDirectory {
 public:
  explicit LockedDirectory(const QString& path) : m_path(QFile::encodeName(path)) {
    if (::geteuid() != 0) {
      m_readOnly = ::chmod(m_path.constData(), 0555) == 0;
      return;
    }
    const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
  }

  ~LockedDirectory() {
    if (m_readOnly) ::chmod(m_path.constData(), 0755);
    if (!m_immutable) return;
    const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }

  LockedDirectory(const LockedDirectory&) = delete;
  LockedDirectory& operator=(const LockedDirectory&) = delete;

  // True once a new file really cannot be made in the folder.
  bool locked() const {
    const QByteArray probe = m_path + "/.probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
  }

 private:
  QByteArray m_path;
  bool m_readOnly = false;
  bool m_immutable = false;
};

}  // namespace vantrell::test
