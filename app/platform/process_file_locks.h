#pragma once

#include <QString>

#include <set>
#include <sys/types.h>

namespace vantrell {

// The POSIX record locks (fcntl F_SETLK, the kind SQLite takes on a store and
// its -shm) that this process holds, as the kernel lists them in /proc/locks.
//
// Such a lock belongs to the process, not to the descriptor that took it: the
// kernel drops every lock the process holds on a file as soon as the process
// closes ANY descriptor of that file. So no code of ours may open and close a
// store file beside SQLite (a file dialog sniffing its type, an import of the
// wrong file); these checks catch it when it happens and refuse it before it
// does.
//
// Linux only: where /proc/locks cannot be read, known() is false and nothing
// is reported held or missing.
class ProcessFileLocks {
 public:
  // The locks this process holds now.
  static ProcessFileLocks current();
  // Shorthand: current().covers(path).
  static bool heldOn(const QString& path);
  // What a refusal to read or write a locked file says.
  static QString refusalText(const QString& path);

  // True when the lock table could be read.
  bool known() const { return m_known; }
  // True when this process holds a record lock on the file at path (links
  // followed); false for a missing file.
  bool covers(const QString& path) const;

 private:
  bool m_known = false;
  // Inode numbers only: /proc/locks names the device as the file system's
  // superblock knows it, which on some file systems (btrfs subvolumes,
  // overlays) is not the device stat() reports. Only this process's own locks
  // are listed, so an inode number of another file system rarely collides.
  std::set<ino_t> m_inodes;
};

}  // namespace vantrell
