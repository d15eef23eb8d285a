// The preferences store writes its INI file itself (QSettings still reads
// it): what it writes must read back through QSettings exactly, values it did
// not write itself must survive its writes, and two stores (two processes)
// must not drop each other's keys.

#include "platform/preferences_store.h"

#include "core/app_error.h"

#include "full_disk.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRect>
#include <QSettings>

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

QString freshPath() { return test::freshDir(QStringLiteral("prefs")) + QStringLiteral("/preferences.ini"); }

// The file as a QSettings of its own reads it: a copy, since QSettings keeps
// one shared copy per path in a process.
QVariant readByQSettings(const QString& path, const QString& key) {
  const QString copy = test::freshDir(QStringLiteral("copy")) + QStringLiteral("/preferences.ini");
  EXPECT_TRUE(QFile::copy(path, copy));
  const QSettings settings(copy, QSettings::IniFormat);
  EXPECT_EQ(settings.status(), QSettings::NoError);
  return settings.value(key);
}

TEST(PreferencesStoreTest, WhatItWritesReadsBackThroughQSettings) {
  const struct {
    const char* key;
    QString value;
  } texts[] = {
      {"modelPath", QStringLiteral("/home/me/Vantrell/Models/llama 4 mini.gguf")},
      {"empty", QString()},
      {"padded", QStringLiteral("  both ends ")},
      {"separators", QStringLiteral("a,b;c=d")},
      {"quotes", QStringLiteral("say \"hi\" \\ back\\slash")},
      {"controls", QStringLiteral("line\nbreak\ttab\rreturn") + QChar(0x01) + QStringLiteral("ab") + QChar(0x7F)},
      {"at", QStringLiteral("@Variant(not really)")},
      {"unicode", QStringLiteral("Grüße, 日本 😀")},
      {"group/inner/key", QStringLiteral("grouped")},
      {"General", QStringLiteral("a key named like the section")},
      {"with space%and ümlaut", QStringLiteral("odd key")},
  };
  const QString path = freshPath();
  {
    PreferencesStore store(path);
    for (const auto& t : texts) store.setString(QString::fromUtf8(t.key), t.value);
    store.setInt(QStringLiteral("int"), -9007199254740993);
    store.setDouble(QStringLiteral("double"), 0.1);
    store.setDouble(QStringLiteral("huge"), 1e21);
    store.setBool(QStringLiteral("bool"), true);
    store.flush();
  }
  for (const auto& t : texts) {
    SCOPED_TRACE(t.key);
    const QVariant read = readByQSettings(path, QString::fromUtf8(t.key));
    EXPECT_EQ(read.metaType().id(), QMetaType::QString);
    EXPECT_EQ(read.toString(), t.value);
  }
  EXPECT_EQ(readByQSettings(path, QStringLiteral("int")).toLongLong(), -9007199254740993);
  EXPECT_EQ(readByQSettings(path, QStringLiteral("double")).toDouble(), 0.1);
  EXPECT_EQ(readByQSettings(path, QStringLiteral("huge")).toDouble(), 1e21);
  EXPECT_EQ(readByQSettings(path, QStringLiteral("bool")).toString(), QStringLiteral("true"));

  // A later start reads the same through the store.
  const PreferencesStore again(path);
  for (const auto& t : texts) EXPECT_EQ(again.getString(QString::fromUtf8(t.key)), t.value) << t.key;
  EXPECT_EQ(again.getInt(QStringLiteral("int")), -9007199254740993);
  EXPECT_EQ(again.getDouble(QStringLiteral("double")), 0.1);
  EXPECT_EQ(again.getBool(QStringLiteral("bool")), true);
}

