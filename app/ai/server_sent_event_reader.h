#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vantrell {

// One event of an event stream (text/event-stream): its type ("message"
// unless the server named one), its data lines joined by line feeds, and the
// last event id the stream has set so far.
struct ServerSentEvent {
  QString type;
  QString data;
  QString lastId;

  friend bool operator==(const ServerSentEvent&, const ServerSentEvent&) = default;
};

// Cuts the bytes of an event stream into events, as they arrive. Lines end in
// CR LF, LF or CR (also when the CR and the LF come in different pieces); a
// line starting with a colon is a comment; "data" lines before an empty line
// make one event; a leading byte order mark is skipped; text is UTF-8, broken
// sequences read as U+FFFD. Kept apart from the network, so the bytes of a
// hostile server can be tried without one. A line or an event growing past
// kMaxEventBytes ends the stream: take() throws AppError before more is set
// aside for it.
class ServerSentEventReader {
 public:
  // Far above any piece of an answer or any one event a server sends; far
  // below what would starve the machine.
  static constexpr qsizetype kMaxEventBytes = 8 * 1024 * 1024;

  void append(const QByteArray& bytes);
  // The next complete event, or nothing while more bytes are needed.
  std::optional<ServerSentEvent> take();

  // Comment lines seen so far (servers send them to keep a quiet stream open).
  qint64 commentCount() const { return m_comments; }
  // The reconnection time the server asked for, in milliseconds, if any.
  std::optional<qint64> retryMs() const { return m_retryMs; }
  // Whether bytes have arrived that no event taken yet accounts for: at the
  // end of the stream, an event that was cut off.
  bool hasPending() const;

 private:
  // Reads one complete line; true when it ended an event.
  bool readLine(const QByteArray& line);

  QByteArray m_buffer;
  qsizetype m_read = 0;     // bytes of m_buffer already read into lines
  qsizetype m_scanned = 0;  // bytes of m_buffer (from the start) known to hold no line end
  bool m_skipLineFeed = false;  // the last line ended in a CR: a LF right after belongs to it
  bool m_started = false;       // past the place of a byte order mark
  bool m_tooLong = false;
  QString m_type;
  QString m_data;
  bool m_hasData = false;
  bool m_fieldsSeen = false;    // a field line of the event being gathered was read
  QString m_lastId;
  std::optional<qint64> m_retryMs;
  qint64 m_comments = 0;
};

}  // namespace vantrell
