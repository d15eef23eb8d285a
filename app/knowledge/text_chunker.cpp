#include "text_chunker.h"

#include <QRegularExpression>

#include <algorithm>

namespace vantrell::text_chunker {
namespace {

// Words end at any Unicode white space (no-break, ideographic, the U+2000
// spaces, line and paragraph separators, NEL), as trimmed() sees it: a
// regular expression's \s knows ASCII only, which glued words together at a
// no-break space and let the cap cut inside them.
bool isWhiteSpace(QChar c) { return c.isSpace(); }

// The text cut at every run of white space; a leading or trailing run leaves
// an empty word before or after it.
QStringList splitWords(const QString& text) {
  QStringList words;
  qsizetype start = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    if (!isWhiteSpace(text[i])) {
      ++i;
      continue;
    }
    words.append(text.mid(start, i - start));
    while (i < text.size() && isWhiteSpace(text[i])) ++i;
    start = i;
  }
  words.append(text.mid(start));
  return words;
}

// The position of the last white space at or before `from`, or -1.
qsizetype lastWhiteSpace(const QString& text, qsizetype from) {
  for (qsizetype i = std::min(from, text.size() - 1); i >= 0; --i)
    if (isWhiteSpace(text[i])) return i;
  return -1;
}

}  // namespace

QString clean(const QString& text, const RagRecipe& recipe) {
  static const QRegularExpression spaces(QStringLiteral("[ \\t]+"));
  static const QRegularExpression blankLines(QStringLiteral("\\n\\s*\\n"));
  QString out = text;
  if (recipe.normalizeWhitespace) out.replace(spaces, QStringLiteral(" "));
  if (recipe.removeEmptyLines) out.replace(blankLines, QStringLiteral("\n"));
  if (recipe.toLowerCase) out = out.toLower();
  return out;
}

QStringList chunk(const QString& cleaned, const RagRecipe& recipe) {
  if (recipe.strategy == ChunkingStrategy::regexHierarchical && !recipe.separators.isEmpty())
    return regexHierarchical(cleaned, recipe.separators);
  return fixedSize(cleaned, recipe.maxChunkSize, recipe.overlap);
}

QStringList fixedSize(const QString& text, int maxChunkSize, int overlap) {
  const int size = std::max(1, maxChunkSize);
  const int keep = std::min(overlap, size - 1);
  // Empty words before a leading or after a trailing run count, as words.
  const QStringList words = splitWords(text);
  QStringList chunks;
  QStringList current;
  for (const QString& word : words) {
    current.append(word);
    if (current.size() >= size) {
      chunks.append(current.join(QLatin1Char(' ')));
      current = keep <= 0 ? QStringList() : current.mid(std::max<qsizetype>(0, current.size() - keep));
    }
  }
  if (!current.isEmpty()) chunks.append(current.join(QLatin1Char(' ')));
  return chunks;
}

QString separatorProblem(const RagRecipe& recipe) {
  if (recipe.strategy != ChunkingStrategy::regexHierarchical) return {};
  for (const QString& separator : recipe.separators) {
    const QRegularExpression pattern(separator, QRegularExpression::MultilineOption |
                                                    QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid())
      return QStringLiteral("The separator \"%1\" is not a valid regular expression: %2.")
          .arg(separator, pattern.errorString());
  }
  return {};
}

QStringList regexHierarchical(const QString& text, const QStringList& separators) {
  QStringList wrapped;
  for (const QString& s : separators) wrapped.append(QLatin1Char('(') + s + QLatin1Char(')'));
  const QRegularExpression pattern(wrapped.join(QLatin1Char('|')), QRegularExpression::MultilineOption |
                                                                       QRegularExpression::CaseInsensitiveOption);
  if (!pattern.isValid()) return text.split(QLatin1Char('\n'));

  QStringList parts;
  qsizetype start = 0;
  auto it = pattern.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    // An empty match at either end cuts nothing off.
    if (m.capturedLength() == 0 && (m.capturedStart() == 0 || m.capturedStart() == text.size())) continue;
    parts.append(text.mid(start, m.capturedStart() - start));
    start = m.capturedEnd();
  }
  parts.append(text.mid(start));

  QStringList kept;
  for (const QString& p : std::as_const(parts)) {
    const QString t = p.trimmed();
    if (t.size() > kMinRegexPartChars) kept.append(t);
  }
  return kept;
}

QStringList capLength(const QStringList& chunks) {
  QStringList out;
  for (const QString& chunk : chunks) {
    QString rest = chunk.trimmed();
    while (rest.size() > kMaxChunkChars) {
      qsizetype cut = lastWhiteSpace(rest, kMaxChunkChars);
      if (cut < 0) cut = kMaxChunkChars;
      const QString head = rest.left(cut).trimmed();
      if (!head.isEmpty()) out.append(head);
      rest = rest.mid(cut).trimmed();
    }
    if (!rest.isEmpty()) out.append(rest);
  }
  return out;
}

}  // namespace vantrell::text_chunker
