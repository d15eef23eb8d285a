// The stores keep the kernel locks SQLite holds on their files: nothing of
// ours opens a file of an open store beside its connection (closing that
// descriptor would drop the process's locks on it), and a store that lost
// them anyway takes them again.

#include "storage_test_support.h"

#include "await_task.h"

#include "ai/gguf_embedder.h"
#include "ai/gguf_text_engine.h"
#include "ai/model_file_check.h"
#include "knowledge/knowledge_collection.h"
#include "knowledge/pdf_text_reader.h"
#include "knowledge/text_extraction.h"
#include "knowledge/vector_store.h"
#include "platform/process_file_locks.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace vantrell;
using test::awaitTask;
using test::failureOf;

namespace {

// Both stores, open and written, in a folder of their own.
struct OpenStores {
  OpenStores()
      : dir(test::freshDir(QStringLiteral("stores"))),
        db(dir + QStringLiteral("/vantrell_studio.sqlite")),
        knowledge(dir + QStringLiteral("/vantrell_knowledge_base")) {
    awaitTask(db.insertLog(test::logRow(QStringLiteral("w"), QStringLiteral("a line"))));
    KnowledgeCollection collection;
    collection.name = QStringLiteral("Manuals");
    awaitTask(knowledge.putCollection(collection));
  }
  QString dbFile() const { return db.path(); }
  QString knowledgeFile() const { return knowledge.directory() + QStringLiteral("/knowledge.sqlite"); }
  QStringList lockedFiles() const {
    return {dbFile(), dbFile() + "-shm", knowledgeFile(), knowledgeFile() + "-shm"};
  }
  QStringList withoutLock() const {
    const ProcessFileLocks locks = ProcessFileLocks::current();
    QStringList missing;
    for (const QString& file : lockedFiles())
      if (!locks.covers(file)) missing.append(file);
    return missing;
  }

