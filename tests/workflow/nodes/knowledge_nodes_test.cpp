// The knowledge import and search nodes with the tiny embedder and a real
// knowledge base: settings checks before anything is touched, the search's
// bookshelf filter after the nearest chunks over all shelves, the exact
// context and log texts, and one import-then-search run through the engine.

#include "workflow/nodes/knowledge_nodes.h"

#include "ai/ai_providers.h"
#include "ai/gguf_embedder.h"
#include "ai/math_utils.h"
#include "core/app_error.h"
#include "core/service_container.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "storage/app_database.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"
#include "workflow/runlog/run_recorder.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

#include "await_task.h"
#include "engine_test_support.h"
#include "node_run_support.h"
#include "qstring_print.h"
#include "test_env.h"

#include "../../knowledge/knowledge_test_support.h"

using namespace vantrell;
using Json = nlohmann::ordered_json;
using test::awaitTask;
using Inputs = test::NodeInputs;
using test::makeNode;
using test::NodeRun;
using test::runNode;

namespace {

// Gives each test a container of its own, pointed at an empty knowledge base and the tiny
// embedding model. Nodes get this container as their services, so whatever store() or embedder()
// loads is what the node under test finds.
class KnowledgeNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::useFreshKnowledgeBase(container, VANTRELL_TINY_EMBED_PATH);
  }

  // Waits for the store's future, and the first call is what starts the load. Tests about a
  // knowledge base that nobody has opened yet must not call it before their checks.
  std::shared_ptr<VectorStore> store() { return awaitTask(container.read(vectorStoreProvider)->future()); }
  // Loads on first use like store(). A search run does not wait for the model, so tests that
  // expect a result call this, or run an import, first.
  std::shared_ptr<Embedder> embedder() { return awaitTask(container.read(embedderProvider)->future()); }

  ServiceContainer container;
};

// ------------------------------------------------------- settings and inputs

struct CheckCase {
  const char* label;
  bool search;  // rag_search, else rag_import
  // A null value stands for a setting that is missing.
  Json data;
  // Keyed by the port's suffix alone, such as "_in_path", without the node id that stands before
  // it in full port names.
  Inputs inputs;
  // The whole message, compared for equality and not as a prefix.
  QString failure;
};

// Ends right after the opening quote. A row appends the setting's name, the closing quote and the
// rest of the sentence.
const QString kTypeError = "Exception: Type error: the setting '";

// Runs both nodes through one table of bad settings and inputs, then looks at the disk and the
// import flag once for all rows. No row may get as far as opening the store, or the check after
// the loop fails.
TEST_F(KnowledgeNodesTest, MissingInputsNoCollectionAndNonIntegerSettingsFailBeforeTheKnowledgeBaseIsTouched) {
  // The file need not exist: the rows that use this path have a faulty shelf setting and end
  // before a file is read.
  const Inputs path{{"_in_path", "/tmp/a.txt"}};
  const Inputs query{{"_in_query", "Wer liefert?"}};
  const CheckCase cases[] = {
      {"import without path", false, {{"collectionId", 4}}, {},
       "Exception: RAG Import: No file path transmitted to Input-Port!"},
      {"import with a null path", false, {{"collectionId", 4}}, {{"_in_path", nullptr}},
       "Exception: RAG Import: No file path transmitted to Input-Port!"},
      {"import with an empty path", false, {{"collectionId", 4}}, {{"_in_path", ""}},
       "Exception: RAG Import: No file path transmitted to Input-Port!"},
      {"import into shelf 0", false, {{"collectionId", 0}}, path,
       "Exception: RAG Import: No target bookshelf selected!"},
      {"import without the shelf setting", false, {{"collectionId", nullptr}}, path,
       "Exception: RAG Import: No target bookshelf selected!"},
      {"import with the shelf as text", false, {{"collectionId", "4"}}, path,
       kTypeError + "collectionId' must be an integer, but it is a text (4)."},
      // The settings are read first, so the type error wins over a missing path.
      {"import with a real-number shelf and no path", false, {{"collectionId", 4.5}}, {},
       kTypeError + "collectionId' must be an integer, but it is a real number (4.5)."},
      {"search without query", true, {{"collectionId", 4}}, {}, "Exception: RAG Search: No query provided!"},
      {"search with an empty query", true, {{"collectionId", 4}}, {{"_in_query", ""}},
       "Exception: RAG Search: No query provided!"},
      {"search in shelf 0", true, {{"collectionId", 0}}, query, "Exception: RAG Search: No bookshelf selected!"},
      {"search without settings", true, {{"collectionId", nullptr}, {"topK", nullptr}}, query,
       "Exception: RAG Search: No bookshelf selected!"},
      {"search with topK as text", true, {{"collectionId", 4}, {"topK", "3"}}, query,
       kTypeError + "topK' must be an integer, but it is a text (3)."},
      {"search with a boolean shelf", true, {{"collectionId", true}}, query,
       kTypeError + "collectionId' must be an integer, but it is a boolean (true)."},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.label);
    const QString type = c.search ? node_types::ragSearch : node_types::ragImport;
    // The node function and the node type must be picked by the same flag, since makeNode and
    // runNode are told about them separately.
    const NodeRun run = runNode(c.search ? runRagSearch : runRagImport, makeNode(type, c.data), {.inputs = c.inputs, .services = &container});
    EXPECT_EQ(run.failure(), c.failure);
    // Even the nodes' opening lines ("Start processing of", "Searching for") must be missing,
    // which shows that the checks come before the first log line.
    EXPECT_TRUE(run.log.isEmpty()) << run.log.join("\n").toStdString();
    EXPECT_FALSE(run.only());
  }
  // The store's folder would be there if a row had opened the store. This holds only while nothing
  // above in this test calls store().
  EXPECT_FALSE(QDir(VectorStore::defaultPath()).exists());
  // A failed import must not leave the shared flag on.
  EXPECT_FALSE(container.read(isImportingProvider)->state());
}

