#include "path_watch.h"

#include "inotify_hub.h"

#include <QDir>
#include <QFileInfo>

#include <sys/inotify.h>

namespace vantrell {
namespace {

QString joined(const QString& directory, const QString& name) {
  if (directory.endsWith(QLatin1Char('/'))) return directory + name;
  return directory + QLatin1Char('/') + name;
}

}  // namespace

QString normalizedPath(const QString& path) { return QDir::cleanPath(path); }

WatchSubscription watchFolderCreations(InotifyHub& hub, const QString& folder, PathHandler onCreated) {
  return hub.watchDirectory(folder, IN_CREATE | IN_MOVED_TO,
                            [onCreated = std::move(onCreated)](const InotifyHub::Event& event) {
                              if (event.mask & IN_ISDIR) return;
                              onCreated(joined(event.directory, event.name));
                            });
}

WatchSubscription watchFileChanges(InotifyHub& hub, const QString& file, PathHandler onChanged) {
  const QString parent = QFileInfo(file).path();
  const QString wanted = normalizedPath(file);
  // IN_CLOSE_WRITE rather than IN_MODIFY: IN_MODIFY comes once per write
  // call, so a large save would start hundreds of runs mid-write; a writer
  // closing the file is one finished change.
  return hub.watchDirectory(parent, IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO,
                            [wanted, onChanged = std::move(onChanged)](const InotifyHub::Event& event) {
                              const QString path = joined(event.directory, event.name);
                              if (normalizedPath(path) == wanted) onChanged(path);
                            });
}

}  // namespace vantrell
