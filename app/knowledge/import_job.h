#pragma once

#include "core/app_error.h"
#include "core/notifier.h"

#include <QString>

#include <atomic>

namespace vantrell {

// How far one import has come.
struct ImportProgress {
  enum class Phase { waiting, reading, embedding, storing, finished, cancelled, failed };
  Phase phase = Phase::waiting;
  QString fileName;
  // While reading a PDF: pages read so far and its page count (0 for other
  // files); while embedding: chunks embedded so far and the chunks to embed.
  int done = 0;
  int total = 0;

  friend bool operator==(const ImportProgress&, const ImportProgress&) = default;
};

// One import that someone watches and may call off: the controller reports
// each step here, and looks at the cancel flag between steps. A cancelled
// import stores nothing (the document and its chunks are stored together at
// the very end).
class ImportJob : public StateNotifier<ImportProgress> {
 public:
  explicit ImportJob(const QString& fileName) : StateNotifier<ImportProgress>({.fileName = fileName}) {}

  // Both may be called from any thread: a PDF is read on a worker that looks
  // at the flag between pages.
  void cancel() { m_cancelled = true; }
  bool isCancelled() const { return m_cancelled; }

  void report(ImportProgress::Phase phase, int done = 0, int total = 0) {
    ImportProgress next = state();
    next.phase = phase;
    next.done = done;
    next.total = total;
    setState(std::move(next));
  }

  // A line for the progress bar: "Reading notes.pdf ...", "Reading page 2 of
  // 9 of notes.pdf ...", "Embedding chunk 3 of 12 of notes.pdf ...", ...
  static QString describe(const ImportProgress& progress);
  // Share of the work done, 0 to 1 (reading counts as the first tenth,
  // spread over the pages of a PDF).
  static double share(const ImportProgress& progress);

 private:
  std::atomic<bool> m_cancelled = false;
};

// Thrown by an import that was called off.
class ImportCancelled : public AppError {
 public:
  ImportCancelled() : AppError(QStringLiteral("The import was cancelled.")) {}
};

}  // namespace vantrell