// Runs the same node with the same query twice, once before and once after the loads are done, so
// that loading is the only difference. Two runs without services then show what each node says
// when there is no knowledge base.
TEST_F(KnowledgeNodesTest, SearchTakesEmbedderAndStoreOnlyWhenAlreadyLoaded) {
  const WorkflowNode node = makeNode(node_types::ragSearch, {{"collectionId", 7}});
  const Inputs query{{"_in_query", "Äpfel?"}};
  // The log shows the first 15 characters of the query and then "...". The dots come even after a
  // shorter query such as this one of 6 characters.
  const QString searching = "   -> 🔎 RAG Search: Searching for 'Äpfel?...' in Collection #7";

  // Nothing has asked for the embedder or the store yet: the run does not wait.
  const NodeRun early = runNode(runRagSearch, node, {.inputs = query, .services = &container});
  // The line about the search is written before the node looks for the embedder and the store, so
  // it stands in the log of the failed run too.
  EXPECT_EQ(early.log, QStringList{searching});
  EXPECT_TRUE(early.failure().startsWith("Exception: RAG Search: Embedder or ")) << early.failure().toStdString();
  EXPECT_FALSE(early.only());

  // The first run started both loads; once they are done the search runs.
  embedder();
  // Both calls wait until the load is finished, which the search itself does not do.
  store();
  const NodeRun later = runNode(runRagSearch, node, {.inputs = query, .services = &container});
  EXPECT_EQ(later.failure(), "");
  EXPECT_EQ(later.log,
            (QStringList{searching, "   -> 🔎 RAG Search: No relevant information found in this collection."}));
  // Finding nothing is a success: the next node gets this sentence as its text, not an empty
  // output. Its wording differs from the log line.
  EXPECT_EQ(later.only(), "No relevant Informationen found.");

  // The headless runner has no container and so no knowledge base.
  const NodeRun headless = runNode(runRagSearch, node, {.inputs = query});
  EXPECT_EQ(headless.failure(), "Exception: RAG Search: The knowledge base is not available in this run.");
  // The import reports the same lack inside its own "RAG Import failed" wrapper, while the search
  // gives it with its plain prefix. The missing file plays no part, because the knowledge base is
  // asked for first.
  const NodeRun headlessImport = runNode(runRagImport, makeNode(node_types::ragImport, {{"collectionId", 7}}),
                                         {.inputs = {{"_in_path", "/tmp/x.txt"}}});
  EXPECT_EQ(headlessImport.failure(),
            "Exception: RAG Import failed: Exception: The knowledge base is not available in this run.");
}

