#include "imap_response_reader.h"

#include <utility>

namespace vantrell {

void ImapResponseReader::append(const QByteArray& bytes) { m_buffer += bytes; }

std::optional<ImapResponse> ImapResponseReader::take() {
  for (;;) {
    if (m_literalSize >= 0) {
      if (m_buffer.size() < m_literalSize) return std::nullopt;
      m_partial.literals.append(m_buffer.left(m_literalSize));
      m_buffer.remove(0, m_literalSize);
      m_partial.text += '\0';
      m_literalSize = -1;
    }
    const qsizetype end = m_buffer.indexOf("\r\n");
    if (end < 0) return std::nullopt;
    QByteArray line = m_buffer.left(end);
    m_buffer.remove(0, end + 2);
    // A literal announced at the line's end: "{n}" (or "{n+}").
    qint64 size = -1;
    if (line.endsWith('}')) {
      const qsizetype open = line.lastIndexOf('{');
      if (open >= 0) {
        bool ok = false;
        QByteArray digits = line.mid(open + 1, line.size() - open - 2);
        if (digits.endsWith('+')) digits.chop(1);
        size = digits.toLongLong(&ok);
        if (!ok || size < 0) size = -1;
        else line.truncate(open);
      }
    }
    m_partial.text += line;
    if (size < 0) return std::exchange(m_partial, ImapResponse());
    m_literalSize = size;
  }
}

QList<QByteArray> imapSearchHits(const QList<ImapResponse>& responses) {
  QList<QByteArray> ids;
  for (const ImapResponse& r : responses) {
    if (!r.text.startsWith("* SEARCH")) continue;
    for (const QByteArray& word : r.text.mid(8).split(' ')) {
      bool ok = false;
      word.toULongLong(&ok);
      if (ok) ids.append(word);
    }
  }
  return ids;
}

QList<QByteArray> imapFetchedBodies(const QList<ImapResponse>& responses) {
  QList<QByteArray> bodies;
  for (const ImapResponse& r : responses) {
    if (!r.text.startsWith("* ") || !r.text.contains(" FETCH (")) continue;
    const qsizetype at = r.text.indexOf("BODY[] ");
    if (at < 0) continue;
    const qsizetype marker = at + 7;
    if (marker >= r.text.size() || r.text[marker] != '\0') continue;
    const qsizetype index = r.text.left(marker).count('\0');
    if (index < r.literals.size()) bodies.append(r.literals[index]);
  }
  return bodies;
}

}  // namespace vantrell
