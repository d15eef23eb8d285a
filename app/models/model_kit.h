#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantrell {

// One GGUF file of a kit: the name it is saved under, its full address and
// roughly how large it is. The size is a guess for the free-space check and
// the display until the server announces the real one; 0 when not known.
struct KitFile {
  QString savedAs;
  QString url;
  qint64 approxSize = 0;

  friend bool operator==(const KitFile&, const KitFile&) = default;
};

// What a kit downloads: a language model, an embedding model and the vector
// dimension of that embedding model.
struct DownloadSet {
  KitFile languageModel;
  KitFile embeddingModel;
  qint64 dimension = 384;

  friend bool operator==(const DownloadSet&, const DownloadSet&) = default;
};

// A model kit as the setup offers it. The card texts and the download set sit
// in one record so that what a card names is what it downloads.
struct ModelKit {
  QString key;
  QString title;
  QString description;
  QString contents;  // the models named on the card, one per line
  DownloadSet set;

  // The built-in kits in the order shown: what the catalog file holds as
  // shipped, and what is used when that file is missing or unreadable.
  static const QList<ModelKit>& all();
  static std::optional<ModelKit> find(const QString& key);
  static std::optional<ModelKit> find(const QList<ModelKit>& kits, const QString& key);

  // The public hub the built-in addresses point at.
  static inline const QString kDefaultHub = QStringLiteral("https://huggingface.co");

  friend bool operator==(const ModelKit&, const ModelKit&) = default;
};

}  // namespace vantrell
