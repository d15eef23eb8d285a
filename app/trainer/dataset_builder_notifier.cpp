/*
 * Sends each chunk of a bookshelf to the local model in turn, gathers training pairs from the
 * replies and writes them out as JSONL on request. A run is one coroutine that shows its progress
 * through published state patches, and that state is also its input: stopGeneration only clears
 * isGenerating, which the loop reads before the next chunk. Export works from the published pairs,
 * not from the run's own list.
 */
#include "dataset_builder_notifier.h"

#include "dataset_reply.h"

#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "platform/documents_dir.h"
#include "platform/whole_file.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vantrell {

DatasetBuilderNotifier::DatasetBuilderNotifier(ChunkSource chunks, EngineSource engine, FormatSource format)
    : StateNotifier<DatasetBuilderState>({}),
      m_chunks(std::move(chunks)),
      m_engine(std::move(engine)),
      m_format(std::move(format)) {}

QString DatasetBuilderNotifier::chunkPrompt(const QString& instruction, const QString& chunk) {
  return instruction + QStringLiteral("\n\nTEXT:\n") + chunk + QStringLiteral("\n\nREPLY ONLY WITH THE JSON ARRAY!");
}

QCoro::Task<void> DatasetBuilderNotifier::startGeneration(qint64 collectionId, QString instruction) {
  // During a wait this object may be destroyed or a newer run may start, so members are touched
  // after one only once current() holds. The isGenerating flag could not tell runs apart: after a
  // cancel and a restart it is true again while the old run still awaits its reply.
  QPointer<DatasetBuilderNotifier> self(this);
  const quint64 run = ++m_run;
  auto current = [self, run] { return self && self->m_run == run; };

  // The empty list must be given, because a field left out of a patch keeps its former value.
  publish({.isGenerating = true, .progress = 0.0, .generatedPairs = QList<DatasetPair>(),
           .currentStatus = QStringLiteral("Lade Chunks...")});

  std::optional<QStringList> chunks;
  if (m_chunks) {
    QCoro::Task<std::optional<QStringList>> loading = m_chunks(collectionId);
    chunks = co_await std::move(loading);
  }
  if (!current()) co_return;
  // The store is still opening: the run waits here until the user cancels.
  if (!chunks) co_return;
  if (chunks->isEmpty()) {
    publish({.isGenerating = false, .currentStatus = QStringLiteral("No data found in the bookshelf.")});
    co_return;
  }
  // Holding the shared pointer for the whole run keeps this engine alive across the waits, even if
  // another is loaded meanwhile.
  std::shared_ptr<LocalAIEngine> engine = m_engine ? m_engine() : nullptr;
  if (!engine) {
    publish({.isGenerating = false, .currentStatus = QStringLiteral("AI Engine not loaded.")});
    co_return;
  }

  const qsizetype n = chunks->size();
  QList<DatasetPair> collected;
  // Why chunks gave nothing, for the closing status: a count of 0 pairs
  // alone leaves the user guessing.
  int replies = 0;
  int unusable = 0;
  int unanswered = 0;
  QString firstEngineError;
  for (qsizetype i = 0; i < n; ++i) {
    if (!state().isGenerating) break;  // cancelled
    // With 4 chunks, i = 1 shows 0.25 and "Processing Chunk 2 of 4...": progress counts finished
    // chunks, the text names the one under way.
    publish({.progress = double(i) / double(n),
             .currentStatus = QStringLiteral("Processing Chunk %1 of %2...").arg(i + 1).arg(n)});
    const QString prompt = chunkPrompt(instruction, chunks->at(i));
    bool answered = false;
    // Parsing may append pairs before it throws. If the list grew from 5 to 7 before the fault,
    // the reply was partly usable and is not counted as unusable.
    const qsizetype before = collected.size();
    try {
      QCoro::Task<QString> generating = engine->generateText(prompt, formatFrom(m_format), 0.3);
      const QString reply = co_await std::move(generating);
      answered = true;
      ++replies;
      if (!current()) co_return;
      dataset_reply::appendPairs(dataset_reply::clean(reply), collected);
      publish({.generatedPairs = collected});
    } catch (const std::exception& e) {
      // A chunk that fails is skipped; the closing status counts how many did.
      if (!answered) {
        ++unanswered;
        if (firstEngineError.isEmpty()) firstEngineError = errorText(e);
      } else if (collected.size() == before) {
        ++unusable;
      }
    }
    // A throwing engine call skips the check after the wait, so it is made here before the loop
    // reads state() again.
    if (!answered && !current()) co_return;
  }
  // The list goes out with the count, so a chunk that failed half-way cannot
  // leave the status counting pairs the list (and an export) would not have.
  publish({.isGenerating = false,
           .progress = 1.0,
           .generatedPairs = collected,
           .currentStatus = finishedStatus(collected.size(), replies, unusable, unanswered, firstEngineError)});
}

QString DatasetBuilderNotifier::finishedStatus(qsizetype pairs, int replies, int unusable, int unanswered,
                                              const QString& engineError) {
  QString status = QStringLiteral("Finished! %1 Pairs generated.").arg(pairs);
  if (unusable > 0)
    status += QStringLiteral(" %1 of %2 %3 no usable JSON array.")
                  .arg(unusable)
                  .arg(replies)
                  .arg(replies == 1 ? QStringLiteral("reply held") : QStringLiteral("replies held"));
  // The last two texts go into one arg() call, so a "%1" inside the engine's message is not taken
  // for a placeholder.
  if (unanswered > 0)
    status += QStringLiteral(" %1 %2 no reply: %3")
                  .arg(unanswered)
                  .arg(unanswered == 1 ? QStringLiteral("chunk got") : QStringLiteral("chunks got"), engineError);
  return status;
}

void DatasetBuilderNotifier::stopGeneration() {
  publish({.isGenerating = false, .currentStatus = QStringLiteral("Cancelled.")});
}

QCoro::Task<std::optional<QString>> DatasetBuilderNotifier::exportToJsonl() {
  if (state().generatedPairs.isEmpty()) co_return std::nullopt;
  const QString path = QDir(documentsDir())
                           .filePath(QStringLiteral("dataset_") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                                     QStringLiteral(".jsonl"));
  // The pairs are copied into the job here, so the pool thread never reads the state. An empty
  // string stands for success, and nothing after the wait uses this object.
  QFuture<QString> writing = QtConcurrent::run(
      [path, pairs = state().generatedPairs] { return writeWholeFile(path, dataset_reply::toJsonl(pairs)).value_or(QString()); });
  const QString failure = co_await writing;
  if (!failure.isEmpty()) throw AppError(failure);
  co_return path;
}

}  // namespace vantrell
