#pragma once

#include <QCoreApplication>
#include <QStringList>

namespace vantrell::cli {

extern const char kKbUsage[];

// "vantrell-cli kb ...": the knowledge base without a window, through the
// app's own controller and store. Returns the exit status.
int kbCommand(QCoreApplication& app, const QStringList& args);

}  // namespace vantrell::cli
