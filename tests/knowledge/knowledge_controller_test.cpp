// Imports with the tiny embedder through the controller, on real text and PDF
// files: what is stored, the failures and their messages (nothing stored,
// flag back to false), deletion without leftovers, session shelves, and an
// embedder whose vectors have another length than the stored ones.

#include "knowledge_test_support.h"
#include "test_env.h"

#include "ai/ai_providers.h"
#include "ai/embedder_dimensions.h"
#include "ai/gguf_embedder.h"
#include "core/app_error.h"
#include "knowledge/dimension_mismatch_error.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/page_citation.h"
#include "knowledge/rag_retriever.h"
#include "knowledge/text_extraction.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>

using namespace vantrell;
using test::awaitTask;

namespace {

// Drives whole imports through the controller with small real embedding models and then reads the
// store to see what was kept. An import goes from file to text, to chunks cut by a recipe, to
// vectors and into the store, while a shared flag tells that an import is running. The fixture
// gives each test its own container, controller and directory of files. Helpers write the input,
// build recipes, list the stored texts and turn a failed import into its message, so that many
// tests can check the message, the flag and the store side by side.
class KnowledgeControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The knowledge base and the embedding model are set up in the container before the controller
    // is read from it.
    test::useFreshKnowledgeBase(container, VANTRELL_TINY_EMBED_PATH);
    controller = container.read(knowledgeControllerProvider);
  }

  std::shared_ptr<VectorStore> store() { return awaitTask(container.read(vectorStoreProvider)->future()); }
  bool importing() { return container.read(isImportingProvider)->state(); }

  // Returns the full path, so a call can stand directly as the argument of an import.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = dir + "/" + name;
    test::writeFile(path, bytes);
    return path;
  }

  // Sizes count words: fixed(2, 0) cuts "alpha one two three four five" into three chunks. The
  // other fields keep their defaults, and tests that need a separator or cleaning set them on the
  // returned recipe.
  static RagRecipe fixed(int size, int overlap) {
    RagRecipe r;
    r.name = "test";
    r.maxChunkSize = size;
    r.overlap = overlap;
    return r;
  }

  // Goes document by document, so the texts of one file stay together. A bookshelf without
  // documents gives an empty list.
  QStringList storedChunks(qint64 collection) {
    QStringList out;
    for (const auto& d : awaitTask(store()->documentsOfCollection(collection)))
      for (const auto& c : awaitTask(store()->chunksOfDocument(d.id))) out << c.content;
    return out;
  }

  // The message of the import's failure, or "" when it succeeded.
  QString importFailure(const QString& path, const RagRecipe& recipe, qint64 collection) {
    // The application's own error gives its message(), any other standard exception its what(). A
    // test can then compare either kind as plain text, and an empty result means that nothing was
    // thrown.
    try {
      awaitTask(controller->importDocument(path, recipe, collection));
    } catch (const AppError& e) {
      return e.message();
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
    return {};
  }

  // Members are destroyed in reverse order, so the fixture lets go of its controller before the
  // container is destroyed.
  ServiceContainer container;
  std::shared_ptr<KnowledgeController> controller;
  QString dir = test::freshDir("files");
};

