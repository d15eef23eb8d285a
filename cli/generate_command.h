#pragma once

#include <QCoreApplication>
#include <QStringList>

namespace vantrell::cli {

// The usage of generate and embed, printed with either's argument errors.
extern const char kModelUsage[];

// "vantrell-cli generate --model FILE ... PROMPT": streams the app's engine's
// answer on one model file to standard output. Returns the exit status.
int generateCommand(QCoreApplication& app, const QStringList& args);

}  // namespace vantrell::cli
