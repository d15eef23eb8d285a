#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace vantrell {

// An exclusive claim on a resource shared by processes (the automation of one
// store), held as a kernel lock (an open-file lock) on a small file that names the
// holder's pid. The kernel drops the lock when the holder exits in any way,
// SIGKILL included, so a file left behind never blocks the next claim.
class RunnerLock {
 public:
  RunnerLock() = default;
  RunnerLock(RunnerLock&& other) noexcept;
  RunnerLock& operator=(RunnerLock&& other) noexcept;
  RunnerLock(const RunnerLock&) = delete;
  RunnerLock& operator=(const RunnerLock&) = delete;
  ~RunnerLock();

  struct Claim;
  // Takes the lock at path without waiting. Throws AppError when the file
  // cannot be opened.
  static Claim tryClaim(const QString& path);
  // Takes the lock at path, waiting while another holds it, for at most
  // timeoutMs; not held when that time passed first. Throws AppError when
  // the file cannot be opened. (Needs no free space: only the file's entry,
  // so a writer on a full disk gets as far as its own write and its reason.)
  static RunnerLock claimWithin(const QString& path, int timeoutMs);
  // The pid recorded by the holder of path's lock, or nothing when no process
  // holds it (the file may be missing, or left by a holder that ended).
  static std::optional<pid_t> holder(const QString& path);

  bool isHeld() const { return m_fd >= 0; }
  // True while the file at path is the one whose lock this holds. Deleted
  // or replaced by another program, the file others find at path holds no
  // lock: they would take the resource for free.
  bool isAt(const QString& path) const;
  // Gives the lock up; the file stays, emptied.
  void release();

 private:
  explicit RunnerLock(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

struct RunnerLock::Claim {
  // Held when the claim succeeded.
  RunnerLock lock;
  // Otherwise the pid of the process holding it (0 when it could not be read).
  pid_t heldBy = 0;
};

}  // namespace vantrell