// ------------------------------------------------------------------ search

struct SearchCase {
  const char* label;
  const char* collection;  // "A", "B" or "none" (an id no bookshelf has)
  Json topK;          // null: setting missing
  QString context;    // "" when nothing is found
  // Without the arrow and the "RAG Search: " prefix, which the loop puts in front.
  QString foundLine;  // the last log line when something is found
};

const QString kA0 = "Äpfel wachsen an Bäumen.";
// The pear takes two UTF-16 units, so this text counts 15 characters in the length the node logs.
const QString kA1 = "Birnen 🍐 auch.";
const QString kOrphan = "Ohne Regal.";
const QString kB0 = "Bananen sind gelb.";
const QString kB1 = "Kiwis sind grün.";
// The header before a chunk without pages, 15 characters with its line break. With the 24 of kA0
// that makes the 39 in the table below; kA1 adds a separator of 2 and 15 + 15 more, which gives
// 71.
const QString kCut = "--- AUSZUG ---\n";

// Puts five chunks at chosen distances from the query's own embedding, so the order of nearness is
// known. It then varies shelf and topK to show that topK counts chunks of all shelves and that the
// shelf is applied to what is left.
TEST_F(KnowledgeNodesTest, SearchFiltersTheCollectionAfterTheNearestChunksOverAllCollections) {
  const QString queryText = "apples and pears";
  // The same text is given to the node later, so a chunk stored with exactly this vector is the
  // nearest there can be.
  const QList<float> v = normalizeVector(awaitTask(embedder()->generateEmbedding(queryText)));
  ASSERT_EQ(v.size(), VectorStore::kDefaultDimension);
  // Nearest to the query first: A0, the chunk of a document without shelf,
  // A1, B0, B1.
  const QList<float> a1 = test::near(v, 11, 0.05f), orphan = test::near(v, 12, 0.02f);
  // A larger last argument moves the vector farther from v; the assertions below confirm the order
  // this test needs.
  const QList<float> b0 = test::near(v, 13, 0.3f), b1 = test::near(v, 14, 0.6f);
  // The expected table rests on this order. If another model or helper changed it, the test stops
  // here and not with puzzling contexts later.
  ASSERT_GT(test::dot(v, orphan), test::dot(v, a1));
  ASSERT_GT(test::dot(v, a1), test::dot(v, b0));
  ASSERT_GT(test::dot(v, b0), test::dot(v, b1));

  // The embedder was loaded above and the store is loaded here. Both have to be ready before the
  // first run, which would otherwise fail.
  auto db = store();
  // The id goes in as 0 and the id handed back is the one to use; the nodes refuse shelf 0 as not
  // selected.
  const qint64 collectionA = awaitTask(db->putCollection({0, "A", "", "#BB86FC"}));
  const qint64 collectionB = awaitTask(db->putCollection({0, "B", "", "#BB86FC"}));
  // Stores one document with ready-made vectors, so no text is embedded here and the distances
  // stay as chosen.
  const auto put = [&](qint64 collection, QList<std::pair<QString, QList<float>>> chunks) {
    KnowledgeDocument doc;
    doc.fileName = "doc.txt";
    doc.importDate = QDateTime::currentDateTime();
    doc.collectionId = collection;
    doc.totalTokens = chunks.size();
    QList<DocumentChunk> stored;
    for (const auto& [text, vector] : chunks) stored.append({0, text, vector, 0, std::nullopt});
    awaitTask(db->putDocument(doc, stored));
  };
  // The farther chunk of each document is stored first. The contexts below list the nearer one
  // first, so their order has to come from the distance and not from the order of storing.
  put(collectionB, {{kB1, b1}, {kB0, b0}});
  put(collectionA, {{kA1, a1}, {kA0, v}});
  // Collection 0 marks a document that is on no shelf.
  put(0, {{kOrphan, orphan}});

  // By nearness the store holds kA0, kOrphan, kA1, kB0, kB1. With topK 4 the first four are taken
  // and shelf B keeps only kB0; with topK 3 it keeps nothing.
  const SearchCase cases[] = {
      {"A, default topK 3", "A", nullptr, kCut + kA0 + "\n\n" + kCut + kA1, "2 Chunks found. Length: 71 characters."},
      {"A, topK 1", "A", 1, kCut + kA0, "1 Chunks found. Length: 39 characters."},
      // The second nearest chunk has no shelf: dropped, not replaced.
      {"A, topK 2", "A", 2, kCut + kA0, "1 Chunks found. Length: 39 characters."},
      // B's chunks are farther than the three nearest over all shelves.
      {"B, topK 3", "B", 3, "", ""},
      {"B, topK 4", "B", 4, kCut + kB0, "1 Chunks found. Length: 33 characters."},
      {"B, topK 5", "B", 5, kCut + kB0 + "\n\n" + kCut + kB1, "2 Chunks found. Length: 66 characters."},
      {"B, topK larger than the store", "B", 1000, kCut + kB0 + "\n\n" + kCut + kB1,
       "2 Chunks found. Length: 66 characters."},
      {"A, topK 0", "A", 0, "", ""},
      {"A, negative topK", "A", -2, "", ""},
      {"a shelf id without bookshelf", "none", 1000, "", ""},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Compared as QByteArray because == on two char pointers would compare addresses, not letters.
    // "none" becomes 999, an id this test gives to no shelf.
    const qint64 collection = QByteArray(c.collection) == "A"   ? collectionA
                              : QByteArray(c.collection) == "B" ? collectionB
                                                                : 999;
    const WorkflowNode node = makeNode(node_types::ragSearch, {{"collectionId", collection}, {"topK", c.topK}});
    const NodeRun run = runNode(runRagSearch, node, {.inputs = {{"_in_query", queryText.toStdString()}}, .services = &container});

    EXPECT_EQ(run.failure(), "");
    // The query has 16 characters and 15 are shown, so just the final "s" is lost.
    const QString searching = "   -> 🔎 RAG Search: Searching for 'apples and pear...' in Collection #" +
                              QString::number(collection);
    // An empty context marks the rows without a hit, where the log line and the output both change
    // to their "nothing found" wording.
    if (c.context.isEmpty()) {
      EXPECT_EQ(run.log,
                (QStringList{searching, "   -> 🔎 RAG Search: No relevant information found in this collection."}));
      EXPECT_EQ(run.only(), "No relevant Informationen found.");
    } else {
      EXPECT_EQ(run.log, (QStringList{searching, "   -> 🔎 RAG Search: " + c.foundLine}));
      EXPECT_EQ(run.only(), c.context);
    }
  }
}

