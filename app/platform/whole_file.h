#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

class QFileDevice;
class QSaveFile;

namespace vantrell {

// What writeWholeFile may do when the folder takes no new file (no right to
// create one there, an immutable folder) but the file itself is writable.
enum class WholeFileFallback {
  none,     // fail: the program's own stores are never written in place
  inPlace,  // overwrite the existing file, giving up the crash safety
};

// Writes data as the whole new content of path: into a file beside it first,
// then renamed over it, so a crash leaves the old file or the new one, never
// a torn one. A file of one of the process's open stores is refused (see
// ProcessFileLocks). The new file keeps an existing file's owner (where the
// process may give it away) and its full mode. A write that fails (a full
// disk, an I/O error) leaves the old file as it was, or no file, never an
// empty or short one. Answers the error text ("Cannot write file '<path>':
// <reason>", the reason as the file system gives it, such as "No space left
// on device") instead of throwing, so it can run off the UI thread and
// callers choose how to report it.
std::optional<QString> writeWholeFile(const QString& path, const QByteArray& data,
                                      WholeFileFallback fallback = WholeFileFallback::none);

// Writes all of data to file, writing again after a short write: a write that
// stops part-way gives no reason, the next one does. Answers the file
// system's reason when the data does not all get written.
std::optional<QString> writeAll(QFileDevice& file, QByteArrayView data);

// Puts a QSaveFile's temporary file in place once it is known to hold all
// `size` bytes on disk: flushed, of that size, and synced. Otherwise the
// temporary file is dropped, the target stays as it was, and the file
// system's reason is answered. (QSaveFile::commit alone links a file whose
// last buffered bytes never reached it, and ignores a failed sync.)
std::optional<QString> commitWhole(QSaveFile& file, qint64 size);

// A whole file read as UTF-8 text.
struct Utf8FileRead {
  enum class Problem { none, cannotOpen, tooLarge, cannotRead, malformed };

  Problem problem = Problem::none;
  // The text (a leading byte-order mark kept as U+FEFF: readers decide what
  // it means). When malformed, the text with each bad sequence replaced.
  QString text;
  QString errorString;         // the file system's reason (cannotOpen, cannotRead)
  qsizetype malformedAt = -1;  // byte offset of the first malformed sequence

  bool ok() const { return problem == Problem::none; }
};

// Reads path whole; more than maxBytes (when given) is tooLarge without
// reading the rest. A file of one of the process's open stores is not opened
// (cannotOpen, see ProcessFileLocks). Blocking: run it off the UI thread.
Utf8FileRead readUtf8File(const QString& path, std::optional<qint64> maxBytes = std::nullopt);

}  // namespace vantrell