// The words are separated by runs of spaces and tabs and contain capitals, so the stored chunks
// match the expected text only if both kinds of cleaning took place.
TEST_F(KnowledgeControllerTest, ImportsATextFileAsCleanedEmbeddedChunksOfOneDocument) {
  const qint64 collection = awaitTask(controller->createCollection("Notes"));
  QStringList words;
  for (int i = 0; i < 40; ++i) words << QStringLiteral("Word%1").arg(i);
  // A dot in the directory's name and an upper-case extension must not disturb the import, and the
  // stored name must be that of the file alone.
  QDir().mkpath(dir + "/dir.v2");
  const QString path = dir + "/dir.v2/meeting.TXT";
  test::writeFile(path, (words.join("  \t") + "\n\n\n").toUtf8());
  // Each chunk starts 40 - 32 = 8 words after the one before it, so the second one begins at
  // Word8.
  RagRecipe recipe = fixed(40, 32);
  recipe.normalizeWhitespace = true;
  recipe.toLowerCase = true;
  // The second of slack lets the comparison hold even if the stored date is less precise than the
  // clock.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  awaitTask(controller->importDocument(path, recipe, collection));
  EXPECT_FALSE(importing());

  const auto docs = awaitTask(store()->documentsOfCollection(collection));
  ASSERT_EQ(docs.size(), 1);
  EXPECT_EQ(docs[0].fileName, "meeting.TXT");
  EXPECT_GE(docs[0].importDate, before);
  // 40 words and a trailing empty word: a chunk of 40, then the last 32 plus the empty one.
  const QStringList chunks = storedChunks(collection);
  ASSERT_EQ(chunks.size(), 2);
  EXPECT_EQ(chunks[0], words.join(' ').toLower());
  // mid(8) is Word8 to Word39, 32 words. The empty word at the end must not leave a trailing
  // space.
  EXPECT_EQ(chunks[1], words.mid(8).join(' ').toLower());
  // The value matches the number of chunks, 2, and not the 40 words of the text.
  EXPECT_EQ(docs[0].totalTokens, 2);
  for (const auto& c : awaitTask(store()->chunksOfDocument(docs[0].id))) {
    ASSERT_EQ(c.embedding.size(), 384);
    // The dot product of a vector with itself is its squared length, so this checks that the
    // stored vectors have unit length.
    EXPECT_NEAR(test::dot(c.embedding, c.embedding), 1.0, 1e-4);
  }
}

// Looks at the extracted text first and then at an import cut at the page ends, so a failure shows
// which of the two steps went wrong.
TEST_F(KnowledgeControllerTest, ReadsPdfPagesWithTextFollowedByFourLineFeeds) {
  const QString path = file("doc.PDF", test::makePdf({"First page text", "", "Third page text"}));
  const QString text = awaitTask(extractTextFromFile(path));
  EXPECT_TRUE(text.startsWith("First page text")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("Third page text\n\n\n\n")) << text.toStdString();
  // QString::count also counts overlapping matches, so one line feed too many after either page
  // would already give 3. The blank page in the middle therefore adds no line feeds of its own.
  EXPECT_EQ(text.count("\n\n\n\n"), 2);

  const qint64 collection = awaitTask(controller->createCollection("PDFs"));
  RagRecipe recipe = fixed(250, 32);
  recipe.strategy = ChunkingStrategy::regexHierarchical;
  recipe.separators = {"\\n\\n\\n\\n"};
  // The separator consists of empty lines, so they are kept for the split to find.
  recipe.removeEmptyLines = false;
  awaitTask(controller->importDocument(path, recipe, collection));
  EXPECT_EQ(storedChunks(collection), (QStringList{"First page text", "Third page text"}));
}

