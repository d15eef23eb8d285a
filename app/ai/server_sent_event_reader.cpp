/*
 * Cuts a byte stream into server-sent events. The caller adds bytes with append() and then calls
 * take() until it returns nothing. take() looks for line ends in the buffer and passes each whole
 * line to readLine(), which gathers fields until an empty line completes an event. Two offsets
 * into the same buffer, m_read and m_scanned, carry the position between calls, and m_scanned is
 * never behind m_read. Once the size limit is passed, every later take() throws again.
 */
#include "server_sent_event_reader.h"

#include "core/app_error.h"

namespace vantrell {
namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF");

QString tooLongMessage() {
  return QStringLiteral("The event stream sent a line or an event longer than %1 MiB.")
      .arg(ServerSentEventReader::kMaxEventBytes / (1024 * 1024));
}

}  // namespace

void ServerSentEventReader::append(const QByteArray& bytes) {
  // What was read is dropped only here, so that take() never moves the bytes
  // behind it once per line.
  if (m_read > 0) {
    m_buffer.remove(0, m_read);
    m_scanned -= m_read;
    m_read = 0;
  }
  m_buffer.append(bytes);
}

bool ServerSentEventReader::hasPending() const {
  return m_read < m_buffer.size() || m_fieldsSeen;
}

std::optional<ServerSentEvent> ServerSentEventReader::take() {
  if (m_tooLong) throw AppError(tooLongMessage());
  while (true) {
    if (m_skipLineFeed && m_read < m_buffer.size()) {
      if (m_buffer[m_read] == '\n') ++m_read;
      m_skipLineFeed = false;
      m_scanned = qMax(m_scanned, m_read);
    }
    if (!m_started) {
      const qsizetype have = m_buffer.size() - m_read;
      // Only the bytes at hand are compared: a lone EF waits for more, a leading "d" settles at
      // once that there is no mark. An empty buffer compares equal and waits too.
      const qsizetype compared = qMin(have, kByteOrderMark.size());
      if (QByteArrayView(m_buffer).sliced(m_read, compared) == QByteArrayView(kByteOrderMark).first(compared)) {
        if (have < kByteOrderMark.size()) return std::nullopt;  // could still be the mark
        m_read += kByteOrderMark.size();
        m_scanned = qMax(m_scanned, m_read);
      }
      m_started = true;
    }
    // Resumes where the last search stopped, so a long line arriving in small pieces is not
    // searched from its start each time.
    qsizetype end = m_scanned;
    const qsizetype size = m_buffer.size();
    while (end < size && m_buffer[end] != '\n' && m_buffer[end] != '\r') ++end;
    if (end == size) {
      m_scanned = end;
      if (end - m_read > kMaxEventBytes) {
        m_tooLong = true;
        throw AppError(tooLongMessage());
      }
      return std::nullopt;
    }
    const QByteArray line = m_buffer.mid(m_read, end - m_read);
    if (m_buffer[end] == '\r') {
      if (end + 1 < size) {
        // CR LF is taken as one line end; otherwise the LF would read as an empty line and end the
        // event too early.
        m_read = m_buffer[end + 1] == '\n' ? end + 2 : end + 1;
      } else {
        m_read = end + 1;
        m_skipLineFeed = true;  // the LF, if one follows, comes with the next piece
      }
    } else {
      m_read = end + 1;
    }
    m_scanned = m_read;
    if (!readLine(line)) continue;
    ServerSentEvent event{m_type.isEmpty() ? QStringLiteral("message") : m_type, m_data, m_lastId};
    // readLine() puts a line feed after each data line, so "a" and "b" are held as "a\nb\n" and
    // leave as "a\nb". The last id is not cleared below and carries over to later events.
    if (event.data.endsWith(QLatin1Char('\n'))) event.data.chop(1);
    m_type.clear();
    m_data.clear();
    m_hasData = false;
    m_fieldsSeen = false;
    return event;
  }
}

bool ServerSentEventReader::readLine(const QByteArray& line) {
  if (line.isEmpty()) {
    if (m_hasData) return true;
    // An event without data is no event; what it named is forgotten.
    m_type.clear();
    m_fieldsSeen = false;
    return false;
  }
  if (line.startsWith(':')) {
    ++m_comments;
    return false;
  }
  const qsizetype colon = line.indexOf(':');
  const QByteArrayView field = colon < 0 ? QByteArrayView(line) : QByteArrayView(line).first(colon);
  QByteArrayView value = colon < 0 ? QByteArrayView() : QByteArrayView(line).sliced(colon + 1);
  // Only one space goes: two spaces before "x" leave " x".
  if (value.startsWith(' ')) value = value.sliced(1);
  if (field == "data") {
    if (m_data.size() + value.size() > kMaxEventBytes) {
      m_tooLong = true;
      throw AppError(tooLongMessage());
    }
    m_data += QString::fromUtf8(value);
    m_data += QLatin1Char('\n');
    m_hasData = true;
    m_fieldsSeen = true;
  } else if (field == "event") {
    m_type = QString::fromUtf8(value);
    m_fieldsSeen = true;
  } else if (field == "id") {
    // An id holding NUL is ignored, as event-stream readers do.
    if (!value.contains('\0')) m_lastId = QString::fromUtf8(value);
  } else if (field == "retry") {
    // Fifteen digits always fit into 64 bits. Any other value leaves the earlier time in place.
    bool digits = !value.isEmpty() && value.size() <= 15;
    for (char c : value) digits = digits && c >= '0' && c <= '9';
    if (digits) m_retryMs = value.toLongLong();
  }
  return false;
}

}  // namespace vantrell
