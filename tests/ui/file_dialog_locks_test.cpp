// The app's file dialogs list the documents folder, where its stores live,
// without ever opening a store file: SQLite's locks belong to the process and
// the kernel drops them when any descriptor of the file closes, after which a
// vantrell-cli beside the app takes itself for the store's only user and
// deletes the -wal and -shm the app still writes to.
//
// The real main window (production dialogs, offscreen), both stores open and
// written, the app running the automation; each dialog the app offers is
// opened, lists the documents folder and the knowledge base's folder to the
// end, and is cancelled, while `vantrell-cli automate --status` reads the
// store beside it.

#include "wait_until.h"
#include "main_window_fixture.h"

#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "platform/documents_dir.h"
#include "platform/file_dialogs.h"
#include "platform/process_file_locks.h"
#include "startup/store_lock_watch.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"
#include "workflow/automation/automation_providers.h"
#include "workflow/automation/automation_service.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/uuid.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/runlog_providers.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

#include <ostream>

#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace vantrell;

namespace {

constexpr int kGenerousMs = test::kHangGuardMs;  // only guards against a hang

QString appStore() { return AppDatabase::defaultPath(); }
QString knowledgeStore() { return VectorStore::defaultPath() + QStringLiteral("/knowledge.sqlite"); }
QStringList lockedFiles() {
  return {appStore(), appStore() + "-shm", knowledgeStore(), knowledgeStore() + "-shm"};
}

// The store files this process has no lock on (any is one too many).
QStringList withoutLock() {
  const ProcessFileLocks locks = ProcessFileLocks::current();
  QStringList missing;
  for (const QString& file : lockedFiles())
    if (!locks.covers(file)) missing.append(file);
  return missing;
}

// Files this process still writes to although they were deleted.
QStringList deletedOpenFiles() {
  QStringList deleted;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
    const QString target = QFile::symLinkTarget(fds.filePath(fd));
    if (target.contains(QLatin1String("vantrell_studio.sqlite")) || target.contains(QLatin1String("knowledge.sqlite")))
      if (target.endsWith(QLatin1String(" (deleted)"))) deleted.append(target);
  }
  return deleted;
}

bool samePath(const QString& a, const QString& b) { return QDir(a).canonicalPath() == QDir(b).canonicalPath(); }

// Waits until the dialog's model has listed `dir` to the end (file types and
// icons included: they are decided as each entry is read).
bool listed(QSignalSpy& loaded, const QString& dir) {
  return test::waitUntil(
      [&] {
        for (const QList<QVariant>& args : loaded)
          if (samePath(args.value(0).toString(), dir)) return true;
        return false;
      },
      kGenerousMs);
}

QString status() {
  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI), {"automate", "--status"});
  EXPECT_TRUE(cli.waitForFinished(kGenerousMs));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  return QString::fromUtf8(cli.readAllStandardOutput());
}

// Stores an active workflow watching `inbox`, so the app arms it at start;
// gives its trigger's key.
QString storeActiveWatcher(const QString& inbox) {
  WorkflowGraph graph;
  graph.id = newUuid();
  graph.name = QStringLiteral("Inbox watcher");
  WorkflowNode watcher = NodeFactory::createNode(NodePosition{0, 0}, node_types::folderWatcher);
  watcher.data["path"] = inbox.toStdString();
  graph.nodes.insert(watcher.id, watcher);
  AppDatabase db;
  test::awaitTask(
      db.saveWorkflow(SavedWorkflow{graph.id, graph.name, toJsonText(graph), true, QDateTime::currentDateTime()}));
  test::awaitTask(db.close());
  return graph.id + QLatin1Char('_') + watcher.id;
}

