#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace vantrell {

// How a document a source came from is opened: with the desktop's handler
// for its type, or, for a PDF whose default viewer is one known to take a
// page on its command line, by starting that viewer at the page. Only
// decides; platform/desktop launches.
namespace document_opener {

struct ViewerLaunch {
  QString program;
  QStringList arguments;

  friend bool operator==(const ViewerLaunch&, const ViewerLaunch&) = default;
};

inline const QString kPathNotKept = QStringLiteral(
    "This document was imported before its location was kept; import it again to open it.");

// The command that shows `path` at `page` (from 1) in the viewer of this
// desktop entry (as `xdg-mime query default` names it, e.g. "org.gnome.Evince.desktop");
// none when that viewer takes no page or the page is unknown.
std::optional<ViewerLaunch> pageLaunch(const QString& desktopEntry, const QString& path, int page);

// The desktop entry of the default PDF viewer (`xdg-mime query default
// application/pdf`); empty when there is none or xdg-mime is missing.
// Blocks briefly on the child process.
QString defaultPdfViewer();

// An answer asked for once and kept: the first call to entry() starts `ask`
// on the thread pool, so a slow or hanging child process never holds up the
// event loop, and every call, from any thread, gets that same future. Read
// it once finished (or through then()): waiting on it before the pool has
// started it runs the ask on the waiting thread.
class ViewerEntryOnce {
 public:
  explicit ViewerEntryOnce(std::function<QString()> ask) : m_ask(std::move(ask)) {}
  QFuture<QString> entry();

 private:
  std::function<QString()> m_ask;
  std::mutex m_mutex;
  std::optional<QFuture<QString>> m_entry;
};

// Why the document at this stored path cannot be opened: its location was
// never kept, or the file is gone; empty when it can.
QString openProblem(const QString& path);

// What opening a document comes to: a problem to tell (nothing is started),
// else the viewer command for its page, else the desktop's handler.
struct OpenPlan {
  QString problem;
  std::optional<ViewerLaunch> launch;
};
// Whether the plan for this document asks for the default PDF viewer: a PDF
// with a known page.
bool needsViewer(const QString& path, std::optional<int> page);
// `viewerEntry`: the default PDF viewer's desktop entry, asked for only when
// needsViewer() and the document can be opened.
OpenPlan plan(const QString& path, std::optional<int> page, const std::function<QString()>& viewerEntry);

}  // namespace document_opener
}  // namespace vantrell
