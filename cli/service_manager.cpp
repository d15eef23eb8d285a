/*
 * Picks the form of each log line by asking whether its stream is the one connected to the
 * journal, and sends service states as single datagrams. Direct callers and, once
 * routeQtMessagesToJournal has run, Qt's own messages all leave through writeLog, so one check
 * decides the prefix for both. The answers for standard output and standard error are computed
 * once and shared by the whole process. notifyServiceManager works independently of the logging
 * half and reports failure only through its return value.
 */
#include "service_manager.h"

#include <QByteArrayList>
#include <QtGlobal>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantrell::cli {

namespace {

bool matchesJournalStream(int fd) {
  const char* named = std::getenv("JOURNAL_STREAM");
  if (!named || !*named) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  char rest = 0;
  // The trailing %c catches leftovers: "8:1234" converts two values and passes, while "8:1234x"
  // converts three and "8" only one, so both are refused.
  if (std::sscanf(named, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

void writeAll(std::FILE* stream, const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
  // Flushed at once, since a stream that is not a terminal may be fully buffered and would hold
  // the line back.
  std::fflush(stream);
}

QtMessageHandler g_qtHandler = nullptr;

void journalMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  LogPriority priority = LogPriority::Info;
  switch (type) {
    case QtDebugMsg: priority = LogPriority::Debug; break;
    case QtInfoMsg: priority = LogPriority::Info; break;
    case QtWarningMsg: priority = LogPriority::Warning; break;
    case QtCriticalMsg:
    case QtFatalMsg: priority = LogPriority::Error; break;
  }
  writeLog(stderr, priority, qFormatLogMessage(type, context, message));
}

}  // namespace

bool isJournalStream(int fd) {
  // The streams stay where they are for the life of the process.
  static const bool out = matchesJournalStream(STDOUT_FILENO);
  static const bool err = matchesJournalStream(STDERR_FILENO);
  if (fd == STDOUT_FILENO) return out;
  if (fd == STDERR_FILENO) return err;
  return matchesJournalStream(fd);
}

void writeLog(std::FILE* stream, LogPriority priority, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  if (!isJournalStream(::fileno(stream))) {
    writeAll(stream, bytes + '\n');
    return;
  }
  // The journal splits its stream at line ends: every line is its own entry
  // and needs its own prefix, or it would be filed under the default level.
  const QByteArray prefix = '<' + QByteArray::number(int(priority)) + '>';
  QByteArray prefixed;
  // With Warning, "a\nb" becomes "<4>a\n<4>b\n". Empty text still yields one prefixed line, and
  // text that already ends in a line end yields an extra empty one.
  for (const QByteArray& line : bytes.split('\n')) prefixed += prefix + line + '\n';
  writeAll(stream, prefixed);
}

void routeQtMessagesToJournal() {
  // A stored handler marks the installation as done. Installing again would return
  // journalMessageHandler itself and overwrite the handler that was there before.
  if (!isJournalStream(STDERR_FILENO) || g_qtHandler) return;
  g_qtHandler = qInstallMessageHandler(journalMessageHandler);
}

bool notifyServiceManager(const QByteArray& state) {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (!name || !*name) return false;
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(name);
  // "@name" is a socket in the abstract namespace: a leading zero byte.
  if ((name[0] != '/' && name[0] != '@') || length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name, length);
  if (name[0] == '@') address.sun_path[0] = '\0';
  // The length counts just the bytes of the name, without a terminator. In the abstract namespace
  // every counted byte belongs to the name, so passing the full structure size would address a
  // different socket.
  const socklen_t addressLength = socklen_t(offsetof(sockaddr_un, sun_path) + length);

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that would
    // end the process. Only an interrupted call is repeated.
    sent = ::sendto(fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), addressLength);
  } while (sent < 0 && errno == EINTR);
  ::close(fd);
  // A failed send leaves -1 here, which never equals a size, so errors and short sends both come
  // out as false.
  return sent == state.size();
}

}  // namespace vantrell::cli
