#pragma once

#include <QDateTime>
#include <QString>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <string>

// How the store's columns hold Qt values: text as UTF-8, an instant as
// milliseconds since the epoch with NULL for none. Shared by the parts that
// write and read the same tables, so a value goes in as it comes out.
namespace vantrell::column_values {

inline std::string utf8(const QString& value) { return value.toUtf8().toStdString(); }

inline QString text(const SQLite::Statement& q, int column) {
  return QString::fromStdString(q.getColumn(column).getString());
}

inline QDateTime milliseconds(const SQLite::Statement& q, int column) {
  if (q.getColumn(column).isNull()) return QDateTime();
  return QDateTime::fromMSecsSinceEpoch(q.getColumn(column).getInt64());
}

inline void bindMilliseconds(SQLite::Statement& q, int index, const QDateTime& value) {
  if (value.isValid())
    q.bind(index, static_cast<int64_t>(value.toMSecsSinceEpoch()));
  else
    q.bind(index);
}

}  // namespace vantrell::column_values
