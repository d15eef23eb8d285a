#pragma once

#include <QCoreApplication>
#include <QStringList>

namespace vantrell::cli {

extern const char kLogBurstUsage[];

// "vantrell-cli log-burst COUNT ...": writes COUNT numbered rows to the
// application's run log through the same path a run's lines take, reporting
// progress as it goes. For looking at the dashboard with a large log and for
// checking the store under load (several writers, an interrupted writer).
int logBurstCommand(QCoreApplication& app, const QStringList& args);

}  // namespace vantrell::cli
