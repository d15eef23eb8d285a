#pragma once

#include <QCoreApplication>
#include <QStringList>

namespace vantrell::cli {

// `vantrell-cli automate`: keeps the active workflows' triggers armed without
// the desktop, until SIGINT or SIGTERM.
extern const char kAutomateUsage[];
int automateCommand(QCoreApplication& app, const QStringList& args);

}  // namespace vantrell::cli