  QString dir;
  AppDatabase db;
  VectorStore knowledge;
};

// What shows that a file was left alone, read without opening it (reading
// its content here would drop the very locks the test looks at).
struct FileState {
  ino_t inode;
  off_t size;
  timespec modified;
  bool operator==(const FileState& o) const {
    return inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};
FileState stateOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return {st.st_ino, st.st_size, st.st_mtim};
}

// Opens and closes the file beside its store, as a slip of our code would.
void slipOn(const QString& file) {
  QFile reader(file);
  ASSERT_TRUE(reader.open(QIODevice::ReadOnly)) << file.toStdString();
  reader.read(16);
}

TEST(StoreLocksTest, AFileOfAnOpenStoreIsNeitherReadNorWrittenBesideItAndTheLocksStay) {
  OpenStores stores;
  ASSERT_EQ(stores.withoutLock(), QStringList());

  // Every way the program opens a file the user (or a workflow) names; each
  // answers the error text it shows, "" when it went ahead.
  struct Opener {
    const char* what;
    std::function<QString(const QString&)> failure;
  };
  const QList<Opener> openers{
      {"whole-file read (workflow import, Read File node)",
       [](const QString& p) { return readUtf8File(p).errorString; }},
      {"whole-file write (exports, Save File node)",
       [](const QString& p) { return writeWholeFile(p, "new").value_or(QString()); }},
      {"whole-file write in place (Save File node in a closed folder)",
       [](const QString& p) { return writeWholeFile(p, "new", WholeFileFallback::inPlace).value_or(QString()); }},
      {"document text (knowledge import, chat attachment)",
       [](const QString& p) { return failureOf(extractTextFromFile(p)); }},
      {"PDF pages",
       [](const QString& p) {
         try {
           PdfTextReader pdf(p);
           return QString();
         } catch (const AppError& e) {
           return e.text();
         }
       }},
      {"model file check (settings' pickers)", [](const QString& p) { return failureOf(checkModelFile(p, ModelRole::languageModel)); }},
      {"language model load",
       [](const QString& p) {
         GgufTextEngine engine;
         return failureOf(engine.initialize(p, 256));
       }},
      {"embedding model load",
       [](const QString& p) {
         GgufEmbedder embedder;
         return failureOf(embedder.initialize(p));
       }},
  };
  for (const QString& file : stores.lockedFiles()) {
    for (const Opener& opener : openers) {
      SCOPED_TRACE(std::string(opener.what) + " of " + QFileInfo(file).fileName().toStdString());
      const FileState before = stateOf(file);
      EXPECT_TRUE(opener.failure(file).contains(ProcessFileLocks::refusalText(file)));
      EXPECT_EQ(stores.withoutLock(), QStringList());
      EXPECT_TRUE(stateOf(file) == before);
      // Each case on its own: a store that lost its locks here takes them again.
      awaitTask(stores.db.keepLocks());
      awaitTask(stores.knowledge.keepLocks());
    }
  }
  // Still the same stores.
  EXPECT_EQ(awaitTask(stores.db.getAllLogs()).size(), 1);
  EXPECT_EQ(awaitTask(stores.knowledge.allCollections()).size(), 1);

  // Files beside the stores that hold no lock are read as ever.
  const QString notes = stores.dir + QStringLiteral("/notes.txt");
  EXPECT_FALSE(writeWholeFile(notes, "some notes").has_value());
  EXPECT_EQ(readUtf8File(notes).text, QStringLiteral("some notes"));
  EXPECT_EQ(awaitTask(extractTextFromFile(notes)), QStringLiteral("some notes"));
}

TEST(StoreLocksTest, AStoreThatLostItsLocksSaysWhichAndTakesThemAgain) {
  struct Slip {
    const char* what;
    bool onStore;
    bool onShm;
  };
  const QList<Slip> slips{{"the store file", true, false}, {"its -shm", false, true}, {"both", true, true}};
  for (const Slip& slip : slips) {
    SCOPED_TRACE(slip.what);
    OpenStores stores;
    ASSERT_EQ(stores.withoutLock(), QStringList());
    QStringList slipped;
    for (const QString& file : {stores.dbFile(), stores.knowledgeFile()}) {
      QStringList lost;
      if (slip.onStore) lost << file;
      if (slip.onShm) lost << file + "-shm";
      for (const QString& f : lost) slipOn(f);
      slipped << lost;
    }
    ASSERT_EQ(stores.withoutLock(), slipped);

    const QStringList dbLost = awaitTask(stores.db.keepLocks());
    const QStringList knowledgeLost = awaitTask(stores.knowledge.keepLocks());
    EXPECT_EQ(dbLost + knowledgeLost, slipped);
    EXPECT_EQ(stores.withoutLock(), QStringList());
    EXPECT_EQ(awaitTask(stores.db.keepLocks()), QStringList());
    EXPECT_EQ(awaitTask(stores.knowledge.keepLocks()), QStringList());

    // Both work on as before.
    awaitTask(stores.db.insertLog(test::logRow(QStringLiteral("w"), QStringLiteral("after"))));
    EXPECT_EQ(awaitTask(stores.db.getAllLogs()).size(), 2);
    KnowledgeCollection collection;
    collection.name = QStringLiteral("More");
    awaitTask(stores.knowledge.putCollection(collection));
    EXPECT_EQ(awaitTask(stores.knowledge.allCollections()).size(), 2);
  }
}

TEST(StoreLocksTest, AStoreNotOpenedYetIsNotOpenedByTheCheck) {
  const QString path = test::freshDbPath();
  AppDatabase db(path);
  EXPECT_EQ(awaitTask(db.keepLocks()), QStringList());
  EXPECT_FALSE(QFileInfo::exists(path));
  VectorStore knowledge(test::freshDir(QStringLiteral("kb")) + QStringLiteral("/vantrell_knowledge_base"));
  EXPECT_EQ(awaitTask(knowledge.keepLocks()), QStringList());
  EXPECT_FALSE(QFileInfo::exists(knowledge.directory()));
}

}  // namespace
