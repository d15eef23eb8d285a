/*
 * Reads single members out of parsed JSON and turns a missing or wrongly typed one into an
 * AppError that names its path. The typed readers share one route: member() finds the value, the
 * reader checks its kind, and fail() throws with the path from childPath. Object and array readers
 * return references into the caller's document, which must stay alive while they are used.
 */
#include "json_reading.h"

#include "core/app_error.h"

namespace vantrell::json_reading {

namespace {

// Expects an object: on another kind find() also yields end(), and the error would say "is
// missing". Check with requireObject first.
const Json& member(const Json& map, const char* key, const QString& path) {
  const auto it = map.find(key);
  if (it == map.end()) fail(childPath(path, QString::fromUtf8(key)), QStringLiteral("is missing"));
  return *it;
}

}  // namespace

QString childPath(const QString& parent, const QString& key) {
  return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

QString indexPath(const QString& parent, qsizetype index) {
  return parent + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

void fail(const QString& path, const QString& problem) {
  const QString where = path.isEmpty() ? QStringLiteral("the top level") : path;
  throw AppError(QStringLiteral("Invalid workflow JSON: ") + where + QLatin1Char(' ') + problem);
}

// Long values are cut so that a bad "data" blob does not flood the notice.
QString shownValue(const Json& value) {
  constexpr qsizetype kMaxShown = 40;
  // The replace handler matters because dump() by default throws on invalid UTF-8, which would
  // hide the error being reported.
  QString text = fromStd(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  // Keeps 37 characters and adds three dots, so the result is exactly 40 long.
  if (text.size() > kMaxShown) text = text.left(kMaxShown - 3) + QStringLiteral("...");
  return text;
}

void requireObject(const Json& value, const QString& path) {
  if (!value.is_object()) fail(path, QStringLiteral("must be an object, got ") + shownValue(value));
}

const Json& objectMember(const Json& map, const char* key, const QString& path) {
  const Json& value = member(map, key, path);
  requireObject(value, childPath(path, QString::fromUtf8(key)));
  return value;
}

const Json& arrayMember(const Json& map, const char* key, const QString& path) {
  const Json& value = member(map, key, path);
  if (!value.is_array())
    fail(childPath(path, QString::fromUtf8(key)), QStringLiteral("must be an array, got ") + shownValue(value));
  return value;
}

QString stringMember(const Json& map, const char* key, const QString& path) {
  const Json& value = member(map, key, path);
  if (!value.is_string())
    fail(childPath(path, QString::fromUtf8(key)), QStringLiteral("must be a string, got ") + shownValue(value));
  // get_ref reads the stored string without copying it first; the kind check above must precede
  // it, since it throws its own error on another type.
  return fromStd(value.get_ref<const std::string&>());
}

double realMember(const Json& map, const char* key, const QString& path) {
  const Json& value = member(map, key, path);
  if (!value.is_number_float())
    fail(childPath(path, QString::fromUtf8(key)),
         QStringLiteral("must be a real number written with a fraction or an exponent (such as 120.0), got ") +
             shownValue(value));
  return value.get<double>();
}

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

std::string toStd(const QString& text) { return text.toStdString(); }

}  // namespace vantrell::json_reading
