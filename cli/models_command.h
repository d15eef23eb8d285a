#pragma once

#include <QCoreApplication>
#include <QStringList>

namespace vantrell::cli {

extern const char kModelsUsage[];

// "vantrell-cli models VERB ...": the model files, without a window. Reads
// the verb and hands the rest to it. Returns the exit status.
int modelsCommand(QCoreApplication& app, const QStringList& args);

// "vantrell-cli models check FILE": what a GGUF file holds, one "key: value"
// line each. 0 for a file that loads, 1 with the reason otherwise.
int modelsCheckCommand(QCoreApplication& app, const QStringList& args);

}  // namespace vantrell::cli
