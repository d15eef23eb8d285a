// The chosen model files as the settings page sees them: the check that a
// file loads and is a model of the right kind, what a refused pick leaves
// behind, the same embedding model picked again, and what another one does to
// the knowledge base: emptied, or embedded again with it (finished,
// cancelled, failed). Real tiny models, a real store.

#include "knowledge_test_support.h"
#include "wait_until.h"

#include "ai/ai_providers.h"
#include "ai/gguf_embedder.h"
#include "ai/local_ai_engine.h"
#include "ai/model_file_check.h"
#include "core/app_error.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/model_files_notifier.h"
#include "knowledge/vector_store.h"


#include <gtest/gtest.h>

namespace vantrell {
namespace {

using test::awaitTask;
using Check = ModelFileStatus::Check;
using Pick = ModelFilesNotifier::EmbedderPick;
using Phase = ReembedProgress::Phase;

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
  awaitTask(checkModelFile(VANTRELL_TINY_LLAMA_PATH, ModelRole::languageModel));
  awaitTask(checkModelFile(VANTRELL_TINY_EMBED_PATH, ModelRole::embeddingModel));
  for (const BadFile& bad : badFiles()) {
    for (ModelRole role : {ModelRole::languageModel, ModelRole::embeddingModel}) {
      SCOPED_TRACE(bad.name);
      try {
        awaitTask(checkModelFile(bad.path, role));
        ADD_FAILURE() << "accepted";
      } catch (const std::exception& e) {
        EXPECT_TRUE(errorText(e).contains(bad.says, Qt::CaseInsensitive)) << errorText(e).toStdString();
      }
    }
  }
}

// The file's metadata tells a model that writes text from one that gives
// vectors; each is refused in the other's role with a sentence that says so.
TEST(ModelFileCheckTest, AModelOfTheWrongKindIsRefusedWithASentenceThatSaysSo) {
  struct Case {
    const char* path;
    ModelRole role;
    QString refusal;  // "" = taken
    int length;       // the vector length found, when taken
  };
  const QList<Case> cases = {
      {VANTRELL_TINY_LLAMA_PATH, ModelRole::embeddingModel,
       "tiny-llama.gguf is a text-generation model, not an embedding model.", 0},
      {VANTRELL_TINY_EMBED_PATH, ModelRole::languageModel,
       "tiny-embed.gguf is an embedding model, not a text-generation model.", 0},
      {VANTRELL_TINY_EMBED_PATH, ModelRole::embeddingModel, "", 384},
      {VANTRELL_TINY_EMBED_768_PATH, ModelRole::embeddingModel, "", 768},
      {VANTRELL_TINY_LLAMA_PATH, ModelRole::languageModel, "", 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.role == ModelRole::languageModel ? " as language model" : " as embedder"));
    try {
      const ModelFileFacts facts = awaitTask(checkModelFile(c.path, c.role));
      EXPECT_EQ(c.refusal, "") << "taken";
      EXPECT_EQ(facts.embeddingLength, c.length);
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), c.refusal);
    }
  }
}

TEST(ModelFileCheckTest, TheKindFollowsPoolingAttentionAndArchitecture) {
  struct Case {
    const char* architecture;
    int pooling;  // -1: no pooling type in the file
    int causal;   // -1: no attention.causal in the file
    ModelKind kind;
  };
  const QList<Case> cases = {
      {"llama", -1, -1, ModelKind::textGeneration},   // a chat model
      {"qwen3", 0, -1, ModelKind::textGeneration},    // "no pooling": token states, no vector
      {"qwen3", 3, -1, ModelKind::embedding},         // a decoder pooled at its last token
      {"gemma3", 1, 0, ModelKind::embedding},         // mean pooled, attention both ways
      {"bert", 1, -1, ModelKind::embedding},          // mean pooled encoder
      {"nomic-bert", -1, -1, ModelKind::embedding},   // encoder without a pooling key
      {"mistral", -1, 0, ModelKind::embedding},       // attention both ways: an encoder
      {"bert", 4, -1, ModelKind::reranking},          // a classification head
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.architecture) + " pooling " + std::to_string(c.pooling));
    EXPECT_EQ(modelKindFrom(c.architecture, c.pooling, c.causal), c.kind);
  }
}

