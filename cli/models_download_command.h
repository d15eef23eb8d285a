#pragma once

#include <QCoreApplication>
#include <QStringList>

namespace vantrell::cli {

extern const char kModelsDownloadUsage[];

// vantrell-cli models list: the kits of the catalog and what each downloads.
int modelsListCommand(QCoreApplication& app, const QStringList& args);

// vantrell-cli models download KIT: the setup's download of a kit, with its
// progress on standard output; 0 when the kit is in place and chosen in the
// settings, 1 when it failed (the reason on standard error).
int modelsDownloadCommand(QCoreApplication& app, const QStringList& args);

}  // namespace vantrell::cli
