#pragma once

#include "storage/app_database.h"
#include "storage/live_query.h"

#include "test_env.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <ostream>
#include <string>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace vantrell::test {

// A run-log row of the given workflow and message, not an error.
inline ExecutionLogsCompanion logRow(const QString& workflowId, const QString& message) {
  ExecutionLogsCompanion row;
  row.workflowId = workflowId;
  row.message = message;
  row.isError = false;
  return row;
}

// A database path in a fresh folder of its own.
inline QString freshDbPath() { return freshDir(QStringLiteral("store")) + QStringLiteral("/vantrell_studio.sqlite"); }

// Options for tests that count refreshes per write: no spacing between runs.
inline AppDatabase::Options unthrottled() {
  AppDatabase::Options o;
  o.liveQueryIntervalMs = 0;
  return o;
}

// A second, plain connection to the same file, as another process would hold.
inline SQLite::Database rawConnection(const QString& path) {
  return SQLite::Database(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

inline QString queryText(SQLite::Database& db, const std::string& sql) {
  return QString::fromStdString(db.execAndGet(sql).getString());
}

}  // namespace vantrell::test
