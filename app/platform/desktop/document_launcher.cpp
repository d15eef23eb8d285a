/*
 * Settles first whether the default viewer has to be known, then passes each case to launch(),
 * which tries the planned program before the desktop's handler.
 */
#include "document_launcher.h"

#include "platform/document_opener.h"

#include <QDesktopServices>
#include <QFuture>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace vantrell {

namespace {

document_opener::ViewerEntryOnce& pdfViewer() {
  static document_opener::ViewerEntryOnce once(&document_opener::defaultPdfViewer);
  return once;
}

// Returns an empty string once something was started, otherwise the text to show.
QString launch(const QString& path, std::optional<int> page, const QString& viewerEntry) {
  const document_opener::OpenPlan plan = document_opener::plan(path, page, [&viewerEntry] { return viewerEntry; });
  if (!plan.problem.isEmpty()) return plan.problem;
  // A viewer named by the desktop but not on the PATH falls back to the handler.
  if (plan.launch && !QStandardPaths::findExecutable(plan.launch->program).isEmpty() &&
      QProcess::startDetached(plan.launch->program, plan.launch->arguments))
    return {};
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return {};
  return QStringLiteral("No program is set up to open %1.").arg(path);
}

}  // namespace

void openSourceDocument(const QString& path, std::optional<int> page, QObject* context,
                        std::function<void(const QString& problem)> report) {
  // A path already known to fail goes straight to launch() too, with an empty viewer entry, rather
  // than wait for the lookup.
  if (!document_opener::needsViewer(path, page) || !document_opener::openProblem(path).isEmpty()) {
    report(launch(path, page, {}));
    return;
  }
  QFuture<QString> viewer = pdfViewer().entry();
  // result() blocks on an unfinished future, so it is read here only when the answer is in.
  if (viewer.isFinished()) {
    report(launch(path, page, viewer.result()));
    return;
  }
  // Captures path by copy, since the caller's string may be gone when this runs.
  viewer.then(context, [path, page, report = std::move(report)](const QString& entry) {
    report(launch(path, page, entry));
  });
}

}  // namespace vantrell
