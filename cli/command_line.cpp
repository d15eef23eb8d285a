#include "command_line.h"

#include "core/app_error.h"

#include <QTextStream>
#include <QTimer>

namespace vantrell::cli {

namespace {

// The argument as the user wrote it that names `name`, without a value
// given with "=".
QString spelling(const QStringList& args, const QString& name) {
  for (const QString& arg : args) {
    const QString written = arg.section(QLatin1Char('='), 0, 0);
    if (written.startsWith(QLatin1Char('-')) && written.mid(written.startsWith(QLatin1String("--")) ? 2 : 1) == name)
      return written;
  }
  return QStringLiteral("--") + name;
}

QCoro::Task<void> finishWith(QCoreApplication* app, std::function<QCoro::Task<int>()> work) {
  auto task = work();
  const int status = co_await std::move(task);
  app->exit(status);
}

}  // namespace

void readArguments(QCommandLineParser& parser, const QList<QCommandLineOption>& options, const QStringList& args,
                   const QHash<QString, QString>& missingValue) {
  // "-word" is an unknown option named "word", not the letters w, o, r, d.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOptions(options);
  // The parser skips the first word, the program's name.
  if (parser.parse(QStringList{QCoreApplication::applicationName()} + args)) return;
  if (!parser.unknownOptionNames().isEmpty())
    throw AppError(QStringLiteral("unknown option: ") + spelling(args, parser.unknownOptionNames().first()));
  // A value can only be missing after the last word.
  const QString last = args.isEmpty() ? QString() : args.last();
  for (const QCommandLineOption& option : options) {
    const QString name = option.names().first();
    if (!option.valueName().isEmpty() && last.startsWith(QLatin1Char('-')) && spelling({last}, name) == last)
      throw AppError(missingValue.value(name, last + QStringLiteral(" needs a value")));
  }
  throw AppError(parser.errorText());
}

int badArguments(const QString& reason, const char* usage) {
  QTextStream err(stderr);
  err << "vantrell-cli: " << reason << Qt::endl;
  if (usage) err << usage;
  return kBadArguments;
}

int execInLoop(QCoreApplication& app, std::function<QCoro::Task<int>()> work) {
  QTimer::singleShot(0, &app, [&app, work] { finishWith(&app, work); });
  return app.exec();
}

}  // namespace vantrell::cli
