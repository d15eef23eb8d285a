#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vantrell::cli {

// Every subcommand's answer to arguments it cannot use.
constexpr int kBadArguments = 2;

// Reads the words after a subcommand into `parser` with `options`, all long
// ones. Throws AppError in this tool's own words rather than Qt's, which the
// usage texts and scripts expect: "unknown option: --x", "--x needs a value"
// (or the text `missingValue` holds for the option's name).
void readArguments(QCommandLineParser& parser, const QList<QCommandLineOption>& options, const QStringList& args,
                   const QHash<QString, QString>& missingValue = {});

// "vantrell-cli: <reason>" on standard error, then `usage` if given; returns
// kBadArguments.
int badArguments(const QString& reason, const char* usage = nullptr);

// Runs `work` from the event loop and returns the status it ends with. Started
// from the loop, so that work that never waits still ends it.
int execInLoop(QCoreApplication& app, std::function<QCoro::Task<int>()> work);

}  // namespace vantrell::cli
