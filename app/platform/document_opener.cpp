/*
 * Turns a stored path and an optional page into an OpenPlan. plan() rules out a missing file
 * first, then asks its callback for the viewer's desktop entry, which pageLaunch() maps to a
 * command line. defaultPdfViewer() gets such an entry from a child process and blocks meanwhile;
 * ViewerEntryOnce runs a query of that kind once on the thread pool.
 */
#include "document_opener.h"

#include <QFileInfo>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

namespace vantrell::document_opener {

std::optional<ViewerLaunch> pageLaunch(const QString& desktopEntry, const QString& path, int page) {
  if (page <= 0 || path.isEmpty()) return std::nullopt;
  // Lower-cased for the substring matches below: "org.gnome.Evince.desktop" contains "evince".
  const QString entry = desktopEntry.trimmed().toLower();
  const QString number = QString::number(page);
  // Each takes its page counted from 1, as our citations do.
  if (entry.contains(QLatin1String("evince")))
    return ViewerLaunch{QStringLiteral("evince"), {QStringLiteral("--page-index=") + number, path}};
  if (entry.contains(QLatin1String("okular")))
    return ViewerLaunch{QStringLiteral("okular"), {QStringLiteral("-p"), number, path}};
  if (entry.contains(QLatin1String("zathura")))
    return ViewerLaunch{QStringLiteral("zathura"), {QStringLiteral("-P"), number, path}};
  // The page is part of the file argument here: "/a/b.pdf" at page 7 becomes "/a/b.pdf#7".
  if (entry.contains(QLatin1String("qpdfview")))
    return ViewerLaunch{QStringLiteral("qpdfview"), {path + QLatin1Char('#') + number}};
  return std::nullopt;
}

QString defaultPdfViewer() {
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                           QStringLiteral("application/pdf")});
  // A missing or hanging xdg-mime costs the page, never the opening.
  if (!query.waitForFinished(3000)) {
    query.kill();
    // Gives the killed child up to a second to end, so both waits together block for about four
    // seconds at most.
    query.waitForFinished(1000);
    return {};
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
  return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

QFuture<QString> ViewerEntryOnce::entry() {
  // Held over both check and start, so simultaneous first callers cannot launch two queries; the
  // query itself runs outside the lock.
  const std::lock_guard lock(m_mutex);
  if (!m_entry) m_entry = QtConcurrent::run(m_ask);
  return *m_entry;
}

QString openProblem(const QString& path) {
  if (path.isEmpty()) return kPathNotKept;
  if (!QFileInfo(path).isFile()) return QStringLiteral("The document is no longer at %1.").arg(path);
  return {};
}

bool needsViewer(const QString& path, std::optional<int> page) {
  return page && *page > 0 && path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

OpenPlan plan(const QString& path, std::optional<int> page, const std::function<QString()>& viewerEntry) {
  OpenPlan out;
  out.problem = openProblem(path);
  if (!out.problem.isEmpty()) return out;
  // A true needsViewer() also guarantees that page holds a value for the dereference below.
  if (needsViewer(path, page) && viewerEntry)
    out.launch = pageLaunch(viewerEntry(), path, *page);
  return out;
}

}  // namespace vantrell::document_opener
