/*
 * Checks a remembered bookshelf id against the current list and falls back to its first entry.
 */
#include "collection_pick.h"

namespace vantrell {

std::optional<qint64> pickedElseFirst(std::optional<qint64> picked, const QList<qint64>& listed) {
  if (listed.isEmpty()) return std::nullopt;
  if (picked && listed.contains(*picked)) return picked;
  return listed.first();
}

}  // namespace vantrell
