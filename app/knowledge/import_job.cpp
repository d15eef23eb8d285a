/*
 * Turns a progress snapshot into a status line and a bar fraction, switching on its phase and
 * touching no job.
 */
#include "import_job.h"

namespace vantrell {

QString ImportJob::describe(const ImportProgress& p) {
  using Phase = ImportProgress::Phase;
  switch (p.phase) {
    case Phase::waiting:
      return QStringLiteral("Waiting to import %1 ...").arg(p.fileName);
    case Phase::reading:
      // The file name is filled in last, so a "%1" inside it is not taken for a placeholder.
      if (p.total > 0)
        return QStringLiteral("Reading page %1 of %2 of %3 ...").arg(p.done + 1).arg(p.total).arg(p.fileName);
      return QStringLiteral("Reading %1 ...").arg(p.fileName);
    case Phase::embedding:
      // The chunk being embedded, counted from one.
      return QStringLiteral("Embedding chunk %1 of %2 of %3 ...").arg(p.done + 1).arg(p.total).arg(p.fileName);
    case Phase::storing:
      return QStringLiteral("Storing %1 ...").arg(p.fileName);
    case Phase::finished:
      return QStringLiteral("Imported %1.").arg(p.fileName);
    case Phase::cancelled:
      return QStringLiteral("The import of %1 was cancelled.").arg(p.fileName);
    case Phase::failed:
      return QStringLiteral("The import of %1 failed.").arg(p.fileName);
  }
  return {};
}

double ImportJob::share(const ImportProgress& p) {
  using Phase = ImportProgress::Phase;
  switch (p.phase) {
    case Phase::waiting:
      return 0.0;
    case Phase::reading:
      // Multiplying by 0.1 first keeps the division in floating point: 3 of 10 pages give 0.03.
      // Without a page count the share stays at 0.05.
      return p.total > 0 ? 0.1 * p.done / p.total : 0.05;
    case Phase::embedding:
      // 6 of 12 chunks give 0.525; all 12 would give 0.95, where storing carries on.
      return p.total > 0 ? 0.1 + 0.85 * p.done / p.total : 0.1;
    case Phase::storing:
      return 0.95;
    case Phase::finished:
      return 1.0;
    case Phase::cancelled:
    case Phase::failed:
      return 0.0;
  }
  return 0.0;
}

}  // namespace vantrell
