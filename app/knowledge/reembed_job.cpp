/*
 * Turns a progress snapshot into the line of text and the bar share shown to the user. Both
 * functions are pure and read nothing but the snapshot they are given.
 */
#include "reembed_job.h"

#include <algorithm>

namespace vantrell {

QString ReembedJob::describe(const ReembedProgress& p) {
  using Phase = ReembedProgress::Phase;
  switch (p.phase) {
    case Phase::none:
      return {};
    case Phase::loading:
      return QStringLiteral("Loading %1 ...").arg(p.modelName);
    case Phase::embedding:
      // Without a chunk count there is no "1 of n" to show, so the model is named instead.
      if (p.total == 0) return QStringLiteral("Re-embedding with %1 ...").arg(p.modelName);
      // The chunk being embedded, counted from one.
      return QStringLiteral("Re-embedding chunk %1 of %2 ...").arg(std::min(p.done + 1, p.total)).arg(p.total);
    case Phase::storing:
      return QStringLiteral("Replacing the vectors ...");
    case Phase::finished:
      return QStringLiteral("Re-embedded %1 chunks with %2.").arg(p.total).arg(p.modelName);
    case Phase::cancelled:
      return QStringLiteral("Re-embedding cancelled: the knowledge base keeps its vectors and the earlier model.");
    case Phase::failed:
      return QStringLiteral("Re-embedding failed: %1\nThe knowledge base keeps its vectors and the earlier model.")
          .arg(p.error);
  }
  return {};
}

double ReembedJob::share(const ReembedProgress& p) {
  using Phase = ReembedProgress::Phase;
  switch (p.phase) {
    case Phase::none:
    case Phase::loading:
    case Phase::cancelled:
    case Phase::failed:
      return 0.0;
    case Phase::embedding:
      // The product with 0.97 comes first, so the division is one of reals: 2500 of 5000 gives
      // 0.485. All chunks done gives 0.97, where storing carries on.
      return p.total > 0 ? 0.97 * p.done / p.total : 0.0;
    case Phase::storing:
      return 0.97;
    case Phase::finished:
      return 1.0;
  }
  return 0.0;
}

}  // namespace vantrell
