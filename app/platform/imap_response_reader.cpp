#include "imap_response_reader.h"

#include "core/app_error.h"

#include <QString>

#include <algorithm>
#include <utility>

namespace vantrell {
namespace {

QString tooLargeText(qint64 size) {
  const QString amount =
      size < 0 ? QStringLiteral("an item too large to count") : QStringLiteral("an item of %1 bytes").arg(size);
  return QStringLiteral("The mail server sent %1, more than the %2 MB a message may have; the session is ended.")
      .arg(amount)
      .arg(kMaxImapLiteralBytes / (1024 * 1024));
}

// Walks the items of a response. A string comes as a literal (a NUL marker in
// the text), a quoted string with \" and \\ escapes, or NIL.
class ResponseReader {
 public:
  explicit ResponseReader(const ImapResponse& response, qsizetype from = 0) : m_r(response), m_at(from) {}

  bool atEnd() {
    skipSpaces();
    return m_at >= m_r.text.size() || m_r.text[m_at] == ')';
  }

  // An item name: an atom, with a bracketed section kept whole
  // ("BODY[HEADER.FIELDS (FROM)]") and a partial "<0>" after it.
  QByteArray name() {
    skipSpaces();
    const qsizetype start = m_at;
    int depth = 0;
    while (m_at < m_r.text.size()) {
      const char c = m_r.text[m_at];
      if (c == '[') ++depth;
      else if (c == ']') --depth;
      else if (depth == 0 && (c == ' ' || c == '(' || c == ')' || c == '"' || c == '\0')) break;
      ++m_at;
    }
    return m_r.text.mid(start, m_at - start).toUpper();
  }

  // A string item; nullopt when the item there is not a string (a number, a
  // list, an atom), which is then skipped.
  std::optional<QByteArray> string() {
    skipSpaces();
    if (m_at >= m_r.text.size()) return std::nullopt;
    const char c = m_r.text[m_at];
    if (c == '\0') {
      const qsizetype index = m_r.text.left(m_at).count('\0');
      ++m_at;
      return index < m_r.literals.size() ? m_r.literals[index] : QByteArray();
    }
    if (c == '"') return quoted();
    const QByteArray word = name();
    if (word == "NIL") return QByteArray();
    if (word.isEmpty()) skipList();
    return std::nullopt;
  }

 private:
  void skipSpaces() {
    while (m_at < m_r.text.size() && m_r.text[m_at] == ' ') ++m_at;
  }

  QByteArray quoted() {
    QByteArray out;
    for (++m_at; m_at < m_r.text.size(); ++m_at) {
      char c = m_r.text[m_at];
      if (c == '"') {
        ++m_at;
        break;
      }
      if (c == '\\' && m_at + 1 < m_r.text.size()) c = m_r.text[++m_at];
      out += c;
    }
    return out;
  }

  // A parenthesised list, with the strings inside it.
  void skipList() {
    if (m_at >= m_r.text.size() || m_r.text[m_at] != '(') {
      ++m_at;  // a stray byte: step over it so the walk ends
      return;
    }
    ++m_at;
    while (!atEnd()) {
      const qsizetype before = m_at;
      string();
      if (m_at == before) ++m_at;
    }
    if (m_at < m_r.text.size()) ++m_at;  // the closing parenthesis
  }

  const ImapResponse& m_r;
  qsizetype m_at;
};

}  // namespace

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
    if (end < 0) {
      if (m_buffer.size() > kMaxImapLiteralBytes) throw AppError(tooLargeText(m_buffer.size()));
      return std::nullopt;
    }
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
        // Refused before anything is set aside for it: the size is the
        // server's word alone.
        if (!ok && !digits.isEmpty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
          throw AppError(tooLargeText(-1));
        if (ok && size > kMaxImapLiteralBytes) throw AppError(tooLargeText(size));
        if (!ok || size < 0)
          size = -1;
        else
          line.truncate(open);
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
    // "* <number> FETCH (": the first word decides, not text further on.
    const qsizetype open = r.text.indexOf(' ', 2);
    if (!r.text.startsWith("* ") || open < 0 || !r.text.mid(open).toUpper().startsWith(" FETCH (")) continue;
    ResponseReader items(r, open + 8);
    while (!items.atEnd()) {
      const QByteArray item = items.name();
      if (item.isEmpty()) break;  // not an item name: the rest cannot be read
      const std::optional<QByteArray> value = items.string();
      if (item == "BODY[]" && value) {
        bodies.append(*value);
        break;
      }
    }
  }
  return bodies;
}

}  // namespace vantrell
