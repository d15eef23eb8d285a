// Every writer of whole files on a really full disk (a tmpfs filled to its
// last byte): the write is reported as failed with the file system's reason,
// and the folder it wrote into is left exactly as it was: an earlier file
// keeps its bytes, a new one is not left behind empty or short, and no
// temporary file stays.

#include "platform/preferences_store.h"
#include "platform/whole_file.h"

#include "knowledge/vector_index.h"
#include "knowledge/vector_index_file.h"
#include "models/kit_file_downloader.h"
#include "storage/app_database.h"
#include "trainer/dataset_builder_notifier.h"
#include "workflow/editor/workflow_commands.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/uuid.h"
#include "workflow/nodes/text_file_nodes.h"
#include "workflow/runlog/log_service.h"

#include "../workflow/engine_test_support.h"
#include "../workflow/node_run_support.h"
#include "await_task.h"
#include "full_disk.h"
#include "locked_directory.h"
#include "loopback_http_server.h"
#include "scripted_engine.h"
#include "test_env.h"

#include "platform/documents_dir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

using namespace vantrell;
using namespace vantrell::test;

namespace {

const QString kNoSpace = QStringLiteral("No space left on device");
const QString kOld = QStringLiteral("the old content");

// Every file in the folder with its bytes. Lock files are left out: they
// are empty and stay on purpose (see RunnerLock). So are a download's part
// files: what came so far stays for the resume, under a name that is not
// the file's (the download's writer checks what they hold).
std::map<QString, QByteArray> snapshot(const QString& dir) {
  std::map<QString, QByteArray> files;
  for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
    if (name.endsWith(QLatin1String(".lock")) || name.endsWith(QLatin1String(".part"))) continue;
    QFile file(dir + QLatin1Char('/') + name);
    files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }
  return files;
}

// Points the documents folder at `dir` while it lives, through the XDG
// user-dirs file in the isolated config folder.
class DocumentsFolderAt {
 public:
  explicit DocumentsFolderAt(const QString& dir)
      : m_file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/user-dirs.dirs")) {
    QFile file(m_file);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(dir) + "\"\n");
    file.close();
    EXPECT_EQ(documentsDir(), dir);
  }
  ~DocumentsFolderAt() { QFile::remove(m_file); }

 private:
  QString m_file;
};

QString failureText(const std::function<void()>& write) {
  try {
    write();
  } catch (const std::exception& e) {
    return errorText(e);
  }
  return QString();
}

// The vectors of an index that stands for `text`: one for a short text,
// enough for a few hundred kilobytes for a long one, their values drawn from
// the text so that two texts give two different files.
std::unique_ptr<VectorIndex> indexFor(const QString& text) {
  const int dimension = 64;
  const int count = text.size() > 1000 ? 1200 : 1;
  auto index = std::make_unique<VectorIndex>(dimension);
  const double seed = double(qHash(text) % 1000) + 1.0;
  for (int i = 0; i < count; ++i) {
    std::vector<float> v(dimension);
    float norm = 0;
    for (int d = 0; d < dimension; ++d) {
      v[d] = float(std::sin(seed * (i + 1) + d));
      norm += v[d] * v[d];
    }
    for (float& x : v) x /= std::sqrt(norm);
    index->add(i + 1, 1, v.data());
  }
  return index;
}

struct Writer {
  const char* name;
  // Writes `text` (or what stands for it) into `dir` as this writer does;
  // the failure's shown text, or "" when it reported success.
  std::function<QString(const QString& dir, const QString& text)> write;
};