// Pages through a real four-page PDF (the second page blank): each chunk
// keeps the page or pages its words came from, as the recipe cut them, and
// the document its full path. A text file's chunks have no pages.
TEST_F(KnowledgeControllerTest, ChunksOfAPdfKeepThePagesTheyCameFrom) {
  const QString path = file("report.pdf", test::makePdf({"alpha beta gamma delta", "", "epsilon zeta eta theta",
                                                          "iota kappa lambda mu"}));
  RagRecipe perPage = fixed(250, 0);
  perPage.strategy = ChunkingStrategy::regexHierarchical;
  perPage.separators = {"\\n\\n\\n\\n"};
  perPage.removeEmptyLines = false;
  // Chunks of three words start two words apart. The second is "gamma delta epsilon", from pages 1
  // and 3, and the fourth "eta theta iota", from pages 3 and 4. The cleaning switched on below
  // must not lose the link between words and pages.
  RagRecipe lowered = fixed(3, 1);
  lowered.toLowerCase = true;
  lowered.normalizeWhitespace = true;
  lowered.removeEmptyLines = true;
  const std::optional<PageRange> none;
  const struct {
    const char* name;
    RagRecipe recipe;
    // First and last page of each expected chunk, in stored order. A range may enclose the blank
    // page 2, as 1 to 3 does.
    QList<std::optional<PageRange>> pages;
  } cases[] = {
      {"one chunk per page", perPage, {PageRange{1, 1}, PageRange{3, 3}, PageRange{4, 4}}},
      {"three words overlapping by one: chunks span pages",
       lowered,
       {PageRange{1, 1}, PageRange{1, 3}, PageRange{3, 3}, PageRange{3, 4}, PageRange{4, 4}, PageRange{4, 4}}},
      {"the whole text in one chunk", fixed(250, 0), {PageRange{1, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A bookshelf for each case lets the same PDF be imported again and still be the single
    // document found there.
    const qint64 collection = awaitTask(controller->createCollection(c.name));
    awaitTask(controller->importDocument(path, c.recipe, collection));
    const auto docs = awaitTask(store()->documentsOfCollection(collection));
    ASSERT_EQ(docs.size(), 1);
    EXPECT_EQ(docs[0].filePath, QFileInfo(path).absoluteFilePath());
    QList<std::optional<PageRange>> pages;
    QStringList texts;
    for (const auto& chunk : awaitTask(store()->chunksOfDocument(docs[0].id))) {
      pages << chunk.pages;
      texts << chunk.content;
    }
    EXPECT_EQ(pages, c.pages) << texts.join(" | ").toStdString();
  }

  const qint64 notes = awaitTask(controller->createCollection("Text"));
  awaitTask(controller->importDocument(file("notes.txt", "plain words here"), fixed(250, 0), notes));
  const auto docs = awaitTask(store()->documentsOfCollection(notes));
  ASSERT_EQ(docs.size(), 1);
  const auto chunks = awaitTask(store()->chunksOfDocument(docs[0].id));
  ASSERT_EQ(chunks.size(), 1);
  EXPECT_EQ(chunks[0].pages, none);
}

// The cases share one bookshelf and run one after another, so each also shows that the failure
// before it did not block the next import.
TEST_F(KnowledgeControllerTest, BadInputFailsWithItsMessageStoresNothingAndEndsTheImport) {
  const qint64 collection = awaitTask(controller->createCollection("S"));
  const QString encrypted = dir + "/encrypted.pdf";
  {
    const QString plain = file("plain.pdf", test::makePdf({"Secret text"}));
    const QString qpdf = QStandardPaths::findExecutable("qpdf");
    // A missing tool ends the test here as a failure, because without it there would be no
    // encrypted file to try.
    ASSERT_FALSE(qpdf.isEmpty()) << "qpdf is installed by scripts/setup";
    QProcess::execute(qpdf, {"--encrypt", "user", "owner", "256", "--", plain, encrypted});
    // The exit code of qpdf is not looked at; that the output file exists is the sign that it ran.
    ASSERT_TRUE(QFile::exists(encrypted));
  }
  const QString large = dir + "/large.txt";
  {
    // The inner block closes the file before the import opens it.
    QFile f(large);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte above the limit is enough for the refusal.
    ASSERT_TRUE(f.resize(kMaxImportTextBytes + 1));  // sparse: costs no disk
  }
  RagRecipe emptySeparator = fixed(250, 32);
  emptySeparator.strategy = ChunkingStrategy::regexHierarchical;
  // An empty pattern is a valid regular expression, so this case ends with a message about missing
  // text and not one about the separator.
  emptySeparator.separators = {""};

  struct Case {
    const char* what;
    QString path;
    RagRecipe recipe;
    QString message;  // prefix of the failure's message
  };
  // The files are written while this list is built, before the first import. White space alone
  // counts as no text, and the bytes \xe9 and \xe8 are not valid UTF-8 here because no
  // continuation bytes follow them.
  const std::vector<Case> cases = {
      {"empty text file", file("empty.txt", " \n\t \n"), fixed(250, 32),
       "The document contains no readable text (possibly a pure image PDF?)."},
      {"PDF without text", file("image.pdf", test::makePdf({"", ""})), fixed(250, 32),
       "The document contains no readable text (possibly a pure image PDF?)."},
      {"encrypted PDF", encrypted, fixed(250, 32), "Unable to read PDF. Is the document protected?"},
      {"damaged PDF", file("broken.pdf", "this is not a PDF at all"), fixed(250, 32),
       "The file could not be opened as a PDF document."},
      {"not UTF-8", file("latin1.txt", "caf\xe9 cr\xe8me"), fixed(250, 32), "The file is not valid UTF-8 text"},
      {"too large", large, fixed(250, 32), "The file is too large to import (the limit is 64 MiB)."},
      {"missing file", dir + "/nope.txt", fixed(250, 32), "Cannot open file"},
      {"empty separator", file("sep.txt", "Some perfectly ordinary text."), emptySeparator,
       "No text found to process."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString failure = importFailure(c.path, c.recipe, collection);
    EXPECT_TRUE(failure.startsWith(c.message)) << failure.toStdString();
    EXPECT_FALSE(importing());
  }
  // Checked once after the loop for the whole list. The chunk count covers the entire store, so it
  // would also show chunks saved outside this bookshelf.
  EXPECT_TRUE(awaitTask(store()->documentsOfCollection(collection)).isEmpty());
  EXPECT_EQ(awaitTask(store()->chunkCount()), 0);
}

TEST_F(KnowledgeControllerTest, WithoutAnEmbeddingModelTheImportFailsBeforeReadingTheFile) {
  container.read(settingsProvider)->setEmbeddingModelPath("");
  const qint64 collection = awaitTask(controller->createCollection("S"));
  // The file does not exist either, so getting the message about the model proves that the model
  // is checked first.
  EXPECT_EQ(importFailure(dir + "/does-not-exist.txt", fixed(250, 32), collection),
            "Please select a GGUF embedding model in the settings.");
  EXPECT_FALSE(importing());
  EXPECT_EQ(awaitTask(store()->chunkCount()), 0);
}

TEST_F(KnowledgeControllerTest, AnInvalidSeparatorIsRefusedAndUnknownCollectionsStoreWithoutOne) {
  const qint64 collection = awaitTask(controller->createCollection("S"));
  RagRecipe recipe = fixed(250, 32);
  recipe.strategy = ChunkingStrategy::regexHierarchical;
  // The first separator is valid and the second is not; the message must quote the one that is
  // wrong.
  recipe.separators = {"\\n---\\n", "(unclosed"};
  recipe.removeEmptyLines = false;
  EXPECT_EQ(importFailure(file("lines.txt", "one\n\n  two  \nthree"), recipe, collection),
            "The separator \"(unclosed\" is not a valid regular expression: missing closing parenthesis.");
  EXPECT_TRUE(storedChunks(collection).isEmpty());
  EXPECT_FALSE(importing());

  // No bookshelf has this id. The import still succeeds, and the document is stored with
  // collection id 0, which stands for none.
  awaitTask(controller->importDocument(file("orphan.txt", "orphan text"), fixed(250, 32), 9999));
  // The search names no bookshelf, so it also reaches documents outside of one. Ten places are
  // more than the single chunk stored here, so the direction of the query vector does not matter.
  const auto matches = awaitTask(store()->nearestChunks(test::unitVector(1), 10));
  bool found = false;
  for (const auto& m : matches)
    if (m.chunk.content == "orphan text") {
      found = true;
      EXPECT_EQ(m.chunk.document->collectionId, 0);
    }
  EXPECT_TRUE(found);
}

// Deletes one document and then a whole bookshelf, counting the chunks of the store after each,
// while a second bookshelf must keep its own.
TEST_F(KnowledgeControllerTest, DeletingLeavesNoChunksBehindAndUnknownIdsDoNothing) {
  const qint64 a = awaitTask(controller->createCollection("A"));
  const qint64 b = awaitTask(controller->createCollection("B"));
  awaitTask(controller->importDocument(file("a1.txt", "alpha one two three four five"), fixed(2, 0), a));
  awaitTask(controller->importDocument(file("a2.txt", "alpha six seven"), fixed(2, 0), a));
  awaitTask(controller->importDocument(file("b1.txt", "beta eight nine"), fixed(2, 0), b));
  // With two words to a chunk, six words give 3 chunks and three words give 2, the last holding a
  // single word.
  EXPECT_EQ(awaitTask(store()->chunkCount()), 3 + 2 + 2);

  const auto docs = awaitTask(store()->documentsOfCollection(a));
  // Picks the document by its name, so the test does not depend on the order in which the store
  // lists them.
  const qint64 a2 = docs[0].fileName == "a2.txt" ? docs[0].id : docs[1].id;
  awaitTask(controller->deleteDocument(a2));
  EXPECT_EQ(awaitTask(store()->chunkCount()), 5);
  // This id is already gone and the next one never existed. Both calls must finish without an
  // exception, which would end the test here.
  awaitTask(controller->deleteDocument(a2));
  awaitTask(controller->deleteCollection(123456));

  // The bookshelf is selected first to see that deleting it also clears the selection; otherwise
  // the selection would hold the id of something that is gone.
  container.read(selectedCollectionIdProvider)->set(a);
  awaitTask(controller->deleteCollection(a));
  EXPECT_FALSE(container.read(selectedCollectionIdProvider)->state().has_value());
  EXPECT_EQ(awaitTask(store()->chunkCount()), 2);
  EXPECT_FALSE(awaitTask(store()->getCollection(a)).has_value());
  // Searching within the deleted id would find chunks that had lost their bookshelf but were still
  // stored.
  EXPECT_TRUE(awaitTask(store()->nearestChunks(test::unitVector(3), 8, QList<qint64>{a})).isEmpty());
  EXPECT_EQ(storedChunks(b), (QStringList{"beta eight", "nine"}));
}

// A bookshelf the user makes is the one the page shows next; a bookshelf
// made elsewhere (a command, a chat's own) leaves the selection alone.
TEST_F(KnowledgeControllerTest, ACollectionTheUserMakesBecomesTheSelection) {
  auto selected = container.read(selectedCollectionIdProvider);
  const qint64 plain = awaitTask(controller->createCollection("Made elsewhere"));
  // Plain creation returns the new id and leaves the selection empty.
  EXPECT_FALSE(selected->state().has_value());
  const qint64 first = awaitTask(controller->createAndSelectCollection("Manuals"));
  EXPECT_EQ(selected->state(), first);
  const qint64 second = awaitTask(controller->createAndSelectCollection("Invoices"));
  EXPECT_EQ(selected->state(), second);
  EXPECT_EQ(awaitTask(store()->getCollection(second))->name, QStringLiteral("Invoices"));
  EXPECT_NE(plain, first);
}

// Two imports overlap, and the shorter one fails. A flag simply set to false at the end of each
// import would go down too early here.
TEST_F(KnowledgeControllerTest, TheImportingFlagStaysUpWhileAnotherImportStillRuns) {
  const qint64 collection = awaitTask(controller->createCollection("S"));
  QString big;
  // Long enough (hundreds of chunks to embed) to be still running when the
  // short failing import has ended.
  for (int i = 0; i < 40; ++i) big += QStringLiteral("sentence number %1 of a longer document. ").arg(i);
  bool longDone = false;
  // Named: the coroutine refers to the lambda's captures while it runs.
  auto runLong = [&]() -> QCoro::Task<void> {
    auto t = controller->importDocument(file("big.txt", big.toUtf8()), fixed(5, 0), collection);
    co_await std::move(t);
    longDone = true;
  };
  // A QCoro task runs at once up to its first suspension, so the flag must be up as soon as this
  // call returns.
  auto longImport = runLong();
  EXPECT_TRUE(importing());
  // Waiting for the short import lets the long one go on in the meantime.
  EXPECT_FALSE(importFailure(dir + "/missing.txt", fixed(5, 0), collection).isEmpty());
  // If the long import had already ended, the next check would say nothing about two imports
  // running together, so the test stops here.
  ASSERT_FALSE(longDone);
  EXPECT_TRUE(importing());
  awaitTask(std::move(longImport));
  EXPECT_FALSE(importing());
}

// A watched import reports each step in order; a cancel between chunks ends
// it with nothing stored, and the next import runs as usual.
TEST_F(KnowledgeControllerTest, AWatchedImportReportsItsStepsAndACancelStoresNothing) {
  // Twelve words in chunks of four give three chunks, the number behind the phases and counts
  // expected below.
  const qint64 collection = awaitTask(controller->createCollection("S"));
  const QString text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
  using Phase = ImportProgress::Phase;

  auto job = std::make_shared<ImportJob>(QStringLiteral("steps.txt"));
  QList<ImportProgress> seen;
  // Connected before the import starts, so that the first report, of reading, is not missed. Each
  // change adds a copy of the state to the list.
  QObject::connect(job.get(), &NotifierBase::changed, [&] { seen.append(job->state()); });
  awaitTask(controller->importDocument(file("steps.txt", text.toUtf8()), fixed(4, 0), collection, job));
  QList<Phase> phases;
  for (const ImportProgress& p : seen) phases.append(p.phase);
  // Embedding is reported once before each of the three chunks, with done at 0, 1 and 2.
  EXPECT_EQ(phases, (QList<Phase>{Phase::reading, Phase::embedding, Phase::embedding, Phase::embedding, Phase::storing,
                                  Phase::finished}));
  ASSERT_GE(seen.size(), 4);
  EXPECT_EQ(seen[1].done, 0);
  EXPECT_EQ(seen[3].done, 2);
  EXPECT_EQ(seen[3].total, 3);
  // done counts the finished chunks, while the text names the one being worked on: 2 done of 3
  // reads as chunk 3.
  EXPECT_EQ(ImportJob::describe(seen[3]), QStringLiteral("Embedding chunk 3 of 3 of steps.txt ..."));
  EXPECT_EQ(storedChunks(collection).size(), 3);

  // Called off while the second chunk is reported: nothing of it is stored.
  const qint64 other = awaitTask(controller->createCollection("T"));
  auto cancelled = std::make_shared<ImportJob>(QStringLiteral("gone.txt"));
  QObject::connect(cancelled.get(), &NotifierBase::changed, [&] {
    // done == 1 means that the first chunk has its vector and the second is about to get one, so
    // the cancel comes when part of the work exists but nothing is stored yet.
    if (cancelled->state().phase == Phase::embedding && cancelled->state().done == 1) cancelled->cancel();
  });
  EXPECT_THROW(awaitTask(controller->importDocument(file("gone.txt", text.toUtf8()), fixed(4, 0), other, cancelled)),
               ImportCancelled);
  EXPECT_EQ(cancelled->state().phase, Phase::cancelled);
  EXPECT_TRUE(awaitTask(store()->documentsOfCollection(other)).isEmpty());
  EXPECT_FALSE(importing());
  // Runs without a job, into the same bookshelf: the cancelled import must leave nothing behind
  // that hinders it or adds to its three chunks.
  awaitTask(controller->importDocument(file("again.txt", text.toUtf8()), fixed(4, 0), other));
  EXPECT_EQ(storedChunks(other).size(), 3);
}

// A PDF is read page by page: each page is reported before the chunks, and a
// cancel while reading stores nothing.
// The reader itself asks between pages: a cancel seen after page 1 has begun
// ends the reading there, before page 2.
TEST_F(KnowledgeControllerTest, ThePdfReaderStopsBetweenPagesOnceCancelled) {
  const QString pdf = file("three.pdf", test::makePdf({"alpha beta", "gamma delta", "epsilon zeta"}));
  // Atomic because the reader may call the watch from another thread than the test's. It starts at
  // -1, below any page number, so the reading is not cancelled before it begins.
  std::atomic<int> started{-1};
  ExtractionWatch watch;
  watch.pageStarts = [&started](int page, int) { started = page; };
  watch.cancelled = [&started] { return started >= 1; };
  EXPECT_THROW(awaitTask(extractTextFromFile(pdf, std::move(watch))), ImportCancelled);
  // A reader that asked for the cancel only at the end would have begun further pages and left a
  // higher number here.
  EXPECT_EQ(started, 1);
}

// Checks the page reports on a complete import first, then cancels a second import of the same PDF
// into another bookshelf.
TEST_F(KnowledgeControllerTest, APdfImportReportsItsPagesAndACancelWhileReadingStoresNothing) {
  const qint64 collection = awaitTask(controller->createCollection("P"));
  using Phase = ImportProgress::Phase;
  const QString pdf = file("pages.pdf", test::makePdf({"alpha beta", "gamma delta", "epsilon zeta"}));

  auto job = std::make_shared<ImportJob>(QStringLiteral("pages.pdf"));
  QList<ImportProgress> reading;
  QObject::connect(job.get(), &NotifierBase::changed, [&] {
    // Keeps the reports of reading alone, so the indexes below do not shift with the number of
    // chunks.
    if (job->state().phase == Phase::reading) reading.append(job->state());
  });
  awaitTask(controller->importDocument(pdf, fixed(250, 0), collection, job));
  ASSERT_EQ(reading.size(), 4);  // "Reading pages.pdf ..." and then each page
  for (int page = 0; page < 3; ++page) {
    // Index 0 is the general report without a page, hence page + 1. done is the number of pages
    // already read, 0 for the first.
    EXPECT_EQ(reading[page + 1].done, page);
    EXPECT_EQ(reading[page + 1].total, 3);
  }
  EXPECT_EQ(ImportJob::describe(reading[2]), QStringLiteral("Reading page 2 of 3 of pages.pdf ..."));
  // The last page's share must lie below that of the first chunk, or the progress would jump back
  // when embedding begins.
  EXPECT_LT(ImportJob::share(reading[3]), ImportJob::share({.phase = Phase::embedding, .total = 1}));
  EXPECT_EQ(job->state().phase, Phase::finished);
  EXPECT_EQ(storedChunks(collection).size(), 1);

  const qint64 other = awaitTask(controller->createCollection("Q"));
  // Cancelled as the reading begins: the page reports come from the reading
  // thread and may arrive only after a file this small is read, so the cancel
  // is made before the first page for the reader to see it between pages.
  auto cancelled = std::make_shared<ImportJob>(QStringLiteral("pages.pdf"));
  QObject::connect(cancelled.get(), &NotifierBase::changed, [&] {
    if (cancelled->state().phase == Phase::reading) cancelled->cancel();
  });
  EXPECT_THROW(awaitTask(controller->importDocument(pdf, fixed(250, 0), other, cancelled)), ImportCancelled);
  EXPECT_EQ(cancelled->state().phase, Phase::cancelled);
  EXPECT_TRUE(awaitTask(store()->documentsOfCollection(other)).isEmpty());
  EXPECT_FALSE(importing());
}

// Switches between a 384 and a 768 model in both directions. The length of the stored vectors
// decides which model is accepted, and a wipe is what lets that length change.
TEST_F(KnowledgeControllerTest, AnEmbedderOfAnotherLengthIsRefusedUntilTheKnowledgeBaseIsWiped) {
  const auto useEmbedder = [&](const char* path) {
    container.read(settingsProvider)->setEmbeddingModelPath(path);
    // Waits until the new embedder is loaded; the dimensions compared afterwards are those of the
    // loaded model, not of the path in the settings.
    awaitTask(container.read(embedderProvider)->future());
  };
  const QString text = "Pumps need new valves every spring, and the filters every autumn.";
  const qint64 collection = awaitTask(controller->createCollection("Manuals"));
  awaitTask(controller->importDocument(file("pump.txt", text.toUtf8()), fixed(50, 0), collection));
  // One document outside any bookshelf: its vectors bind the store too.
  awaitTask(controller->importDocument(file("orphan.txt", text.toUtf8()), fixed(50, 0), 999));
  EXPECT_EQ(awaitTask(store()->vectorDimension()), 384);
  EXPECT_EQ(loadedEmbedderDimensions(container).loaded, 384);
  EXPECT_FALSE(loadedEmbedderDimensions(container).differ());

  useEmbedder(VANTRELL_TINY_EMBED_768_PATH);
  const EmbedderDimensions dimensions = loadedEmbedderDimensions(container);
  EXPECT_EQ(dimensions.loaded, 768);
  // The preference stays at 384 when another model is loaded, and that difference is how the
  // mismatch shows.
  EXPECT_EQ(dimensions.preference, 384);
  EXPECT_TRUE(dimensions.differ());

  const QString refusal =
      "The embedding model gives 768-dimension vectors, but the knowledge base holds 384-dimension vectors. "
      "Change the embedder in the settings to wipe the knowledge base, or choose a 384-dimension model.";
  // Refused before the file is read: a missing file gives the same message.
  EXPECT_EQ(importFailure(dir + "/missing.txt", fixed(50, 0), collection), refusal);
  // A readable file gets the same refusal, and the document count below confirms that it added
  // nothing.
  EXPECT_EQ(importFailure(file("more.txt", text.toUtf8()), fixed(50, 0), collection), refusal);
  EXPECT_FALSE(importing());
  EXPECT_EQ(awaitTask(store()->documentsOfCollection(collection)).size(), 1);
  // Retrieval for the chat says why instead of finding nothing.
  auto retriever = container.read(ragRetrieverProvider);
  // Written out as try and catch because the message is compared too. If nothing is thrown,
  // ADD_FAILURE reports it, since the catch block would then be skipped.
  try {
    awaitTask(retriever->getRawChunksForQuestion("valves", collection, std::nullopt));
    ADD_FAILURE() << "retrieval must fail";
  } catch (const DimensionMismatchError& e) {
    EXPECT_EQ(e.message(), refusal);
  }

  // The wipe that changing the embedder offers frees the store for the new length.
  awaitTask(controller->clearDatabase());
  // An empty store has no vector length at all, so the next import is free to set it.
  EXPECT_EQ(awaitTask(store()->vectorDimension()), std::nullopt);
  EXPECT_EQ(awaitTask(store()->chunkCount()), 0);
  const qint64 fresh = awaitTask(controller->createCollection("Manuals"));
  awaitTask(controller->importDocument(file("pump2.txt", text.toUtf8()), fixed(50, 0), fresh));
  EXPECT_EQ(awaitTask(store()->vectorDimension()), 768);
  // The retriever was obtained before the wipe and is used again here, so it must work with the
  // new contents and length without being fetched anew.
  const QList<DocumentChunk> found = awaitTask(retriever->getRawChunksForQuestion("valves", fresh, std::nullopt));
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].embedding.size(), 768);
  EXPECT_EQ(found[0].content, text);

  // The old embedder is now the one refused.
  useEmbedder(VANTRELL_TINY_EMBED_PATH);
  // The same rule the other way round: the store now holds 768 and refuses the model that it
  // accepted at the start.
  EXPECT_EQ(importFailure(file("again.txt", text.toUtf8()), fixed(50, 0), fresh),
            "The embedding model gives 384-dimension vectors, but the knowledge base holds 768-dimension vectors. "
            "Change the embedder in the settings to wipe the knowledge base, or choose a 768-dimension model.");
}

}  // namespace
