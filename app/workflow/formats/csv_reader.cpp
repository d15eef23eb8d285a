/*
 * Turns CSV text into rows of cells. readCsv drops a byte-order mark, settles the separator from a
 * "sep=" line or by scoring sample lines, and hands the rest to CsvParser, which walks it once,
 * gathering characters into cells, cells into rows and rows into the result. The parser holds only
 * views, so the text and separator must outlive it.
 */
#include "csv_reader.h"

#include <array>

namespace vantrell {

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

// Position of the first CR or LF at or after `from`, or -1.
qsizetype lineEndAt(QStringView text, qsizetype from) {
  for (qsizetype i = from; i < text.size(); ++i)
    if (text[i] == u'\r' || text[i] == u'\n') return i;
  return -1;
}

// Length of the line end at `at` (CR LF counts as one).
qsizetype lineEndLength(QStringView text, qsizetype at) {
  return text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n' ? 2 : 1;
}

// Reads rows with a known separator.
class CsvParser {
 public:
  CsvParser(QStringView text, QStringView separator) : m_text(text), m_sep(separator) {}

  QList<QStringList> rows() {
    const qsizetype n = m_text.size();
    qsizetype i = 0;
    bool inQuotes = false;
    bool cellStart = true;
    // Tells a row still being read from one already closed by its line end, so that a final line
    // end adds no extra row.
    bool rowOpen = false;  // something was read since the last line end
    while (i < n) {
      const QChar c = m_text[i];
      if (inQuotes) {
        if (c == u'"') {
          if (i + 1 < n && m_text[i + 1] == u'"') {
            m_cell += u'"';
            i += 2;
          } else {
            inQuotes = false;
            ++i;
          }
        } else {
          m_cell += c;
          ++i;
        }
        continue;
      }
      rowOpen = true;
      // The separator may be longer than one character, hence the prefix test. It must not be
      // empty: an empty prefix matches everywhere and i would never advance. readCsv falls back to
      // detection to ensure this.
      if (m_text.sliced(i).startsWith(m_sep)) {
        endCell();
        cellStart = true;
        i += m_sep.size();
      } else if (c == u'\r' || c == u'\n') {
        endCell();
        endRow();
        cellStart = true;
        rowOpen = false;
        i += lineEndLength(m_text, i);
      } else if (c == u'"' && cellStart) {
        // Quoting opens only at the start of a cell. In ab"c the quote is kept as text, and text
        // after a closing quote joins the cell, so "a"b reads as ab.
        inQuotes = true;
        cellStart = false;
        ++i;
      } else {
        m_cell += c;
        cellStart = false;
        ++i;
      }
    }
    // A last row without a line end is stored here; a quote left open simply ends with the text.
    if (rowOpen || inQuotes) {
      endCell();
      endRow();
    }
    return m_rows;
  }

 private:
  void endCell() {
    m_row.append(m_cell);
    m_cell.clear();
  }

  void endRow() {
    for (const QString& cell : std::as_const(m_row)) {
      if (!cell.isEmpty()) {
        m_rows.append(m_row);
        break;
      }
    }
    m_row.clear();
  }

  QStringView m_text;
  QStringView m_sep;
  QString m_cell;
  QStringList m_row;
  QList<QStringList> m_rows;
};

}  // namespace

QString detectCsvSeparator(QStringView text) {
  static const std::array<char16_t, 4> candidates = {u',', u';', u'\t', u'|'};

  QList<QStringView> lines;
  qsizetype from = 0;
  while (lines.size() < 10 && from <= text.size()) {
    const qsizetype end = lineEndAt(text, from);
    if (end < 0) {
      lines.append(text.sliced(from));
      break;
    }
    lines.append(text.sliced(from, end - from));
    from = end + lineEndLength(text, end);
    if (from == text.size()) break;  // a final line end opens no further line
  }

  char16_t best = 0;
  // Starting below zero lets a candidate found only after the sampled lines, with score 0, still
  // win over the comma fallback.
  int bestScore = -1;
  for (const char16_t candidate : candidates) {
    if (!text.contains(QChar(candidate))) continue;
    int score = 0;
    qsizetype previous = -1;
    for (QStringView line : std::as_const(lines)) {
      if (line.isEmpty()) continue;
      const qsizetype k = line.count(QChar(candidate));
      if (k == 0) continue;
      score += int(k);
      // For the lines "a;b;c" and "1,5;2;3" the semicolon scores 2, then 2 + 2, in all 6, while
      // the comma scores 1, so the semicolon wins.
      if (k == previous) score += 2;
      previous = k;
    }
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best ? QString(QChar(best)) : QStringLiteral(",");
}

QList<QStringList> readCsv(const QString& input) {
  QStringView text(input);
  if (text.startsWith(QChar(kByteOrderMark))) text = text.sliced(1);
  if (text.isEmpty()) return {};

  QString separator;
  if (text.startsWith(u"sep=")) {
    const qsizetype end = lineEndAt(text, 0);
    if (end >= 0) {
      // The length cannot be negative: the prefix holds no line end, so end is at least 4.
      const QString named = text.sliced(4, end - 4).trimmed().toString();
      if (!named.isEmpty()) {
        separator = named;
        text = text.sliced(end + lineEndLength(text, end));
      }
    }
  }
  if (separator.isEmpty()) separator = detectCsvSeparator(text);
  return CsvParser(text, separator).rows();
}

}  // namespace vantrell
