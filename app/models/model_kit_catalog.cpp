/*
 * Turns a JSON catalog into a list of model kits, or falls back to the built-in ones. load()
 * gathers the candidate paths and hands them to readFirst on the thread pool; readFirst opens the
 * first one that is a file and gives its bytes to parse. The helpers text and kitFile check the
 * fields and throw an AppError that says where the fault is. readFirst catches it and returns the
 * built-in kits with that message in problem, so a bad catalog reaches the caller as data, not as
 * an exception.
 */
#include "model_kit_catalog.h"

#include "core/app_error.h"
#include "core/off_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace vantrell {
namespace {

// A missing key gives an undefined value, which is not a string, so it fails like a wrong type
// does. Blanks alone count as empty, but an accepted text is returned untrimmed.
QString text(const QJsonObject& object, const QString& key, const QString& where) {
  const QJsonValue value = object.value(key);
  if (!value.isString() || value.toString().trimmed().isEmpty())
    throw AppError(where + QStringLiteral(": \"") + key + QStringLiteral("\" must be a non-empty text"));
  return value.toString();
}

// Messages carry the path to the field: the language model of the second entry is reported as "kit
// 2.languageModel".
KitFile kitFile(const QJsonObject& kit, const QString& key, const QString& where) {
  const QString here = where + QLatin1Char('.') + key;
  if (!kit.value(key).isObject()) throw AppError(here + QStringLiteral(" is missing"));
  const QJsonObject file = kit.value(key).toObject();
  KitFile out{text(file, QStringLiteral("savedAs"), here), text(file, QStringLiteral("url"), here)};
  // Optional: a mirror may not know its files' sizes; the server's answer
  // counts in the end anyway.
  if (file.contains(QStringLiteral("size"))) {
    const QJsonValue size = file.value(QStringLiteral("size"));
    // toInteger gives 0 for a number that is not whole, so the comparison catches fractions: 1.5
    // becomes 0 and is refused, while a real 0 passes and means unknown.
    if (!size.isDouble() || size.toDouble() < 0 || size.toDouble() != double(size.toInteger()))
      throw AppError(here + QStringLiteral(": \"size\" must be a whole number of bytes"));
    out.approxSize = size.toInteger();
  }
  // The name is later appended to the models folder, so a separator would place the file somewhere
  // else. Names that begin with a dot are refused altogether.
  if (out.savedAs.contains(QLatin1Char('/')) || out.savedAs.contains(QLatin1Char('\\')) ||
      out.savedAs == QStringLiteral(".") || out.savedAs == QStringLiteral("..") || out.savedAs.startsWith(QLatin1Char('.')))
    throw AppError(here + QStringLiteral(": \"savedAs\" must be a plain file name, not ") + out.savedAs);
  // Strict mode rejects malformed addresses instead of repairing them. A relative address has no
  // scheme and fails the next test.
  const QUrl url(out.url, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) || url.host().isEmpty())
    throw AppError(here + QStringLiteral(": \"url\" must be a full http or https address, not ") + out.url);
  return out;
}

}  // namespace

// All or nothing: one faulty entry throws and the good ones before it are lost, so a caller never
// sees half a catalog.
QList<ModelKit> ModelKitCatalog::parse(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError)
    throw AppError(QStringLiteral("not JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
  if (!document.isObject() || !document.object().value(QStringLiteral("kits")).isArray())
    throw AppError(QStringLiteral("no \"kits\" list"));
  const QJsonArray entries = document.object().value(QStringLiteral("kits")).toArray();
  if (entries.isEmpty()) throw AppError(QStringLiteral("the \"kits\" list is empty"));

  QList<ModelKit> kits;
  QSet<QString> keys;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const QString where = QStringLiteral("kit %1").arg(i + 1);
    if (!entries[i].isObject()) throw AppError(where + QStringLiteral(" is not an object"));
    const QJsonObject kit = entries[i].toObject();
    ModelKit out;
    out.key = text(kit, QStringLiteral("key"), where);
    // ModelKit::find returns the first match, so a second kit with the same key could never be
    // chosen.
    if (keys.contains(out.key)) throw AppError(where + QStringLiteral(": the key ") + out.key + QStringLiteral(" is used twice"));
    keys.insert(out.key);
    out.title = text(kit, QStringLiteral("title"), where);
    // These two are optional: toString gives an empty text when the key is missing or holds
    // something else.
    out.description = kit.value(QStringLiteral("description")).toString();
    out.contents = kit.value(QStringLiteral("contents")).toString();
    out.set.languageModel = kitFile(kit, QStringLiteral("languageModel"), where);
    out.set.embeddingModel = kitFile(kit, QStringLiteral("embeddingModel"), where);
    const QJsonValue dimension = kit.value(QStringLiteral("dimension"));
    // Unlike "size", the dimension must be present; a missing one is not a number and is refused,
    // as are 0 and fractions.
    if (!dimension.isDouble() || dimension.toDouble() < 1 || dimension.toDouble() != double(dimension.toInteger()))
      throw AppError(where + QStringLiteral(": \"dimension\" must be a positive whole number"));
    out.set.dimension = dimension.toInteger();
    kits.append(out);
  }
  return kits;
}

QStringList ModelKitCatalog::searchPaths() {
  QStringList paths;
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    paths << QDir(dir).filePath(kFileName);
  // applicationDirPath needs an application object; without one this last place is left out.
  if (QCoreApplication::instance())
    paths << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/") + kFileName);
  paths.removeDuplicates();
  return paths;
}

ModelKitCatalog ModelKitCatalog::readFirst(const QStringList& paths) {
  for (const QString& path : paths) {
    // Only a path with no file behind it moves the search on; once a file exists, the loop ends
    // with it, read or not.
    if (!QFileInfo(path).isFile()) continue;
    QFile file(path);
    try {
      if (!file.open(QIODevice::ReadOnly)) throw AppError(file.errorString());
      return {parse(file.readAll()), path, {}};
    } catch (const std::exception& e) {
      // The first catalog found is the one meant; a broken one is not
      // quietly replaced by another file, only by the built-in kits.
      return {ModelKit::all(), {}, path + QStringLiteral(": ") + errorText(e)};
    }
  }
  return {ModelKit::all(), {}, {}};
}

QCoro::Task<ModelKitCatalog> ModelKitCatalog::load() {
  const QStringList paths = searchPaths();
  // The paths are worked out on the calling thread and copied into the lambda, so the pool thread
  // shares nothing with the caller.
  QCoro::Task<ModelKitCatalog> reading = offThread([paths] { return readFirst(paths); });
  co_return co_await std::move(reading);
}

}  // namespace vantrell
