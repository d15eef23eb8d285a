#include "document_launcher.h"

#include "platform/document_opener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace vantrell {

QString openSourceDocument(const QString& path, std::optional<int> page) {
  const document_opener::OpenPlan plan = document_opener::plan(path, page, &document_opener::defaultPdfViewer);
  if (!plan.problem.isEmpty()) return plan.problem;
  // A viewer named by the desktop but not on the PATH falls back to the handler.
  if (plan.launch && !QStandardPaths::findExecutable(plan.launch->program).isEmpty() &&
      QProcess::startDetached(plan.launch->program, plan.launch->arguments))
    return {};
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return {};
  return QStringLiteral("No program is set up to open %1.").arg(path);
}

}  // namespace vantrell
