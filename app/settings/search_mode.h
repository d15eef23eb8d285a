#pragma once

#include <QList>
#include <QString>

namespace vantrell {

// How the knowledge base looks for chunks: by keywords and meaning together
// (fused by rank), by meaning (vector distance) only, or by keywords only.
// The settings keep the index.
enum class SearchMode { hybrid = 0, meaningOnly = 1, keywordsOnly = 2 };

const QList<SearchMode>& allSearchModes();
// What the settings screen shows: "Hybrid (default)", "Meaning only", "Keywords only".
QString searchModeLabel(SearchMode mode);
int searchModeIndex(SearchMode mode);
// The mode at a stored index; an index out of range gives hybrid.
SearchMode searchModeFromIndex(qint64 index);

}  // namespace vantrell