// The app as a user has it: running the automation with a trigger that has
// fired, and both stores open and written.
struct RunningApp {
  RunningApp() {
    inbox = test::freshDir(QStringLiteral("inbox"));
    const QString trigger = storeActiveWatcher(inbox);
    fixture = std::make_unique<test::MainWindowFixture>(/*onboardingDone=*/true);
    ServiceContainer& c = fixture->container();
    EXPECT_TRUE(test::waitUntil(
        [&] {
          auto service = c.peek(automationServiceProvider);
          return service && service->holdsRunnerLock() && service->armedWatchKeys().contains(trigger);
        },
        kGenerousMs));
    QFile(inbox + QStringLiteral("/arrived.txt")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(test::waitUntil(
        [&] {
          for (const TriggerHealth& health : c.read(automationServiceProvider)->triggerHealth())
            if (health.triggerKey == trigger && health.lastFiredAt.isValid()) return true;
          return false;
        },
        kGenerousMs));
    test::awaitTask(c.read(vectorStoreProvider)->future());
    test::awaitTask(c.read(knowledgeControllerProvider)->createCollection(QStringLiteral("Manuals")));
    test::awaitTask(c.read(dbProvider)->flush());
    watch = c.findChild<StoreLockWatch*>();
    EXPECT_NE(watch, nullptr);
  }

  ServiceContainer& container() { return fixture->container(); }

  QString inbox;
  std::unique_ptr<test::MainWindowFixture> fixture;
  StoreLockWatch* watch = nullptr;
};

struct DialogCase {
  const char* what;
  enum Kind { save, open, openMany } kind;
  QString title;
  QString filter;
  QString suggestedName = {};
};

// Asks through the window's dialogs as the screens do; the dialog is shown
// when this returns (the tasks run up to the dialog's answer at once).
QCoro::Task<QStringList> ask(std::shared_ptr<FileDialogs> dialogs, DialogCase c) {
  if (c.kind == DialogCase::save) {
    auto saving = dialogs->saveFile(c.title, c.suggestedName, c.filter);
    const QString chosen = co_await std::move(saving);
    co_return QStringList{chosen};
  }
  if (c.kind == DialogCase::open) {
    auto opening = dialogs->openFile(c.title, c.filter);
    const QString chosen = co_await std::move(opening);
    co_return QStringList{chosen};
  }
  auto openingMany = dialogs->openFiles(c.title, c.filter);
  const QStringList chosen = co_await std::move(openingMany);
  co_return chosen;
}

TEST(FileDialogLocksTest, EveryDialogListsTheStoresFolderAndTheAppKeepsItsLocksAndItsWal) {
  RunningApp app;
  ASSERT_NE(app.watch, nullptr);
  ASSERT_EQ(withoutLock(), QStringList());
  ASSERT_TRUE(QFileInfo::exists(appStore() + "-wal"));
  ASSERT_TRUE(QFileInfo::exists(knowledgeStore() + "-wal"));
  QSignalSpy lost(app.watch, &StoreLockWatch::locksLost);
  QSignalSpy checked(app.watch, &StoreLockWatch::checked);
  const QString running = QStringLiteral("Automation is running in process %1.\n").arg(::getpid());

  // What each screen asks (the workflow header, the settings' two model
  // pickers, the knowledge base's import, the chat's attachment).
  const QList<DialogCase> cases{
      {"workflow export", DialogCase::save, "Export Workflow", "JSON files (*.json)", "Inbox_watcher.json"},
      {"workflow import", DialogCase::open, "Import Workflow", "JSON files (*.json)"},
      {"language model", DialogCase::open, "Choose the language model", "GGUF models (*.gguf)"},
      {"embedding model", DialogCase::open, "Choose the embedding model", "GGUF models (*.gguf)"},
      {"knowledge import", DialogCase::openMany, "Import Document", "Documents (*.txt *.md *.csv *.pdf)"},
      {"chat attachment", DialogCase::open, "Attach a document", "Documents (*.txt *.md *.csv *.pdf)"},
  };
  auto dialogs = app.container().read(fileDialogsProvider);
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto asking = ask(dialogs, c);
    auto* dialog = app.fixture->window()->findChild<QFileDialog*>(QStringLiteral("fileDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isVisible(); }, kGenerousMs));
    ASSERT_TRUE(listed(loaded, documentsDir()));
    // The user browses into the knowledge base's folder too.
    dialog->setDirectory(VectorStore::defaultPath());
    ASSERT_TRUE(listed(loaded, VectorStore::defaultPath()));
    EXPECT_EQ(withoutLock(), QStringList());

    // A reader beside the app, as a user runs one: it must see the app as
    // the store's runner, and close its connection without taking itself for
    // the last one.
    EXPECT_TRUE(status().startsWith(running));
    EXPECT_TRUE(QFileInfo::exists(appStore() + "-wal"));
    EXPECT_TRUE(QFileInfo::exists(appStore() + "-shm"));
    EXPECT_EQ(deletedOpenFiles(), QStringList());

    const int checks = int(checked.size());
    dialog->reject();
    EXPECT_EQ(test::awaitTask(std::move(asking)).value(0), QString());
    // The window checks its stores after each dialog.
    ASSERT_TRUE(test::waitUntil([&] { return checked.size() > checks; }, kGenerousMs));
    EXPECT_EQ(withoutLock(), QStringList());
    // Gone before the next one opens, so that the next one found is the new one.
    ASSERT_TRUE(test::waitUntil([&] { return app.fixture->window()->findChildren<QFileDialog*>().isEmpty(); },
                                kGenerousMs));
  }

  // The dashboard's export writes into the same folder, without a dialog.
  const QString exported = test::awaitTask(app.container().read(logServiceProvider)->exportLogsToCsv());
  EXPECT_TRUE(QFileInfo::exists(exported)) << exported.toStdString();
  EXPECT_EQ(withoutLock(), QStringList());
  EXPECT_TRUE(status().startsWith(running));
  EXPECT_TRUE(QFileInfo::exists(appStore() + "-wal"));
  EXPECT_EQ(deletedOpenFiles(), QStringList());
  EXPECT_EQ(lost.size(), 0) << "the window had to mend lost locks";
}

// A slip of some future code that opens and closes a store file beside
// SQLite is told loudly, and the store takes its locks again, at the latest
// when the next dialog closes.
TEST(FileDialogLocksTest, AStoreThatLostItsLocksIsReportedAndReopenedAfterTheNextDialog) {
  RunningApp app;
  ASSERT_NE(app.watch, nullptr);
  ASSERT_EQ(withoutLock(), QStringList());
  QSignalSpy lost(app.watch, &StoreLockWatch::locksLost);

  const QStringList slipped{appStore(), knowledgeStore() + "-shm"};
  for (const QString& file : slipped) {
    QFile reader(file);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    reader.read(16);
  }  // closed: the kernel drops the process's locks on both files
  ASSERT_EQ(withoutLock(), slipped);

  auto dialogs = app.container().read(fileDialogsProvider);
  auto asking = ask(dialogs, {"workflow import", DialogCase::open, "Import Workflow", "JSON files (*.json)"});
  auto* dialog = app.fixture->window()->findChild<QFileDialog*>(QStringLiteral("fileDialog"));
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  EXPECT_EQ(test::awaitTask(std::move(asking)).value(0), QString());

  ASSERT_TRUE(test::waitUntil([&] { return lost.size() == 2; }, kGenerousMs));
  EXPECT_EQ(lost[0].value(0).toStringList(), QStringList{appStore()});
  EXPECT_EQ(lost[1].value(0).toStringList(), QStringList{knowledgeStore() + "-shm"});
  EXPECT_EQ(withoutLock(), QStringList());

  // Both stores work on after their reopening, and a reader beside them
  // leaves their files in place.
  test::awaitTask(app.container().read(dbProvider)->flush());
  EXPECT_GT(test::awaitTask(app.container().read(knowledgeControllerProvider)->createCollection(QStringLiteral("More"))),
            0);
  EXPECT_TRUE(status().startsWith(QStringLiteral("Automation is running in process %1.\n").arg(::getpid())));
  EXPECT_TRUE(QFileInfo::exists(appStore() + "-wal"));
  EXPECT_EQ(deletedOpenFiles(), QStringList());
}

}  // namespace