// What the settings page shows under a chosen file, for each state of its check.
TEST(ModelFileLineTest, EachStateOfTheChosenFileHasItsLineAndTone) {
  using Tone = ModelFileLine::Tone;
  const QString chosen = QStringLiteral("/models/chosen.gguf");
  const QString picked = QStringLiteral("/models/picked.gguf");
  const struct Case {
    const char* what;
    QString chosenPath;
    ModelFileStatus model;
    QString extraError;
    ModelFileLine line;
  } cases[] = {
      {"no file chosen", {}, {}, {}, {}},
      {"the chosen file being checked", chosen, {Check::checking, chosen}, {},
       {QStringLiteral("Checking the file ..."), Tone::muted}},
      {"the chosen file loads", chosen, {Check::loads, chosen}, {}, {QStringLiteral("✓ Found, loads"), Tone::good}},
      {"the chosen file fails", chosen, {Check::fails, chosen, QStringLiteral("File not found: x")}, {},
       {QStringLiteral("File not found: x"), Tone::bad}},
      {"a picked file being checked beside the chosen one", chosen, {Check::checking, picked}, {},
       {QStringLiteral("Checking picked.gguf ..."), Tone::muted}},
      {"a picked file checked while none is chosen", {}, {Check::checking, picked}, {},
       {QStringLiteral("Checking picked.gguf ..."), Tone::muted}},
      {"a check of a file no longer chosen", chosen, {Check::loads, picked}, {}, {}},
      {"a refused pick outweighs the loading file", chosen,
       {Check::loads, chosen, {}, QStringLiteral("picked.gguf was not taken: no model")}, {},
       {QStringLiteral("picked.gguf was not taken: no model"), Tone::bad}},
      {"refusal, failure and the extra error one per line", chosen,
       {Check::fails, chosen, QStringLiteral("cut off"), QStringLiteral("refused")}, QStringLiteral("not emptied"),
       {QStringLiteral("refused\ncut off\nnot emptied"), Tone::bad}},
      {"the extra error alone", {}, {}, QStringLiteral("not emptied"), {QStringLiteral("not emptied"), Tone::bad}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ModelFileLine line = ModelFilesNotifier::statusLine(c.chosenPath, c.model, c.extraError);
    EXPECT_EQ(line.text.toStdString(), c.line.text.toStdString());
    EXPECT_EQ(int(line.tone), int(c.line.tone));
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
  std::shared_ptr<VectorStore> store() { return awaitTask(container.read(vectorStoreProvider)->future()); }
  qint64 collections() { return awaitTask(store()->allCollections()).size(); }

  // The knowledge base as it stands: every shelf, document and chunk with its vector.
  struct Snapshot {
    QList<KnowledgeCollection> collections;
    QList<KnowledgeDocument> documents;
    QList<DocumentChunk> chunks;
  };
  Snapshot snapshot() {
    Snapshot s;
    s.collections = awaitTask(store()->allCollections());
    for (const KnowledgeCollection& collection : s.collections)
      for (const KnowledgeDocument& d : awaitTask(store()->documentsOfCollection(collection.id))) {
        s.documents << d;
        s.chunks << awaitTask(store()->chunksOfDocument(d.id));
      }
    return s;
  }

  // Ids, texts and vectors alike.
  static bool sameChunks(const QList<DocumentChunk>& a, const QList<DocumentChunk>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
      if (a[i].id != b[i].id || a[i].content != b[i].content || a[i].embedding != b[i].embedding) return false;
    return true;
  }

  // tiny-embed chosen and a shelf with a document of `chunks` chunks (each
  // sentence different, so each chunk's vector is its own).
  void fillWithTinyEmbed(int chunks = 12) {
    ASSERT_EQ(awaitTask(files()->pickEmbeddingModel(VANTRELL_TINY_EMBED_PATH)), Pick::taken);
    auto knowledge = container.read(knowledgeControllerProvider);
    const qint64 collection = awaitTask(knowledge->createCollection("Manuals"));
    QStringList sentences;
    for (int i = 0; i < chunks * 2; ++i)
      sentences << QStringLiteral("Pump %1 needs valve %2 yearly.").arg(i).arg(i * 7 + 3);
    const QString path = writeFile("pumps.txt", sentences.join(' ').toUtf8());
    RagRecipe recipe;
    recipe.name = "test";
    recipe.maxChunkSize = 12;  // two sentences of six words
    recipe.overlap = 0;
    awaitTask(knowledge->importDocument(path, recipe, collection));
    ASSERT_EQ(snapshot().chunks.size(), chunks);
  }

  ServiceContainer container;
};

TEST_F(ModelFilesTest, TheChosenFilesAreCheckedWhenTheirPathChangesButNotOnOtherSettings) {
  EXPECT_EQ(files()->state().languageModel.check, Check::none);
  settings()->setModelPath(VANTRELL_TINY_LLAMA_PATH);
  settings()->setEmbeddingModelPath(test::freshDir() + "/moved-away.gguf");
  ASSERT_TRUE(test::waitUntil(
      [&] { return settled(files()->state().languageModel) && settled(files()->state().embeddingModel); }));
  // tiny-llama carries the phi-3 chat template.
  EXPECT_EQ(files()->state().languageModel, (ModelFileStatus{Check::loads, VANTRELL_TINY_LLAMA_PATH, {}, {}, 0, true}));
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
    EXPECT_EQ(collections(), 1) << "a refused embedder wipes nothing";
  }
  // The earlier choice still works: the engine loads it.
  EXPECT_NE(awaitTask(container.read(aiEngineProvider)->future()), nullptr);
  // The next good pick clears the refusal.
  ASSERT_TRUE(awaitTask(files()->chooseLanguageModel(VANTRELL_TINY_LLAMA_PATH)));
  EXPECT_EQ(files()->state().languageModel.refusal, "");
}

TEST_F(ModelFilesTest, ANewEmbeddingModelEmptiesTheKnowledgeBase) {
  awaitTask(container.read(knowledgeControllerProvider)->createCollection("Before any embedder"));
  container.read(selectedCollectionIdProvider)->set(1);
  // Nothing to lose yet: taken without a question.
  ASSERT_EQ(awaitTask(files()->pickEmbeddingModel(VANTRELL_TINY_EMBED_PATH)), Pick::taken);
  EXPECT_EQ(settings()->state().embeddingModelPath, VANTRELL_TINY_EMBED_PATH);
  EXPECT_EQ(collections(), 0) << "the first embedder clears too";
  EXPECT_EQ(container.read(selectedCollectionIdProvider)->state(), std::nullopt);
  EXPECT_EQ(files()->state().wipeError, "");

  awaitTask(container.read(knowledgeControllerProvider)->createCollection("Manuals"));
  const QString copy = writeFile("other-embedder.gguf", readAll(VANTRELL_TINY_EMBED_PATH));
  ASSERT_TRUE(awaitTask(files()->chooseEmbeddingModel(copy)));
  EXPECT_EQ(settings()->state().embeddingModelPath, copy);
  EXPECT_EQ(collections(), 0);
}

TEST_F(ModelFilesTest, PickingTheCurrentEmbedderAgainChangesNothing) {
  fillWithTinyEmbed();
  const Snapshot before = snapshot();
  const ModelFileStatus shown = files()->state().embeddingModel;
  ASSERT_EQ(shown.check, Check::loads);
  const QByteArray embed = readAll(VANTRELL_TINY_EMBED_PATH);
  // The same size with other bytes: another model as far as anyone can tell
  // without loading it (here only its name differs).
  QByteArray renamed = embed;
  const qsizetype name = renamed.indexOf("vantrell-tiny-embed");
  ASSERT_GE(name, 0);
  renamed[name + 9] = 'T';

  struct Case {
    const char* name;
    QString path;
    Pick pick;
  };
  const QList<Case> cases = {
      {"the same path", VANTRELL_TINY_EMBED_PATH, Pick::unchanged},
      {"the same file by another path", QFileInfo(VANTRELL_TINY_EMBED_PATH).dir().path() + "/../models/tiny-embed.gguf",
       Pick::unchanged},
      {"a copy at another path", writeFile("copy-of-embed.gguf", embed), Pick::unchanged},
      {"the same size, other bytes", writeFile("renamed-embed.gguf", renamed), Pick::differs},
      {"another model", VANTRELL_TINY_EMBED_768_PATH, Pick::differs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(awaitTask(files()->pickEmbeddingModel(c.path)), c.pick);
    // Nothing changes before the user has answered the question, if asked at all.
    EXPECT_EQ(settings()->state().embeddingModelPath, VANTRELL_TINY_EMBED_PATH);
    EXPECT_EQ(files()->state().embeddingModel, shown);
    const Snapshot after = snapshot();
    EXPECT_EQ(after.collections, before.collections);
    EXPECT_EQ(after.documents.size(), before.documents.size());
    EXPECT_TRUE(sameChunks(after.chunks, before.chunks));
  }
}

// A knowledge base whose vectors are not of the chosen model's length (the
// model was set without a change of the knowledge base, as a model kit
// download does) is helped by either answer to the question, never by none.
TEST_F(ModelFilesTest, TheCurrentEmbedderPickedAgainIsOfferedTheQuestionWhenTheVectorsAreNotItsOwn) {
  fillWithTinyEmbed(3);
  settings()->setEmbeddingModelPath(VANTRELL_TINY_EMBED_768_PATH);
  EXPECT_EQ(awaitTask(files()->pickEmbeddingModel(VANTRELL_TINY_EMBED_768_PATH)), Pick::differs);
  ASSERT_TRUE(awaitTask(files()->reembedWith(VANTRELL_TINY_EMBED_768_PATH)));
  EXPECT_EQ(awaitTask(store()->vectorDimension()), 768);
  EXPECT_EQ(awaitTask(files()->pickEmbeddingModel(VANTRELL_TINY_EMBED_768_PATH)), Pick::unchanged);
}

TEST_F(ModelFilesTest, KeepingTheDocumentsEmbedsThemAgainWithTheNewModel) {
  fillWithTinyEmbed();
  const Snapshot before = snapshot();
  EXPECT_EQ(awaitTask(files()->pickEmbeddingModel(VANTRELL_TINY_EMBED_768_PATH)), Pick::differs);

  QList<ReembedProgress> seen;
  const QMetaObject::Connection watching = QObject::connect(files().get(), &NotifierBase::changed, [&] {
    if (seen.isEmpty() || seen.last() != files()->state().reembedding) seen << files()->state().reembedding;
  });
  ASSERT_TRUE(awaitTask(files()->reembedWith(VANTRELL_TINY_EMBED_768_PATH)));
  QObject::disconnect(watching);

  // Reported step by step: loading, every chunk, the swap, the end.
  const int n = int(before.chunks.size());
  QList<Phase> phases;
  for (const ReembedProgress& p : seen)
    if (phases.isEmpty() || phases.last() != p.phase) phases << p.phase;
  EXPECT_EQ(phases, (QList<Phase>{Phase::loading, Phase::embedding, Phase::storing, Phase::finished}));
  QStringList lines;
  for (const ReembedProgress& p : seen) lines << ReembedJob::describe(p);
  EXPECT_TRUE(lines.contains(QStringLiteral("Re-embedding chunk 1 of %1 ...").arg(n))) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("Re-embedding chunk %1 of %1 ...").arg(n)));
  EXPECT_EQ(ReembedJob::describe(files()->state().reembedding),
            QStringLiteral("Re-embedded %1 chunks with tiny-embed-768.gguf.").arg(n));
  EXPECT_TRUE(files()->canChangeEmbedder());

  // The model is set; every shelf, document and chunk text is kept, each
  // chunk now with a vector of the new model.
  EXPECT_EQ(settings()->state().embeddingModelPath, VANTRELL_TINY_EMBED_768_PATH);
  ASSERT_TRUE(test::waitUntil([&] { return settled(files()->state().embeddingModel); }));
  EXPECT_EQ(files()->state().embeddingModel.check, Check::loads);
  const Snapshot after = snapshot();
  EXPECT_EQ(after.collections, before.collections);
  ASSERT_EQ(after.documents.size(), before.documents.size());
  EXPECT_EQ(after.documents[0].id, before.documents[0].id);
  ASSERT_EQ(after.chunks.size(), before.chunks.size());
  EXPECT_EQ(awaitTask(store()->vectorDimension()), 768);
  auto embedder = awaitTask(container.read(embedderProvider)->future());
  ASSERT_EQ(embedder->embeddingLength(), 768);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after.chunks[i].id, before.chunks[i].id);
    EXPECT_EQ(after.chunks[i].content, before.chunks[i].content);
    EXPECT_EQ(after.chunks[i].embedding.size(), 768);
    // Searching a chunk's own text with the new model finds it at ~0.
    const QList<ChunkMatch> hits =
        awaitTask(store()->nearestChunks(awaitTask(embedder->generateEmbedding(before.chunks[i].content)), 1));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].chunk.id, before.chunks[i].id);
    EXPECT_NEAR(hits[0].distance, 0.0, 1e-3);
  }
  // The dimension setting still says 384: pointed out beside it.
  EXPECT_EQ(files()->embedderDimensions().loaded, 768);
  EXPECT_TRUE(files()->embedderDimensions().differ());
}

