#pragma once

#include <QCoreApplication>
#include <QStringList>

namespace vantrell::cli {

// Exit statuses of "run".
constexpr int kRunSucceeded = 0;
constexpr int kRunFailed = 1;
constexpr int kUnusableInput = 2;

// "vantrell-cli run FILE.json ...": one run of an exported workflow without a
// window, its log lines on standard output. Returns the exit status.
int runCommand(QCoreApplication& app, const QStringList& args);

}  // namespace vantrell::cli
