/*
 * Maps search modes to labels and stored indexes; list position and enum number must agree,
 * because loading uses the first and saving the second.
 */
#include "search_mode.h"

namespace vantrell {

const QList<SearchMode>& allSearchModes() {
  static const QList<SearchMode> all = {SearchMode::hybrid, SearchMode::meaningOnly, SearchMode::keywordsOnly};
  return all;
}

QString searchModeLabel(SearchMode mode) {
  switch (mode) {
    case SearchMode::hybrid: return QStringLiteral("Hybrid (default)");
    case SearchMode::meaningOnly: return QStringLiteral("Meaning only");
    case SearchMode::keywordsOnly: return QStringLiteral("Keywords only");
  }
  return {};
}

int searchModeIndex(SearchMode mode) { return static_cast<int>(mode); }

SearchMode searchModeFromIndex(qint64 index) {
  // Index 1 gives meaningOnly, while 3 and -1 give hybrid.
  if (index < 0 || index >= allSearchModes().size()) return SearchMode::hybrid;
  return allSearchModes().at(static_cast<int>(index));
}

}  // namespace vantrell
