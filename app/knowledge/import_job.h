#pragma once

#include "core/app_error.h"
#include "core/notifier.h"

#include <QString>

namespace vantrell {

// How far one import has come.
struct ImportProgress {
  enum class Phase { waiting, reading, embedding, storing, finished, cancelled, failed };
  Phase phase = Phase::waiting;
  QString fileName;
  int done = 0;   // chunks embedded so far
  int total = 0;  // chunks to embed

  friend bool operator==(const ImportProgress&, const ImportProgress&) = default;
};

// One import that someone watches and may call off: the controller reports
// each step here, and looks at the cancel flag between steps. A cancelled
// import stores nothing (the document and its chunks are stored together at
// the very end).
class ImportJob : public StateNotifier<ImportProgress> {
 public:
  explicit ImportJob(const QString& fileName) : StateNotifier<ImportProgress>({.fileName = fileName}) {}

  void cancel() { m_cancelled = true; }
  bool isCancelled() const { return m_cancelled; }

  void report(ImportProgress::Phase phase, int done = 0, int total = 0) {
    ImportProgress next = state();
    next.phase = phase;
    next.done = done;
    next.total = total;
    setState(std::move(next));
  }

  // A line for the progress bar: "Reading notes.pdf ...", "Embedding chunk 3
  // of 12 of notes.pdf", ...
  static QString describe(const ImportProgress& progress);
  // Share of the work done, 0 to 1 (reading counts as the first tenth).
  static double share(const ImportProgress& progress);

 private:
  bool m_cancelled = false;
};

// Thrown by an import that was called off.
class ImportCancelled : public AppError {
 public:
  ImportCancelled() : AppError(QStringLiteral("The import was cancelled.")) {}
};

}  // namespace vantrell
