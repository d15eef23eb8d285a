#pragma once

#include "model_kit.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace vantrell {

// The model kits the setup offers, read from a JSON file so that a packager
// or an offline mirror can point the downloads elsewhere without a rebuild:
//
//   {"kits": [{"key", "title", "description", "contents", "dimension",
//              "languageModel": {"savedAs", "url", "size"}, "embeddingModel": {...}}]}
//
// "size" (bytes, approximate) may be left out.
//
// Every file has one full address. A file that is missing or unreadable gives
// the built-in kits (ModelKit::all()); a broken catalog never leaves the setup
// without kits.
struct ModelKitCatalog {
  QList<ModelKit> kits;
  QString source;   // the file read; empty when the built-in kits are used
  QString problem;  // why a catalog file found was not used; empty otherwise

  static inline const QString kFileName = QStringLiteral("vantrell/model_kits.json");

  // The kits of a catalog's text; throws AppError naming what is wrong. A
  // saved-as name is a plain file name: anything that could leave the models
  // folder ("/", "..") is refused, as is an address that is not http(s).
  static QList<ModelKit> parse(const QByteArray& json);

  // Where a catalog is looked for, first found wins: the user's and the
  // system's data folders (XDG: ~/.local/share, /usr/share, ...), then the
  // share folder beside the program (<bin>/../share, as the build lays out).
  static QStringList searchPaths();

  // The first catalog file found among `paths`, or the built-in kits.
  static ModelKitCatalog readFirst(const QStringList& paths);
  // readFirst(searchPaths()) on the thread pool.
  static QCoro::Task<ModelKitCatalog> load();
};

}  // namespace vantrell