// A model named like nomic's is asked with "search_query: " before the query:
// the probe's chunk that lies where the prefixed query embeds is the one found.
TEST_F(KnowledgeNodesTest, SearchAsksAModelThatExpectsPrefixesWithTheQueryPrefix) {
  // Set before the first call of embedder(), so that the model loaded there is this one.
  container.read(settingsProvider)->setEmbeddingModelPath(VANTRELL_TINY_EMBED_NOMIC_PATH);
  ASSERT_EQ(embedder()->prefixes().query, "search_query: ");
  const QString question = "Wann kommt die Lieferung?";
  // With topK 1 only the nearest chunk of the whole store comes back. A query embedded without its
  // prefix would therefore bring up a different text than the one expected below.
  const qint64 collection = test::putPrefixProbe(*store(), question);
  const WorkflowNode node = makeNode(node_types::ragSearch, {{"collectionId", collection}, {"topK", 1}});
  const NodeRun run = runNode(runRagSearch, node, {.inputs = {{"_in_query", question.toStdString()}}, .services = &container});
  EXPECT_EQ(run.failure(), "");
  EXPECT_EQ(run.only(), kCut + test::kAskedWithPrefix);
}

// A PDF's excerpts name the document and page in their header; a chunk
// without a page keeps the plain header.
TEST_F(KnowledgeNodesTest, SearchExcerptsOfAPdfNameTheirPage) {
  // Called for its load alone; the search would fail without a loaded embedder.
  embedder();
  auto db = store();
  const qint64 collection = awaitTask(db->putCollection({0, "P", "", "#BB86FC"}));
  KnowledgeDocument doc;
  doc.fileName = "bericht.pdf";
  doc.importDate = QDateTime::currentDateTime();
  doc.collectionId = collection;
  // The vectors are unrelated to the query's, so the order of the hits is not known. A topK of 3
  // equals the number of chunks and brings back all of them.
  QList<DocumentChunk> chunks{{0, "Seite zwölf.", test::unitVector(21), 0, std::nullopt},
                              {0, "Seiten drei und vier.", test::unitVector(22), 0, std::nullopt},
                              {0, "Ohne Seite.", test::unitVector(23), 0, std::nullopt}};
  // First and last page. Equal numbers give "p. 12", different ones "pp. 3–4" with an en dash.
  chunks[0].pages = PageRange{12, 12};
  chunks[1].pages = PageRange{3, 4};
  awaitTask(db->putDocument(doc, chunks));
  const WorkflowNode node = makeNode(node_types::ragSearch, {{"collectionId", collection}, {"topK", 3}});
  const NodeRun run = runNode(runRagSearch, node, {.inputs = {{"_in_query", "Seite"}}, .services = &container});
  EXPECT_EQ(run.failure(), "");
  // Excerpts are joined by an empty line and none of these texts contains one, so the split gives
  // back whole excerpts. A missing output becomes an empty text and fails the comparison instead
  // of crashing.
  QStringList pieces = run.only().value_or(QString()).split("\n\n");
  pieces.sort();
  // In sorted order: "(" comes before "-", so the headers with pages stand first, and "p." comes
  // before "pp" because the dot is lower than a letter.
  EXPECT_EQ(pieces, (QStringList{"--- AUSZUG (bericht.pdf, p. 12) ---\nSeite zwölf.",
                                 "--- AUSZUG (bericht.pdf, pp. 3–4) ---\nSeiten drei und vier.",
                                 kCut + "Ohne Seite."}));
}

