#pragma once

#include "core/app_error.h"
#include "core/notifier.h"

#include <QString>

#include <atomic>

namespace vantrell {

// How far embedding the whole knowledge base again with another model has come.
struct ReembedProgress {
  enum class Phase { none, loading, embedding, storing, finished, cancelled, failed };
  Phase phase = Phase::none;
  // The file name of the new model.
  QString modelName;
  // While embedding: the chunks embedded so far and the chunks to embed
  // (which grows when documents are imported meanwhile).
  int done = 0;
  int total = 0;
  // failed: why.
  QString error;

  bool isRunning() const { return phase == Phase::loading || phase == Phase::embedding || phase == Phase::storing; }

  friend bool operator==(const ReembedProgress&, const ReembedProgress&) = default;
};

// One run of embedding every stored chunk again, which someone watches and
// may call off: the knowledge controller reports each step here and looks at
// the cancel flag between chunks. Until the run finishes, the knowledge base
// keeps its old vectors and the settings the old model.
class ReembedJob : public StateNotifier<ReembedProgress> {
 public:
  explicit ReembedJob(const QString& modelName) : StateNotifier<ReembedProgress>({.modelName = modelName}) {}

  // May be called from any thread.
  void cancel() { m_cancelled = true; }
  bool isCancelled() const { return m_cancelled; }

  void report(ReembedProgress::Phase phase, int done = 0, int total = 0) {
    ReembedProgress next = state();
    next.phase = phase;
    next.done = done;
    next.total = total;
    setState(std::move(next));
  }
  void fail(const QString& error) {
    ReembedProgress next = state();
    next.phase = ReembedProgress::Phase::failed;
    next.error = error;
    setState(std::move(next));
  }

  // A line for the progress bar: "Loading nomic.gguf ...", "Re-embedding
  // chunk 120 of 5000 ...", ...
  static QString describe(const ReembedProgress& progress);
  // Share of the work done, 0 to 1.
  static double share(const ReembedProgress& progress);

 private:
  std::atomic<bool> m_cancelled = false;
};

// Thrown by a re-embedding that was called off.
class ReembedCancelled : public AppError {
 public:
  ReembedCancelled() : AppError(QStringLiteral("The re-embedding was cancelled.")) {}
};

}  // namespace vantrell
