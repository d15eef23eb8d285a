#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantrell {

// One GGUF file of a kit: the name it is saved under and where the hub keeps it.
struct KitFile {
  QString savedAs;
  QString repository;
  QString fileName;
};

// What a kit downloads: a language model, an embedding model and the vector
// dimension of that embedding model.
struct DownloadSet {
  KitFile languageModel;
  KitFile embeddingModel;
  qint64 dimension = 384;
};

// A model kit as the setup offers it. The card texts and the download set sit
// in one record so that what a card names is what it downloads.
struct ModelKit {
  QString key;
  QString title;
  QString description;
  QString contents;  // the models named on the card, one per line
  DownloadSet set;

  // The kits in the order shown.
  static const QList<ModelKit>& all();
  static std::optional<ModelKit> find(const QString& key);
};

}  // namespace vantrell
