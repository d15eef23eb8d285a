#pragma once

#include "dataset_builder_state.h"
#include "engine_source.h"

#include "core/notifier.h"

#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vantrell {

// Turns the chunks of one bookshelf into training pairs with the local model
// and exports them as JSONL.
class DatasetBuilderNotifier : public StateNotifier<DatasetBuilderState> {
 public:
  // The texts of a bookshelf's chunks in store order, or nothing while the
  // vector store is not open.
  using ChunkSource = std::function<QCoro::Task<std::optional<QStringList>>(qint64 collectionId)>;

  DatasetBuilderNotifier(ChunkSource chunks, EngineSource engine, FormatSource format = {});

  // The prompt for one chunk.
  static QString chunkPrompt(const QString& instruction, const QString& chunk);

  // One run over the bookshelf; completes when the run has ended. A run that
  // a newer one has replaced stops publishing at once (its pending reply is
  // dropped), so the newer run only ever shows its own pairs and status.
  QCoro::Task<void> startGeneration(qint64 collectionId, QString instruction);
  // The closing status: "Finished! <pairs> Pairs generated.", followed, when
  // chunks gave nothing, by how many replies held no usable JSON array and
  // how many chunks got no reply (with the first engine error).
  static QString finishedStatus(qsizetype pairs, int replies, int unusable, int unanswered,
                                const QString& engineError);
  // Marks the run as cancelled; the chunk being answered still finishes, then
  // the run ends with its finishing status.
  void stopGeneration();
  // Writes the pairs to <documents>/dataset_<ms since epoch>.jsonl and answers
  // its path; answers nothing without pairs. Throws when the file cannot be written.
  QCoro::Task<std::optional<QString>> exportToJsonl();

 private:
  void publish(const DatasetBuilderState::Patch& patch) { setState(state().copyWith(patch)); }

  ChunkSource m_chunks;
  EngineSource m_engine;
  FormatSource m_format;
  quint64 m_run = 0;  // the newest run; older runs compare and fall silent
};

}  // namespace vantrell
