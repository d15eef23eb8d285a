#pragma once

#include <QCoreApplication>
#include <QStringList>

namespace vantrell::cli {

// "vantrell-cli embed --model FILE TEXT": the app's embedder on one model
// file; prints the vector's dimension and first values. Returns the exit
// status.
int embedCommand(QCoreApplication& app, const QStringList& args);

}  // namespace vantrell::cli
