#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace vantrell {

// The most one literal (or one line) from the server may hold: far above any
// mail a trigger is meant for, far below what would starve the machine.
constexpr qint64 kMaxImapLiteralBytes = 50LL * 1024 * 1024;

// One untagged or tagged IMAP response; literals cut out of it are kept in
// order and marked in the text by a NUL byte.
struct ImapResponse {
  QByteArray text;
  QList<QByteArray> literals;
};

// Cuts the bytes a server sends into responses: lines ending in CR LF, where a
// line ending in "{n}" (or "{n+}") is followed by a literal of n bytes and then
// goes on. Kept apart from the socket, so the bytes of a hostile server can be
// tried without one. A literal announced larger than kMaxImapLiteralBytes (or
// too large to count), or a line growing past it, ends the session: take()
// throws AppError before anything is set aside for it.
class ImapResponseReader {
 public:
  void append(const QByteArray& bytes);
  // The next complete response, or nothing while more bytes are needed.
  std::optional<ImapResponse> take();
  // Whether bytes have arrived that no response taken yet accounts for.
  bool hasPending() const { return !m_buffer.isEmpty() || !m_partial.text.isEmpty() || m_literalSize >= 0; }

 private:
  QByteArray m_buffer;
  ImapResponse m_partial;
  qint64 m_literalSize = -1;  // bytes of the literal being waited for; -1 between lines
};

// The message numbers (or UIDs) named by the SEARCH responses among these.
QList<QByteArray> imapSearchHits(const QList<ImapResponse>& responses);
// The BODY[] of each FETCH response, in the order the server sent them, sent
// as a literal, a quoted string or NIL (an empty message).
QList<QByteArray> imapFetchedBodies(const QList<ImapResponse>& responses);

}  // namespace vantrell
