// The kernel behaviour the stores' lock checks stand on, and our reading of
// /proc/locks: a record lock is the process's, is listed under its pid, and
// is gone once ANY descriptor of the file is closed.

#include "platform/process_file_locks.h"

#include "test_env.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

QString fileWith(const QString& dir, const QString& name) {
  const QString path = dir + QLatin1Char('/') + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("some bytes to lock and read");
  return path;
}

// A shared lock on one byte, as SQLite takes them.
int lockOneByte(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  struct flock byte = {};
  byte.l_type = F_RDLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = 8;
  byte.l_len = 1;
  EXPECT_EQ(::fcntl(fd, F_SETLK, &byte), 0);
  return fd;
}

TEST(ProcessFileLocksTest, SeesOurRecordLocksAndTheirLossWhenAnotherDescriptorOfTheFileCloses) {
  const QString dir = test::freshDir(QStringLiteral("locks"));
  const QString locked = fileWith(dir, QStringLiteral("locked.sqlite"));
  const QString other = fileWith(dir, QStringLiteral("other.sqlite"));
  const QString link = dir + QStringLiteral("/link.sqlite");
  ASSERT_TRUE(QFile::link(locked, link));

  const int fd = lockOneByte(locked);
  const ProcessFileLocks locks = ProcessFileLocks::current();
  ASSERT_TRUE(locks.known());
  EXPECT_TRUE(locks.covers(locked));
  EXPECT_TRUE(locks.covers(link)) << "a link leads to the locked file";
  EXPECT_FALSE(locks.covers(other));
  EXPECT_FALSE(locks.covers(dir + QStringLiteral("/missing.sqlite")));

  // Another descriptor of the same file, read and closed: the lock is gone,
  // though the descriptor that took it is still open.
  {
    QFile reader(locked);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    reader.read(4);
  }
  EXPECT_FALSE(ProcessFileLocks::heldOn(locked));
  ::close(fd);
}

TEST(ProcessFileLocksTest, ALockOfAnotherProcessIsNotOurs) {
  const QString locked = fileWith(test::freshDir(QStringLiteral("locks")), QStringLiteral("theirs.sqlite"));
  QProcess holder;
  holder.start(QStringLiteral("/usr/bin/python3"),
               {"-c",
                "import fcntl, sys, time\n"
                "f = open(sys.argv[1], 'r+')\n"
                "fcntl.lockf(f, fcntl.LOCK_SH, 1, 8)\n"
                "print('locked', flush=True)\n"
                "time.sleep(600)\n",
                locked});
  // Only guards against a hang: the line comes as soon as the lock is taken.
  QDeadlineTimer deadline(60000);
  while (!holder.canReadLine() && !deadline.hasExpired() && holder.state() != QProcess::NotRunning)
    holder.waitForReadyRead(1000);
  ASSERT_EQ(holder.readLine(), "locked\n") << holder.readAllStandardError().toStdString();
  const ProcessFileLocks locks = ProcessFileLocks::current();
  EXPECT_TRUE(locks.known());
  EXPECT_FALSE(locks.covers(locked));
  holder.kill();
  holder.waitForFinished(60000);
}

}  // namespace
