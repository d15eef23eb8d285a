#pragma once

#include <QCoreApplication>
#include <QStringList>

namespace vantrell::cli {

// Exit statuses of "run".
constexpr int kRunSucceeded = 0;
constexpr int kRunFailed = 1;
constexpr int kUnusableInput = 2;
// The run succeeded, but not all of its lines reached the run log that
// --log-to-db asked for (a failed run still ends with kRunFailed).
constexpr int kRunLogLost = 3;

// "vantrell-cli run FILE.json ...": one run of an exported workflow without a
// window, its log lines on standard output. Returns the exit status.
int runCommand(QCoreApplication& app, const QStringList& args);

}  // namespace vantrell::cli
