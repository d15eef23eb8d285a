/*
 * Checks writeWholeFile() on real files, comparing content, owner, mode and inode number before
 * and after a write. In an ordinary folder the inode has to change, which shows a replacement by
 * rename; in a folder locked against new files it has to stay, which shows an overwrite in place.
 * Each round makes its own folder and file, and statOf() has to run before the write, or there is
 * nothing to compare with.
 */
#include "platform/whole_file.h"

#include "locked_directory.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantrell;

namespace {

// The old text has 40 characters and the new one 11, so an overwrite in place that forgot to
// truncate would leave 29 old characters at the end and fail the content check.
const QByteArray kOld = "the old content, longer than the new one";
const QByteArray kNew = "new content";

struct stat statOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st;
}

QByteArray contentOf(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// A file as users have them: not necessarily ours (as root it is given to
// nobody), with a mode beyond the read/write bits (setgid).
QString usersFile(const QString& dir) {
  const QString path = dir + QStringLiteral("/notes.txt");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(kOld);
  file.close();
  const QByteArray native = QFile::encodeName(path);
  // Octal 02640 is setgid plus rw-r-----. A replacement file made with default permissions would
  // not have this mode, so the mode has to be carried over on purpose.
  EXPECT_EQ(::chmod(native.constData(), 02640), 0);
  if (::geteuid() == 0) {
    EXPECT_EQ(::chown(native.constData(), 65534, 65534), 0);
  }
  return path;
}

void expectSameOwnerAndMode(const struct stat& before, const struct stat& after) {
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits and leaves out the file
  // type bits of st_mode.
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

TEST(WholeFileTest, ReplacesAFileByRenameKeepingItsOwnerAndMode) {
  for (const WholeFileFallback fallback : {WholeFileFallback::none, WholeFileFallback::inPlace}) {
    SCOPED_TRACE(int(fallback));
    const QString dir = test::freshDir();
    const QString path = usersFile(dir);
    const struct stat before = statOf(path);

    EXPECT_EQ(writeWholeFile(path, kNew, fallback), std::nullopt);
    const struct stat after = statOf(path);
    EXPECT_EQ(contentOf(path), kNew);
    // Where the folder allows it the crash-safe way is taken, whatever the
    // fallback: a new file took the old one's place.
    EXPECT_NE(after.st_ino, before.st_ino);
    expectSameOwnerAndMode(before, after);
    // Hidden files are listed too, so a temporary file left behind under a dot name would show up
    // here.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notes.txt")});
  }
}

TEST(WholeFileTest, InAFolderThatTakesNoNewFileOnlyTheInPlaceFallbackWrites) {
  const struct {
    const char* what;
    WholeFileFallback fallback;
    bool fileExists;
    bool written;
  } cases[] = {
      {"crash-safe only: refused", WholeFileFallback::none, true, false},
      {"fallback: the file itself is overwritten", WholeFileFallback::inPlace, true, true},
      {"fallback: no file to overwrite, none made", WholeFileFallback::inPlace, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = test::freshDir();
    const QString path = c.fileExists ? usersFile(dir) : dir + QStringLiteral("/notes.txt");
    const QString link = dir + QStringLiteral("/notes-link.txt");
    struct stat before {};
    if (c.fileExists) {
      // The second name must be made before the folder is locked, since a link is a new entry as
      // well. Both names share one inode, so an overwrite in place shows through the link, while a
      // rename would leave the old text there.
      ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
      before = statOf(path);
    }

    std::optional<QString> error;
    {
      // The lock lives only in this block, so the folder is released before the results are
      // checked.
      test::LockedDirectory lock(dir);
      if (!lock.locked()) GTEST_SKIP() << "no way to make a folder refuse new files here";
      error = writeWholeFile(path, kNew, c.fallback);
    }

    if (c.written) {
      EXPECT_EQ(error, std::nullopt);
      const struct stat after = statOf(path);
      EXPECT_EQ(after.st_ino, before.st_ino);
      expectSameOwnerAndMode(before, after);
      EXPECT_EQ(contentOf(path), kNew);
      EXPECT_EQ(contentOf(link), kNew);  // the same file under both names
    } else {
      ASSERT_TRUE(error);
      EXPECT_TRUE(error->startsWith(QStringLiteral("Cannot write file '") + path + QStringLiteral("': ")))
          << error->toStdString();
      EXPECT_EQ(QFile::exists(path), c.fileExists);
      if (c.fileExists) {
        EXPECT_EQ(contentOf(path), kOld);
      }
    }
  }
}

}  // namespace
