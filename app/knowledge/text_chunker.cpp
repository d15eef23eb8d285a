#include "text_chunker.h"

#include <QRegularExpression>

#include <algorithm>

namespace vantrell::text_chunker {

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
  static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
  const int size = std::max(1, maxChunkSize);
  const int keep = std::min(overlap, size - 1);
  // Empty words before a leading or after a trailing run count, as words.
  const QStringList words = text.split(whiteSpace, Qt::KeepEmptyParts);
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
  static const QRegularExpression space(QStringLiteral("\\s"));
  QStringList out;
  for (const QString& chunk : chunks) {
    QString rest = chunk.trimmed();
    while (rest.size() > kMaxChunkChars) {
      qsizetype cut = rest.lastIndexOf(space, kMaxChunkChars);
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
