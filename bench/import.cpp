// A document import stage by stage, with the pieces the import uses: text
// extraction of a 300-page PDF written here, cleaning and chunking, one
// embedding per chunk with the tiny embedder, and storage of the document
// with its chunks in a fresh vector store.
//
// Prints pages/s of extraction, chunks/s end to end and the share of time
// of each stage.
//
// Usage: import [PAGES]   (default 300)

#include "ai/gguf_embedder.h"
#include "ai/math_utils.h"
#include "knowledge/import_job.h"
#include "knowledge/page_citation.h"
#include "knowledge/rag_recipe.h"
#include "knowledge/text_chunker.h"
#include "knowledge/text_extraction.h"
#include "knowledge/vector_store.h"

#include "await_task.h"  // runs a task to its end outside a coroutine
#include "bench_support.h"
#include "pdf_writer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <exception>
#include <optional>
#include <random>

#include <qcoro/qcorotask.h>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

// Pages of 45 lines of 10 words from a small vocabulary, as plain PDF text.
QByteArray makePdf(int pages) {
  static const char* vocabulary[] = {"patient", "report",  "the",     "of",    "and",      "blood",   "pressure",
                                     "value",   "normal",  "finding", "with",  "treatment", "therapy", "results",
                                     "data",    "invoice", "contract", "term", "party",    "section", "clause"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, int(std::size(vocabulary)) - 1);
  QList<QByteArray> contents;
  for (int p = 0; p < pages; ++p) {
    QByteArray stream = "BT /F1 10 Tf 14 TL 40 760 Td";
    for (int l = 0; l < 45; ++l) {
      QByteArray line;
      for (int w = 0; w < 10; ++w) line += QByteArray(w ? " " : "") + vocabulary[pick(rng)];
      stream += " " + test::pdfString(line) + " Tj T*";
    }
    contents << stream + " ET";
  }
  return test::writePdf(contents);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
  const QDir dir(scratchDir());
  const QString pdfPath = dir.filePath("bench.pdf");
  {
    QFile f(pdfPath);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(makePdf(pages));
  }
  // The recipe of the recipe dialog's defaults.
  RagRecipe recipe;
  recipe.name = "Custom Strategy";

  GgufEmbedder embedder;
  test::awaitTask(embedder.initialize(VANTRELL_TINY_EMBED_PATH));
  VectorStore store(dir.filePath("kb"));
  test::awaitTask(store.open());
  const qint64 collection = test::awaitTask(store.putCollection({0, "bench", "", "#BB86FC"}));

  auto t = Clock::now();
  const ExtractedText extracted = test::awaitTask(extractPagedText(pdfPath));
  const QString& text = extracted.text;
  const double extraction = secondsSince(t);

  t = Clock::now();
  const QStringList chunks =
      text_chunker::capLength(text_chunker::chunk(text_chunker::clean(text, recipe), recipe));
  const double chunking = secondsSince(t);

  t = Clock::now();
  const QList<std::optional<PageRange>> chunkPages = pagesOfChunks(extracted, chunks, recipe);
  const double paging = secondsSince(t);

  t = Clock::now();
  QList<DocumentChunk> embedded;
  for (qsizetype i = 0; i < chunks.size(); ++i) {
    const QList<float> v = test::awaitTask(embedder.generateEmbedding(chunks[i]));
    embedded.append({0, chunks[i], normalizeVector(v), 0, std::nullopt, chunkPages[i]});
  }
  const double embedding = secondsSince(t);

  t = Clock::now();
  KnowledgeDocument doc;
  doc.fileName = "bench.pdf";
  doc.importDate = QDateTime::currentDateTime();
  doc.totalTokens = embedded.size();
  doc.collectionId = collection;
  test::awaitTask(store.putDocument(doc, embedded));
  const double storage = secondsSince(t);

  const double total = extraction + chunking + paging + embedding + storage;
  std::printf("import of a %d-page PDF (%lld words, %lld chunks of up to %d words) with the tiny embedder\n", pages,
              (long long)text.split(' ', Qt::SkipEmptyParts).size(), (long long)chunks.size(), recipe.maxChunkSize);
  std::printf("extraction: %8.3f s  %8.1f pages/s   %5.1f %%\n", extraction, pages / extraction, 100 * extraction / total);
  std::printf("chunking:   %8.3f s                    %5.1f %%\n", chunking, 100 * chunking / total);
  std::printf("pages:      %8.3f s                    %5.1f %%\n", paging, 100 * paging / total);
  std::printf("embedding:  %8.3f s  %8.1f chunks/s  %5.1f %%\n", embedding, chunks.size() / embedding,
              100 * embedding / total);
  std::printf("storage:    %8.3f s                    %5.1f %%\n", storage, 100 * storage / total);
  std::printf("end to end: %8.3f s  %8.1f chunks/s\n", total, chunks.size() / total);

  // What a watched import adds: one progress report per chunk, each read by
  // a listener that makes the progress line, as the knowledge page does.
  ImportJob job(QStringLiteral("bench.pdf"));
  QString line;
  double shown = 0;
  QObject::connect(&job, &NotifierBase::changed, [&] {
    line = ImportJob::describe(job.state());
    shown = ImportJob::share(job.state());
  });
  t = Clock::now();
  job.report(ImportProgress::Phase::reading);
  for (int i = 0; i < chunks.size(); ++i) job.report(ImportProgress::Phase::embedding, i, int(chunks.size()));
  job.report(ImportProgress::Phase::storing);
  const double reporting = secondsSince(t);
  std::printf("progress:   %8.3f s  %8.2f us/chunk   %5.2f %% of the import; goal < 2 %%: %s\n", reporting,
              1e6 * reporting / std::max<qsizetype>(1, chunks.size()), 100 * reporting / total,
              verdict(reporting / total < 0.02));
  test::awaitTask(embedder.dispose());
  return 0;
}