// ------------------------------------------------------------- end to end

TEST_F(KnowledgeNodesTest, ImportThenSearchThroughTheEngine) {
  const qint64 collection = awaitTask(container.read(knowledgeControllerProvider)->createCollection("Verträge"));
  const QString dir = test::freshDir("files");
  const QString source = dir + "/lieferung.txt";
  {
    // The inner block closes the file, so the whole text is on disk before the engine reads it.
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Die   Lieferung\tkommt am Montag.\n\n\n  Bitte bestätigen.\n");
  }
  const QString outFile = dir + "/context.txt";

  test::GraphBuilder b("Knowledge");
  const QString path = b.add(node_types::textInput, {{"text", source.toStdString()}});
  const QString query = b.add(node_types::textInput, {{"text", "Wann kommt die Lieferung?"}});
  const QString import = b.add(node_types::ragImport, {{"collectionId", collection}});
  // No cable joins import and search, so the expected lines rest on the engine finishing the
  // import first. That run also loads the embedder and the store, which the search needs ready.
  const QString search = b.add(node_types::ragSearch, {{"collectionId", collection}});
  const QString save = b.add(node_types::saveFile, {{"path", outFile.toStdString()}});
  b.connect(path, "_out_text", import, "_in_path")
      .connect(query, "_out_text", search, "_in_query")
      .connect(search, "_out_ctx", save, "_in_txt");
  test::RunRecord record;
  auto engine =
      std::make_shared<ExecutionEngine>(b.graph(), RunOptions{.services = &container, .observer = record.observer(false)});
  awaitTask(engine->execute());

  EXPECT_TRUE(record.events.isEmpty()) << record.events.join("\n").toStdString();
  // Keeps the lines of the two knowledge nodes and leaves out what the engine and the other nodes
  // log.
  QStringList knowledgeLines;
  for (const QString& line : record.texts())
    if (line.contains("RAG Import:") || line.contains("RAG Search:")) knowledgeLines.append(line);
  const QString sid = QString::number(collection);
  // The 63 characters are the header's 15 and the 48 of the cleaned text.
  EXPECT_EQ(knowledgeLines, (QStringList{
                                "   -> 📚 RAG Import: Start processing of " + source + "...",
                                "   -> 📚 RAG Import: Successfully indexed Collection #" + sid + "!",
                                "   -> 🔎 RAG Search: Searching for 'Wann kommt die ...' in Collection #" + sid,
                                "   -> 🔎 RAG Search: 1 Chunks found. Length: 63 characters.",
                            }));
  EXPECT_EQ(record.texts().last(), ExecutionEngine::kSuccessLine);

  // Cleaned (runs of blanks, empty lines) and cut into one chunk by the
  // node's recipe.
  QFile written(outFile);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()), "--- AUSZUG ---\nDie Lieferung kommt am Montag. Bitte bestätigen.");
  const auto docs = awaitTask(store()->documentsOfCollection(collection));
  ASSERT_EQ(docs.size(), 1);
  EXPECT_EQ(docs[0].fileName, "lieferung.txt");
  // Holds the number of chunks, as in the documents the search test stores: one chunk, so 1.
  EXPECT_EQ(docs[0].totalTokens, 1);
}

