#pragma once

#include <QString>

namespace vantrell {

// What a text is embedded as. Models trained with task prefixes put questions
// and the passages that answer them in different places unless each side
// carries its own prefix.
enum class EmbeddingRole { query, passage };

// The two prefixes a model expects; both empty for a model that takes plain text.
struct EmbeddingPrefixes {
  QString query;
  QString passage;

  bool isEmpty() const { return query.isEmpty() && passage.isEmpty(); }
  const QString& forRole(EmbeddingRole role) const { return role == EmbeddingRole::query ? query : passage; }

  friend bool operator==(const EmbeddingPrefixes&, const EmbeddingPrefixes&) = default;
};

// The prefixes of an embedding model, known by its architecture (a GGUF
// file's general.architecture) and its name as given anywhere (general.name,
// general.basename, an inference server's model id: words may be separated by
// spaces, dashes, dots, underscores or slashes, in any case). Several names
// may be passed joined by spaces. A model that is not known gets none, which
// is what every model gets that was trained without them.
EmbeddingPrefixes embeddingPrefixesFor(const QString& architecture, const QString& name);

}  // namespace vantrell