TEST_F(ModelFilesTest, ACancelledOrFailedReembeddingKeepsTheOldVectorsAndTheOldModel) {
  fillWithTinyEmbed();
  const Snapshot before = snapshot();
  const ModelFileStatus shown = files()->state().embeddingModel;
  struct Case {
    const char* name;
    QString path;
    bool cancel;      // called off after the first chunks
    Phase phase;
    QString says;     // in the line that reports the end
  };
  const QList<Case> cases = {
      {"cancelled while embedding", VANTRELL_TINY_EMBED_768_PATH, true, Phase::cancelled, "Re-embedding cancelled"},
      {"a text-generation model", VANTRELL_TINY_LLAMA_PATH, false, Phase::failed,
       "tiny-llama.gguf is a text-generation model, not an embedding model."},
      {"a file gone since it was picked", test::freshDir() + "/gone.gguf", false, Phase::failed, "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int embedded = 0;
    const QMetaObject::Connection watching = QObject::connect(files().get(), &NotifierBase::changed, [&] {
      const ReembedProgress& p = files()->state().reembedding;
      if (c.cancel && p.phase == Phase::embedding && p.done >= 3) files()->cancelReembedding();
      if (p.phase == Phase::embedding) embedded = p.done;
    });
    EXPECT_FALSE(awaitTask(files()->reembedWith(c.path)));
    QObject::disconnect(watching);
    if (c.cancel) {
      EXPECT_LT(embedded, int(before.chunks.size()) - 1) << "cancelled before the end";
    }
    EXPECT_EQ(files()->state().reembedding.phase, c.phase);
    EXPECT_TRUE(ReembedJob::describe(files()->state().reembedding).contains(c.says))
        << ReembedJob::describe(files()->state().reembedding).toStdString();
    EXPECT_TRUE(files()->canChangeEmbedder());
    EXPECT_EQ(settings()->state().embeddingModelPath, VANTRELL_TINY_EMBED_PATH);
    EXPECT_EQ(files()->state().embeddingModel, shown);
    EXPECT_EQ(awaitTask(store()->vectorDimension()), 384);
    const Snapshot after = snapshot();
    EXPECT_EQ(after.collections, before.collections);
    EXPECT_TRUE(sameChunks(after.chunks, before.chunks));
    // The old model still finds its chunks.
    auto embedder = awaitTask(container.read(embedderProvider)->future());
    const QList<ChunkMatch> hits =
        awaitTask(store()->nearestChunks(awaitTask(embedder->generateEmbedding(before.chunks[5].content)), 1));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].chunk.id, before.chunks[5].id);
  }
  // The next pick clears the report of the last run.
  EXPECT_EQ(awaitTask(files()->pickEmbeddingModel(VANTRELL_TINY_EMBED_PATH)), Pick::unchanged);
  EXPECT_EQ(files()->state().reembedding.phase, Phase::none);
}

TEST_F(ModelFilesTest, AnEmbedderOfAnotherLengthThanTheDimensionSettingIsPointedOutBeforeItLoads) {
  settings()->setEmbeddingModelPath(VANTRELL_TINY_EMBED_768_PATH);
  ASSERT_TRUE(test::waitUntil([&] { return settled(files()->state().embeddingModel); }));
  EXPECT_EQ(container.peek(embedderProvider), nullptr) << "nothing is loaded for it";
  EXPECT_EQ(files()->state().embeddingModel.vectorLength, 768);
  EXPECT_EQ(files()->embedderDimensions().loaded, 768);
  EXPECT_EQ(files()->embedderDimensions().preference, 384);
  EXPECT_TRUE(files()->embedderDimensions().differ());
  settings()->setEmbedderDimension(768);
  EXPECT_FALSE(files()->embedderDimensions().differ());
  settings()->setEmbeddingModelPath(VANTRELL_TINY_EMBED_PATH);
  ASSERT_TRUE(test::waitUntil([&] { return settled(files()->state().embeddingModel); }));
  EXPECT_EQ(files()->embedderDimensions().loaded, 384);
  EXPECT_TRUE(files()->embedderDimensions().differ());
}

}  // namespace
}  // namespace vantrell
