// The folder and file watches over inotify, on real folders.

#include "platform/inotify_hub.h"
#include "platform/path_watch.h"

#include "test_env.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

void write(const QString& path, const QByteArray& bytes = "x") {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

TEST(PathWatchTest, FolderWatchReportsNewFilesInTheFolderOnly) {
  const QString dir = test::freshDir("watched");
  const QString outside = test::freshDir("outside");
  QDir(dir).mkdir("existing-sub");
  InotifyHub hub;
  QStringList seen;
  WatchSubscription watch = watchFolderCreations(hub, dir, [&](const QString& path) { seen << path; });
  ASSERT_TRUE(watch.isActive());

  QDir(dir).mkdir("sub");                             // a folder: nothing
  write(dir + "/existing-sub/deep.txt");              // below the folder: nothing
  write(outside + "/moved.txt");
  QFile::rename(outside + "/moved.txt", dir + "/moved.txt");  // moved in: new
  write(dir + "/new.txt");                            // the sentinel
  EXPECT_TRUE(test::waitUntil([&] { return seen.contains(dir + "/new.txt"); }));
  EXPECT_EQ(seen, (QStringList{dir + "/moved.txt", dir + "/new.txt"}));

  // Changing or deleting a file is no creation.
  write(dir + "/new.txt", "more");
  QFile::remove(dir + "/moved.txt");
  write(dir + "/last.txt");
  EXPECT_TRUE(test::waitUntil([&] { return seen.size() >= 3; }));
  EXPECT_EQ(seen.last(), dir + "/last.txt");
  EXPECT_EQ(seen.size(), 3);

  watch.cancel();
  EXPECT_EQ(hub.kernelWatchCount(), 0);
}

TEST(PathWatchTest, FileWatchReportsCreationAndEachFinishedChangeOfThatFile) {
  const QString dir = test::freshDir("filewatch");
  const QString file = dir + "/notes.txt";
  InotifyHub hub;
  QStringList seen;
  WatchSubscription watch = watchFileChanges(hub, dir + "//./notes.txt", [&](const QString& path) {
    seen << QDir::cleanPath(path);
  });
  ASSERT_TRUE(watch.isActive());

  write(dir + "/other.txt");  // another file: nothing
  write(file);                // created (and closed after writing)
  EXPECT_TRUE(test::waitUntil([&] { return seen.size() >= 2; }));
  EXPECT_EQ(seen, (QStringList{file, file}));  // creation, then the finished write

  seen.clear();
  {  // an editor's atomic save: written beside it, renamed over it
    QSaveFile save(file);
    ASSERT_TRUE(save.open(QIODevice::WriteOnly));
    save.write("saved");
    ASSERT_TRUE(save.commit());
  }
  EXPECT_TRUE(test::waitUntil([&] { return !seen.isEmpty(); }));
  EXPECT_EQ(seen, QStringList{file});

  seen.clear();
  QFile::remove(file);         // deleted: nothing
  write(dir + "/other.txt");   // nothing
  QFile(file).open(QIODevice::WriteOnly);  // the sentinel: created again
  EXPECT_TRUE(test::waitUntil([&] { return !seen.isEmpty(); }));
  EXPECT_EQ(seen.first(), file);
}

TEST(PathWatchTest, MissingFoldersAreNotWatchedAndSharedFoldersStayWatched) {
  InotifyHub hub;
  const QString missing = test::freshDir("gone") + "/not-there";
  EXPECT_FALSE(watchFolderCreations(hub, missing, [](const QString&) {}).isActive());
  EXPECT_FALSE(watchFileChanges(hub, missing + "/file.txt", [](const QString&) {}).isActive());
  const QString plainFile = test::freshDir("plain") + "/file.txt";
  write(plainFile);
  EXPECT_FALSE(watchFolderCreations(hub, plainFile, [](const QString&) {}).isActive());  // a file, no folder

  // Two watches on one folder share the kernel's watch; ending one keeps the other.
  const QString dir = test::freshDir("shared");
  int a = 0, b = 0;
  WatchSubscription first = watchFolderCreations(hub, dir, [&](const QString&) { ++a; });
  WatchSubscription second = watchFileChanges(hub, dir + "/f.txt", [&](const QString&) { ++b; });
  EXPECT_EQ(hub.kernelWatchCount(), 1);
  first.cancel();
  EXPECT_EQ(hub.kernelWatchCount(), 1);
  write(dir + "/f.txt");
  EXPECT_TRUE(test::waitUntil([&] { return b >= 2; }));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 2);
  second = WatchSubscription();
  EXPECT_EQ(hub.kernelWatchCount(), 0);
}

}  // namespace
