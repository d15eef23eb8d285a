#include "page_citation.h"

#include "text_chunker.h"

#include <algorithm>

namespace vantrell {
namespace {

// The text without its white space, as the chunker sees white space.
QString withoutWhiteSpace(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text)
    if (!c.isSpace()) out.append(c);
  return out;
}

}  // namespace

QString citationLabel(const QString& documentName, const std::optional<PageRange>& pages) {
  if (!pages || pages->first <= 0) return documentName;
  if (pages->last <= pages->first) return QStringLiteral("%1, p. %2").arg(documentName).arg(pages->first);
  return QStringLiteral("%1, pp. %2–%3").arg(documentName).arg(pages->first).arg(pages->last);
}

QList<std::optional<PageRange>> pagesOfChunks(const ExtractedText& extracted, const QStringList& chunks,
                                              const RagRecipe& recipe) {
  QList<std::optional<PageRange>> out(chunks.size());
  if (extracted.pages.isEmpty()) return out;

  // Each page cleaned on its own: joined, the pages give the cleaned text's
  // characters (white space aside), so their counts mark the page borders.
  QString compact;
  std::vector<qsizetype> ends;  // compact offset where each page ends
  for (qsizetype i = 0; i < extracted.pages.size(); ++i) {
    const qsizetype from = extracted.pages[i].offset;
    const qsizetype to = i + 1 < extracted.pages.size() ? extracted.pages[i + 1].offset : extracted.text.size();
    compact += withoutWhiteSpace(text_chunker::clean(extracted.text.mid(from, to - from), recipe));
    ends.push_back(compact.size());
  }
  const auto pageAt = [&](qsizetype at) {
    const auto it = std::upper_bound(ends.begin(), ends.end(), at);
    const auto index = std::min<qsizetype>(it - ends.begin(), qsizetype(ends.size()) - 1);
    return extracted.pages[index].page;
  };

  qsizetype from = 0;
  for (qsizetype i = 0; i < chunks.size(); ++i) {
    const QString needle = withoutWhiteSpace(chunks[i]);
    if (needle.isEmpty()) continue;
    qsizetype at = compact.indexOf(needle, from);
    if (at < 0) at = compact.indexOf(needle);  // out of order: take the first place
    if (at < 0) continue;
    from = at + 1;
    out[i] = PageRange{pageAt(at), pageAt(at + needle.size() - 1)};
  }
  return out;
}

}  // namespace vantrell