// A file that QSettings wrote (an earlier version of the program, a user's
// edit through another tool) keeps every value, of every type, when the
// store writes a key of its own into it.
TEST(PreferencesStoreTest, ValuesItDidNotWriteSurviveItsWrites) {
  const QMap<QString, QVariant> foreign = {
      {QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b, c")}},
      {QStringLiteral("emptyList"), QStringList{}},
      {QStringLiteral("bytes"), QByteArray("\x00\x01\xFF raw", 8)},
      {QStringLiteral("rect"), QRect(1, 2, 30, 40)},
      {QStringLiteral("when"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)},
      {QStringLiteral("nul"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
      {QStringLiteral("sub/key"), QStringLiteral("nested")},
  };
  const QString path = freshPath();
  {
    QSettings settings(path, QSettings::IniFormat);
    for (auto it = foreign.cbegin(); it != foreign.cend(); ++it) settings.setValue(it.key(), it.value());
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
  }
  {
    PreferencesStore store(path);
    store.setString(QStringLiteral("own"), QStringLiteral("mine"));
    store.flush();
  }
  for (auto it = foreign.cbegin(); it != foreign.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QVariant read = readByQSettings(path, it.key());
    if (it.value().metaType().id() == QMetaType::QStringList)
      EXPECT_EQ(read.toStringList(), it.value().toStringList());
    else
      EXPECT_EQ(read, it.value());
  }
  EXPECT_EQ(readByQSettings(path, QStringLiteral("own")).toString(), QStringLiteral("mine"));
}

// Two stores on one file, as the app and the command line keep them: each
// write reads the file again and changes only its own keys.
TEST(PreferencesStoreTest, TwoStoresKeepEachOthersKeys) {
  const QString path = freshPath();
  PreferencesStore first(path);
  PreferencesStore second(path);
  first.setString(QStringLiteral("a"), QStringLiteral("1"));
  first.setString(QStringLiteral("gone"), QStringLiteral("x"));
  first.flush();
  second.setString(QStringLiteral("b"), QStringLiteral("2"));
  second.flush();
  first.remove(QStringLiteral("gone"));
  first.flush();

  const PreferencesStore later(path);
  EXPECT_EQ(later.getString(QStringLiteral("a")), QStringLiteral("1"));
  EXPECT_EQ(later.getString(QStringLiteral("b")), QStringLiteral("2"));
  EXPECT_FALSE(later.contains(QStringLiteral("gone")));
  // The second store sees the first one's keys after its own write.
  EXPECT_EQ(second.getString(QStringLiteral("a")), QStringLiteral("1"));
}

TEST(PreferencesStoreTest, AChangeReachesTheFileAtTheNextTurnOfTheEventLoop) {
  const QString path = freshPath();
  PreferencesStore store(path);
  store.setInt(QStringLiteral("topK"), 12);
  EXPECT_FALSE(QFile::exists(path));
  QCoreApplication::processEvents();
  EXPECT_EQ(readByQSettings(path, QStringLiteral("topK")).toLongLong(), 12);
}

// On a full disk the write fails with the reason and the old file stays;
// the change is kept and written once there is room again.
TEST(PreferencesStoreTest, AChangeThatFoundNoRoomIsWrittenOnceThereIsRoom) {
  test::FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal().toStdString();
  const QString path = disk.folder(QStringLiteral("config")) + QStringLiteral("/preferences.ini");
  PreferencesStore store(path);
  store.setString(QStringLiteral("modelPath"), QStringLiteral("/old.gguf"));
  store.flush();
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  const QByteArray before = old.readAll();
  ASSERT_TRUE(disk.fill());

  store.setString(QStringLiteral("modelPath"), QStringLiteral("/new.gguf"));
  try {
    store.flush();
    ADD_FAILURE() << "the write was reported as done";
  } catch (const AppError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("No space left on device"))) << e.message().toStdString();
  }
  QFile after(path);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before);
  EXPECT_EQ(store.getString(QStringLiteral("modelPath")), QStringLiteral("/new.gguf"));

  ASSERT_TRUE(disk.empty());
  store.flush();
  EXPECT_EQ(PreferencesStore(path).getString(QStringLiteral("modelPath")), QStringLiteral("/new.gguf"));
}

}  // namespace
