/*
 * Converts between model replies and training data: clean() strips Markdown fences, appendPairs()
 * parses what is left into pairs, and toJsonl() turns pairs into one chat record per line.
 * Malformed replies are reported by throwing AppError, so the caller decides whether to go on.
 */
#include "dataset_reply.h"

#include "core/app_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace vantrell::dataset_reply {
namespace {

// A missing or null member falls through to the fallback, and if that is absent too the result is
// an empty string: {"q":null,"instruction":"Why?"} gives "Why?". A value of another type, such as
// {"q":5}, throws, and the message carries the first name even when the fallback supplied the
// value.
QString member(const QJsonObject& element, const QString& name, const QString& fallback) {
  QJsonValue value = element.value(name);
  if (value.isUndefined() || value.isNull()) value = element.value(fallback);
  if (value.isUndefined() || value.isNull()) return QString();
  if (!value.isString()) throw AppError(QStringLiteral("The member ") + name + QStringLiteral(" is not text."));
  return value.toString();
}

void appendJsonString(QByteArray& out, const QString& text) {
  static const char hex[] = "0123456789abcdef";
  auto escapeUnit = [&](char16_t u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
  };
  out += '"';
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    const char16_t u = c.unicode();
    switch (u) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (u < 0x20) {
      // Both halves must be encoded together, as neither has a UTF-8 form alone; the extra
      // increment skips the low half.
      escapeUnit(u);
    } else if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
      out += QString(text.constData() + i, 2).toUtf8();
      ++i;
    } else if (c.isSurrogate()) {
      // A lone surrogate has no UTF-8 form; the escape keeps it without loss.
      escapeUnit(u);
    } else {
      out += QString(c).toUtf8();
    }
  }
  out += '"';
}

}  // namespace

QString clean(const QString& reply) {
  static const QString fenceJson = QStringLiteral("```json");
  static const QString fence = QStringLiteral("```");
  QString out;
  out.reserve(reply.size());
  for (qsizetype i = 0; i < reply.size();) {
    // The longer fence is tested first; otherwise the word "json" would stay in the text and break
    // parsing.
    if (QStringView(reply).mid(i).startsWith(fenceJson)) {
      i += fenceJson.size();
    } else if (QStringView(reply).mid(i).startsWith(fence)) {
      i += fence.size();
    } else {
      out += reply[i];
      ++i;
    }
  }
  return out.trimmed();
}

// Pairs are appended as they are read, so those before a bad element remain in the list when this
// throws.
void appendPairs(const QString& cleaned, QList<DatasetPair>& pairs) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(cleaned.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) throw AppError(error.errorString());
  if (!doc.isArray()) throw AppError(QStringLiteral("The reply is not a JSON array."));
  for (const QJsonValue& element : doc.array()) {
    if (!element.isObject()) throw AppError(QStringLiteral("An element of the reply is not an object."));
    const QJsonObject object = element.toObject();
    const QString instruction = member(object, QStringLiteral("q"), QStringLiteral("instruction"));
    const QString output = member(object, QStringLiteral("a"), QStringLiteral("output"));
    pairs.append({instruction, output});
  }
}

// Line breaks inside a text are escaped, which keeps each record on a single line. Every record
// ends with a newline, the last included.
QByteArray toJsonl(const QList<DatasetPair>& pairs) {
  QByteArray out;
  for (const DatasetPair& pair : pairs) {
    out += R"({"messages":[{"role":"user","content":)";
    appendJsonString(out, pair.instruction);
    out += R"(},{"role":"assistant","content":)";
    appendJsonString(out, pair.output);
    out += "}]}\n";
  }
  return out;
}

}  // namespace vantrell::dataset_reply
