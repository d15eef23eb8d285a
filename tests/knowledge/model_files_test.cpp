// The chosen model files as the settings page sees them: the check that a
// file loads, what a refused pick leaves behind, and the knowledge-base wipe
// that follows a new embedding model. Real tiny models, a real store.

#include "knowledge_test_support.h"
#include "wait_until.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "ai/model_file_check.h"
#include "core/app_error.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/model_files_notifier.h"


#include <gtest/gtest.h>

namespace vantrell {
namespace {

using test::awaitTask;
using Check = ModelFileStatus::Check;

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString writeFile(const QString& name, const QByteArray& content) {
  const QString path = test::freshDir() + "/" + name;
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(content);
  return path;
}

// The kinds of bad file a user may pick, each with a piece of the text that
// says what is wrong with it.
struct BadFile {
  const char* name;
  QString path;
  const char* says;
};

QList<BadFile> badFiles() {
  const QByteArray llama = readAll(VANTRELL_TINY_LLAMA_PATH);
  return {
      {"missing", test::freshDir() + "/gone.gguf", "File not found"},
      {"a folder", test::freshDir(), "Not a file"},
      {"not GGUF", writeFile("notes.gguf", "just some text, not a model\n"), "magic"},
      {"empty", writeFile("empty.gguf", ""), "gguf"},
      {"cut off halfway", writeFile("half.gguf", llama.left(llama.size() / 2)), "model"},
      {"cut off in the header", writeFile("head.gguf", llama.left(40)), "gguf"},
  };
}

TEST(ModelFileCheckTest, GoodFilesPassAndEachBadFileSaysWhy) {
  awaitTask(checkModelFile(VANTRELL_TINY_LLAMA_PATH));
  awaitTask(checkModelFile(VANTRELL_TINY_EMBED_PATH));
  for (const BadFile& bad : badFiles()) {
    SCOPED_TRACE(bad.name);
    try {
      awaitTask(checkModelFile(bad.path));
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_TRUE(errorText(e).contains(bad.says, Qt::CaseInsensitive)) << errorText(e).toStdString();
    }
  }
}

class ModelFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(VectorStore::defaultPath()).removeRecursively();
    container.preset(settingsPreferencesProvider, std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  }
  std::shared_ptr<SettingsNotifier> settings() { return container.read(settingsProvider); }
  std::shared_ptr<ModelFilesNotifier> files() { return container.read(modelFilesProvider); }
  bool settled(const ModelFileStatus& s) { return s.check != Check::checking; }
  qint64 shelves() {
    auto store = awaitTask(container.read(vectorStoreProvider)->future());
    return awaitTask(store->allCollections()).size();
  }

  ServiceContainer container;
};

TEST_F(ModelFilesTest, TheChosenFilesAreCheckedWhenTheirPathChangesButNotOnOtherSettings) {
  EXPECT_EQ(files()->state().languageModel.check, Check::none);
  settings()->setModelPath(VANTRELL_TINY_LLAMA_PATH);
  settings()->setEmbeddingModelPath(test::freshDir() + "/moved-away.gguf");
  ASSERT_TRUE(test::waitUntil(
      [&] { return settled(files()->state().languageModel) && settled(files()->state().embeddingModel); }));
  EXPECT_EQ(files()->state().languageModel, (ModelFileStatus{Check::loads, VANTRELL_TINY_LLAMA_PATH, {}, {}}));
  EXPECT_EQ(files()->state().embeddingModel.check, Check::fails);
  EXPECT_TRUE(files()->state().embeddingModel.error.contains("File not found"));

  // A slider publishes a new record; the files are not looked at again.
  int published = 0;
  QObject::connect(files().get(), &NotifierBase::changed, [&] { ++published; });
  settings()->setTemperature(1.2);
  QCoreApplication::processEvents();
  EXPECT_EQ(published, 0);
}

TEST_F(ModelFilesTest, ABadPickIsRefusedAndTheEarlierModelStaysUsable) {
  ASSERT_TRUE(awaitTask(files()->chooseLanguageModel(VANTRELL_TINY_LLAMA_PATH)));
  ASSERT_TRUE(awaitTask(files()->chooseEmbeddingModel(VANTRELL_TINY_EMBED_PATH)));
  awaitTask(container.read(knowledgeControllerProvider)->createCollection("Manuals"));
  for (const BadFile& bad : badFiles()) {
    SCOPED_TRACE(bad.name);
    EXPECT_FALSE(awaitTask(files()->chooseLanguageModel(bad.path)));
    EXPECT_FALSE(awaitTask(files()->chooseEmbeddingModel(bad.path)));
    EXPECT_EQ(settings()->state().modelPath, VANTRELL_TINY_LLAMA_PATH);
    EXPECT_EQ(settings()->state().embeddingModelPath, VANTRELL_TINY_EMBED_PATH);
    for (const ModelFileStatus& s : {files()->state().languageModel, files()->state().embeddingModel}) {
      EXPECT_EQ(s.check, Check::loads) << "the earlier file is still shown as loading";
      EXPECT_TRUE(s.refusal.startsWith(QFileInfo(bad.path).fileName() + " was not taken: ")) << s.refusal.toStdString();
      EXPECT_TRUE(s.refusal.contains(bad.says, Qt::CaseInsensitive)) << s.refusal.toStdString();
    }
    EXPECT_EQ(shelves(), 1) << "a refused embedder wipes nothing";
  }
  // The earlier choice still works: the engine loads it.
  EXPECT_NE(awaitTask(container.read(aiEngineProvider)->future()), nullptr);
  // The next good pick clears the refusal.
  ASSERT_TRUE(awaitTask(files()->chooseLanguageModel(VANTRELL_TINY_LLAMA_PATH)));
  EXPECT_EQ(files()->state().languageModel.refusal, "");
}

TEST_F(ModelFilesTest, ANewEmbeddingModelEmptiesTheKnowledgeBase) {
  EXPECT_FALSE(files()->embedderChangeNeedsConfirmation());
  awaitTask(container.read(knowledgeControllerProvider)->createCollection("Before any embedder"));
  container.read(selectedCollectionIdProvider)->set(1);
  ASSERT_TRUE(awaitTask(files()->chooseEmbeddingModel(VANTRELL_TINY_EMBED_PATH)));
  EXPECT_EQ(shelves(), 0) << "the first embedder clears too";
  EXPECT_EQ(container.read(selectedCollectionIdProvider)->state(), std::nullopt);
  EXPECT_TRUE(files()->embedderChangeNeedsConfirmation());
  EXPECT_EQ(files()->state().wipeError, "");

  awaitTask(container.read(knowledgeControllerProvider)->createCollection("Manuals"));
  const QString copy = writeFile("other-embedder.gguf", readAll(VANTRELL_TINY_EMBED_PATH));
  ASSERT_TRUE(awaitTask(files()->chooseEmbeddingModel(copy)));
  EXPECT_EQ(settings()->state().embeddingModelPath, copy);
  EXPECT_EQ(shelves(), 0);
}

}  // namespace
}  // namespace vantrell
