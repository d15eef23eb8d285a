#include "process_file_locks.h"

#include <QByteArrayList>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrell {

ProcessFileLocks ProcessFileLocks::current() {
  ProcessFileLocks locks;
  QFile table(QStringLiteral("/proc/locks"));
  if (!table.open(QIODevice::ReadOnly)) return locks;
  // A line per lock: "1: POSIX  ADVISORY  READ 4242 fe:00:1093 1073741826 1073742335";
  // a process waiting for a lock is listed as "1: -> POSIX ..." and holds nothing.
  // Pids are those of the process namespace /proc belongs to, which is how
  // /proc/self names this process.
  char self[32] = {};
  const ssize_t length = ::readlink("/proc/self", self, sizeof self - 1);
  const QByteArray own = length > 0 ? QByteArray(self, length) : QByteArray::number(::getpid());
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QByteArrayList fields = line.simplified().split(' ');
    if (fields.size() < 6 || fields[1] != "POSIX" || fields[4] != own) continue;
    const QByteArrayList device = fields[5].split(':');
    bool ok = false;
    const qulonglong inode = device.size() == 3 ? device[2].toULongLong(&ok) : 0;
    if (ok) locks.m_inodes.insert(ino_t(inode));
  }
  locks.m_known = true;
  return locks;
}

bool ProcessFileLocks::heldOn(const QString& path) {
  // A file that does not exist (a new export, say) holds no lock: no table to read.
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  return current().covers(path);
}

QString ProcessFileLocks::refusalText(const QString& path) {
  return QStringLiteral("'%1' is a file of one of Vantrell's open stores; it is not read or written outside the store.")
      .arg(path);
}

bool ProcessFileLocks::covers(const QString& path) const {
  if (m_inodes.empty()) return false;
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  return m_inodes.count(st.st_ino) > 0;
}

}  // namespace vantrell
