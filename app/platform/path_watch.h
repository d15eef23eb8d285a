#pragma once

#include "watch_subscription.h"

#include <QString>

#include <functional>

namespace vantrell {

class InotifyHub;

using PathHandler = std::function<void(const QString& path)>;

// The two watches the triggers need, without debouncing: every event the
// system reports calls the handler once. Both give an inactive subscription
// when the directory to watch does not exist now; they never watch it later.

// New entries that are not directories, in the folder itself (not below it).
// An entry moved into the folder counts as new. The handler gets the folder
// path as given, a separator and the entry's name.
WatchSubscription watchFolderCreations(InotifyHub& hub, const QString& folder, PathHandler onCreated);

// Creation or modification of exactly this file, watched through its parent
// folder. A modification is a writer closing the file after writing, or a
// file renamed onto the path (how editors save atomically); deletions and
// renames away are not reported. The handler gets the parent folder as given,
// a separator and the file's name.
WatchSubscription watchFileChanges(InotifyHub& hub, const QString& file, PathHandler onChanged);

// Separators collapsed, "." and ".." resolved, no trailing separator.
QString normalizedPath(const QString& path);

}  // namespace vantrell