// A recorded search run keeps the query that went in and the context that
// came out, per port, and none of a secret in the settings.
TEST_F(KnowledgeNodesTest, ARecordedSearchRunKeepsTheQueryAndTheContext) {
  const qint64 collection = awaitTask(container.read(knowledgeControllerProvider)->createCollection("Verträge"));
  const QString source = test::freshDir("files") + "/lieferung.txt";
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Die Lieferung kommt am Montag.\n");
  }
  {
    test::GraphBuilder b("Import");
    const QString path = b.add(node_types::textInput, {{"text", source.toStdString()}});
    const QString import = b.add(node_types::ragImport, {{"collectionId", collection}});
    b.connect(path, "_out_text", import, "_in_path");
    // A run without an observer, so the record examined below holds the search graph alone. It
    // also leaves the embedder and the store loaded for that search.
    awaitTask(std::make_shared<ExecutionEngine>(b.graph(), RunOptions{.services = &container})->execute());
  }
  // The import's outcome is not checked otherwise; without its chunk the recorded context would be
  // the "nothing found" sentence.
  ASSERT_EQ(awaitTask(store()->documentsOfCollection(collection)).size(), 1);

  // Placed in a setting of the text input node. The checks below look for mid(4), the part after
  // "ENC:", so they also notice the value if it is kept without its prefix.
  const QString secret = "ENC:a25vd2xlZGdlLXNlY3JldC1mb3ItdGVzdA==";
  test::GraphBuilder b("Recorded search");
  const QString query =
      b.add(node_types::textInput, {{"text", "Wann kommt die Lieferung?"}, {"apiKey", secret.toStdString()}});
  const QString search = b.add(node_types::ragSearch, {{"collectionId", collection}});
  b.connect(query, "_out_text", search, "_in_query");
  // A copy, because the id has to be set before the engine and the recorder are both given the
  // same graph.
  WorkflowGraph graph = b.graph();
  graph.id = "wf-recorded-search";
  auto db = std::make_shared<AppDatabase>(test::freshDir("runs") + "/store.sqlite");
  auto log = std::make_shared<LogService>(db);
  const QString runId = RunRecorder::newRunId();
  awaitTask(std::make_shared<ExecutionEngine>(
                graph, RunOptions{.services = &container,
                                  .observer = logAndRecordRun(log, RunRecordStart{.runId = runId, .graph = graph}, false)})
                ->execute());
  // Waits for pending writes, so that the run read back next is complete.
  awaitTask(db->flush());

  const std::optional<RecordedRunDetail> detail = awaitTask(db->getRun(runId));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->run.outcome(), "success") << detail->run.error.toStdString();
  // Points into detail->nodes and is valid only as long as detail lives.
  const RecordedNode* node = nullptr;
  for (const RecordedNode& n : detail->nodes) {
    if (n.nodeId == search) node = &n;
    // Checked for each recorded node, since the secret belongs to the text input and not to the
    // search.
    EXPECT_FALSE(n.settingsJson.contains(secret.mid(4))) << n.settingsJson.toStdString();
  }
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->inputs.size(), 1);
  EXPECT_EQ(node->inputs[0].port, search + "_in_query");
  // Values are recorded as JSON, so a text carries its quotation marks.
  EXPECT_EQ(node->inputs[0].text, "\"Wann kommt die Lieferung?\"");
  ASSERT_EQ(node->outputs.size(), 1);
  EXPECT_EQ(node->outputs[0].port, search + "_out_ctx");
  // dump() writes the line break as a backslash and an "n", just as the record holds it.
  EXPECT_EQ(node->outputs[0].text, QString::fromStdString(Json("--- AUSZUG ---\nDie Lieferung kommt am Montag.").dump()));
  EXPECT_FALSE(detail->run.snapshotJson.contains(secret.mid(4)));
  db->shutdown();
}

}  // namespace