const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"whole-file write",
       [](const QString& dir, const QString& text) {
         return writeWholeFile(dir + QStringLiteral("/notes.txt"), text.toUtf8()).value_or(QString());
       }},
      {"Save to File node",
       [](const QString& dir, const QString& text) {
         const NodeRun run = runNode(node_types::saveFile, runSaveFile,
                                     {{"path", (dir + QStringLiteral("/out.txt")).toStdString()}},
                                     {{QStringLiteral("_in_txt"), nlohmann::ordered_json(text.toStdString())}});
         if (run.error) {
           EXPECT_FALSE(run.log.contains(QStringLiteral("   -> 💾 File saved successfully!")));
           EXPECT_TRUE(run.outputs.isEmpty());
         }
         return run.failure();
       }},
      {"workflow export",
       [](const QString& dir, const QString& text) {
         GraphBuilder b(QStringLiteral("Exported"));
         b.add(node_types::textInput, {{"text", text.toStdString()}});
         WorkflowGraph graph = b.graph();
         graph.id = newUuid();
         auto editor = std::make_shared<WorkflowNotifier>();
         editor->loadWorkflow(graph);
         WorkflowCommands commands(editor, nullptr, nullptr, nullptr);
         return failureOf(commands.exportToFile(dir + QStringLiteral("/Exported.json")));
       }},
      {"run-log CSV export",
       [](const QString& dir, const QString& text) {
         auto db = std::make_shared<AppDatabase>(freshDir(QStringLiteral("store")) + QStringLiteral("/log.sqlite"));
         LogService log(db);
         log.logInfo(QStringLiteral("wf"), text);
         awaitTask(log.flush());
         const DocumentsFolderAt documents(dir);
         const QString failure = failureOf(log.exportLogsToCsv());
         awaitTask(db->close());
         return failure;
       }},
      {"dataset JSONL export",
       [](const QString& dir, const QString& text) {
         auto engine = std::make_shared<ScriptedEngine>();
         engine->reply = [text](const QString&) {
           return QString::fromStdString(
               nlohmann::ordered_json::array({{{"q", "Q?"}, {"a", text.toStdString()}}}).dump());
         };
         DatasetBuilderNotifier builder(
             [](qint64) -> QCoro::Task<std::optional<QStringList>> { co_return QStringList{QStringLiteral("c")}; },
             [engine]() -> std::shared_ptr<LocalAIEngine> { return engine; });
         awaitTask(builder.startGeneration(1, QStringLiteral("I")));
         EXPECT_EQ(builder.state().generatedPairs.size(), 1);
         const DocumentsFolderAt documents(dir);
         return failureOf(builder.exportToJsonl());
       }},
      {"vector index file",
       [](const QString& dir, const QString& text) {
         const auto index = indexFor(text);
         return failureText([&] { VectorIndexFile(dir).save(*index, QStringLiteral("store-1")); });
       }},
      {"preferences",
       [](const QString& dir, const QString& text) {
         // A new store each time, as a later start of the program reads it.
         PreferencesStore store(dir + QStringLiteral("/preferences.ini"));
         store.setString(QStringLiteral("note"), text);
         // (The store's last try at its end meets the same full disk.)
         return failureText([&] { store.flush(); });
       }},
      {"model-kit download",
       [](const QString& dir, const QString& text) {
         LoopbackHttpServer server;
         const QByteArray body = text.toUtf8();
         server.setRoute(QStringLiteral("/kit.gguf"), {body});
         KitFileDownloader::Retry quick;
         quick.basePauseMs = 1;
         quick.maxPauseMs = 4;
         KitFileDownloader downloader(quick);
         const QString target = dir + QStringLiteral("/kit.gguf");
         const QString part = partPathFor(target);
         QFile::remove(part);  // each download here is a new one, not a resume
         const RemoteFile remote{QStringLiteral("kit.gguf"), QUrl(server.baseUrl() + QStringLiteral("/kit.gguf")),
                                 body.size(), {}};
         const QString failure = failureOf(downloader.fetch(remote, part));
         if (!failure.isEmpty()) {
           // What stays for the resume is the file's start, nothing else.
           QFile kept(part);
           if (kept.open(QIODevice::ReadOnly)) EXPECT_TRUE(body.startsWith(kept.readAll())) << "the part file";
           return failure;
         }
         // The model check of finishKitFile is for model files; its last
         // step puts the whole file in place in one rename.
         if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0)
           return QString::fromLocal8Bit(std::strerror(errno));
         return QString();
       }},
  };
  return all;
}

TEST(FullDiskWritesTest, EveryWriterFailsWithTheReasonAndLeavesItsFolderAsItWas) {
  const QString large = QString(300 * 1024, QLatin1Char('x'));
  const struct {
    const char* what;
    qint64 room;  // bytes still free
    QString text;
  } situations[] = {
      // Small enough to sit in a write buffer until the file is put in place.
      {"full, a few bytes", 0, QStringLiteral("hello")},
      {"full, a large content", 0, large},
      {"room for only a part of a large content", 64 * 1024, large},
  };
  for (const Writer& writer : writers()) {
    for (const auto& situation : situations) {
      for (const bool earlier : {false, true}) {
        SCOPED_TRACE(std::string(writer.name) + ", " + situation.what + (earlier ? ", over an earlier file" : ""));
        FullDisk disk;
        if (!disk.mounted()) GTEST_SKIP() << disk.refusal().toStdString();
        const QString dir = disk.folder(QStringLiteral("files"));
        if (earlier) {
          ASSERT_EQ(writer.write(dir, kOld), QString()) << "with room, the writer works";
        }
        const std::map<QString, QByteArray> before = snapshot(dir);
        ASSERT_EQ(before.empty(), !earlier);
        ASSERT_TRUE(disk.fill(situation.room));

        const QString failure = writer.write(dir, situation.text);

        EXPECT_TRUE(failure.contains(kNoSpace)) << "reported: \"" << failure.toStdString() << '"';
        EXPECT_TRUE(snapshot(dir) == before) << "the folder changed";
      }
    }
  }
}

// A save over a file in a folder that takes no new file is written in place;
// on a full disk that must not cut the file short either.
TEST(FullDiskWritesTest, SavingInPlaceKeepsTheOldContentWhenTheNewFindsNoRoom) {
  FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal().toStdString();
  const QString dir = disk.folder(QStringLiteral("report"));
  const QString path = dir + QStringLiteral("/report.txt");
  ASSERT_EQ(writeWholeFile(path, kOld.toUtf8()), std::nullopt);
  ASSERT_TRUE(disk.fill());

  QString failure;
  {
    LockedDirectory lock(dir);
    if (!lock.locked()) GTEST_SKIP() << "no way to make a folder refuse new files here";
    // Longer than the old content: it needs room the old file does not have.
    failure = writeWholeFile(path, QByteArray(64 * 1024, 'n'), WholeFileFallback::inPlace).value_or(QString());
  }
  EXPECT_EQ(failure, QStringLiteral("Cannot write file '") + path + QStringLiteral("': ") + kNoSpace);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), kOld.toUtf8());
}

}  // namespace
