#pragma once

#include <QCoreApplication>
#include <QStringList>

namespace vantrell::cli {

extern const char kRunsUsage[];

// "vantrell-cli runs list|show|replay ...": the recorded runs in the
// application's store. Returns the exit status.
int runsCommand(QCoreApplication& app, const QStringList& args);

}  // namespace vantrell::cli
