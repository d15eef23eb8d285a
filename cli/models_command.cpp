/*
 * Answers "models" by its next word: check is handled here, while list and download go to the
 * functions of models_download_command. For check, the arguments are validated first, and only
 * then does a coroutine run in the application's event loop to read the file. Its facts are
 * printed as "key: value" lines once the read has succeeded, so a file that cannot be read leaves
 * standard output empty and gives its reason on standard error.
 */
#include "models_command.h"

#include "command_line.h"
#include "models_download_command.h"

#include "ai/model_file_check.h"
#include "core/app_error.h"

#include <QFileInfo>
#include <QTextStream>

namespace vantrell::cli {

const char kModelsUsage[] =
    "Usage: vantrell-cli models check FILE\n"
    "       vantrell-cli models list\n"
    "       vantrell-cli models download KIT   (see models download --help)\n"
    "\n"
    "check  Reads a GGUF model file without loading its weights and prints\n"
    "     what it holds, one \"key: value\" line each: file, name,\n"
    "     architecture, kind (text generation, embedding or reranking),\n"
    "     parameters, context length, embedding length, chat template (yes or\n"
    "     no, with the names of further templates), and for an embedding model\n"
    "     the query and passage prefixes it is given (\"none\" for a model that\n"
    "     takes plain text).\n"
    "\n"
    "Exit status of check:\n"
    "  0  the file is a GGUF model that loads\n"
    "  1  it is not (the reason is printed on standard error)\n"
    "  2  bad arguments\n";

namespace {

// There is no default label, so a compiler that warns about switches can point out an enumerator
// added later. The empty result covers a value outside the enumeration.
QString kindWord(ModelKind kind) {
  switch (kind) {
    case ModelKind::textGeneration:
      return QStringLiteral("text generation");
    case ModelKind::embedding:
      return QStringLiteral("embedding");
    case ModelKind::reranking:
      return QStringLiteral("reranking");
  }
  return {};
}

// "7241732096 (7.24 B)": the exact count for scripts, the rounded one for people.
QString parametersText(qint64 count) {
  struct Unit {
    double size;
    const char* name;
  };
  // The largest unit comes first and the first match wins: 1500000 misses B and gives "1500000
  // (1.50 M)", while 999 matches none and is printed bare. The unit is chosen before rounding, so
  // 999999 reads "999999 (1000.00 K)".
  for (const Unit unit : {Unit{1e9, "B"}, Unit{1e6, "M"}, Unit{1e3, "K"}})
    if (double(count) >= unit.size)
      return QStringLiteral("%1 (%2 %3)").arg(count).arg(double(count) / unit.size, 0, 'f', 2).arg(unit.name);
  return QString::number(count);
}

// A prefix in quotes, its line feeds written as \n so that it stays on its line.
QString prefixText(const QString& prefix) {
  if (prefix.isEmpty()) return QStringLiteral("none");
  QString shown = prefix;
  // Backslashes are doubled before line feeds are replaced. The other way round, the backslash of
  // each new \n would be doubled too, and a line feed would look like a literal backslash followed
  // by n.
  shown.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
  return QLatin1Char('"') + shown + QLatin1Char('"');
}

QString orUnknown(const QString& text) { return text.isEmpty() ? QStringLiteral("unknown") : text; }
// Zero and negative numbers both count as not known.
QString orUnknown(qint64 number) { return number > 0 ? QString::number(number) : QStringLiteral("unknown"); }

// The path is taken by value, so the coroutine's frame holds its own copy while the read is
// suspended.
QCoro::Task<int> printFacts(QString path) {
  QTextStream out(stdout);
  try {
    QCoro::Task<ModelFileFacts> reading = readModelFile(path);
    const ModelFileFacts facts = co_await std::move(reading);
    QString chatTemplate = facts.hasChatTemplate ? QStringLiteral("yes") : QStringLiteral("no");
    if (!facts.namedChatTemplates.isEmpty())
      chatTemplate += QStringLiteral(" (named: %1)").arg(facts.namedChatTemplates.join(QStringLiteral(", ")));
    out << "file: " << QFileInfo(path).fileName() << '\n'
        << "name: " << orUnknown(facts.name) << '\n'
        << "architecture: " << orUnknown(facts.architecture) << '\n'
        << "kind: " << kindWord(facts.kind) << '\n'
        << "parameters: " << (facts.parameterCount > 0 ? parametersText(facts.parameterCount) : QStringLiteral("unknown"))
        << '\n'
        << "context length: " << orUnknown(facts.contextLength) << '\n'
        << "embedding length: " << orUnknown(facts.embeddingLength) << '\n'
        << "chat template: " << chatTemplate << '\n';
    // The prefix lines appear for embedding models only; a reader of the output must not expect
    // them for the other kinds.
    if (facts.kind == ModelKind::embedding)
      out << "query prefix: " << prefixText(facts.prefixes.query) << '\n'
          << "passage prefix: " << prefixText(facts.prefixes.passage) << '\n';
    out.flush();
  } catch (const std::exception& e) {
    QTextStream(stderr) << "vantrell-cli: " << errorText(e) << Qt::endl;
    co_return 1;
  }
  co_return 0;
}

}  // namespace

int modelsCheckCommand(QCoreApplication& app, const QStringList& args) {
  // main answers --help only when it is the single word after the command. "models check --help"
  // has two words there, so it is answered here.
  if (args.size() == 1 && (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"))) {
    QTextStream(stdout) << kModelsUsage;
    return 0;
  }
  QString path;
  try {
    QCommandLineParser parser;
    // check has no options of its own, hence the empty list.
    readArguments(parser, {}, args);
    const QStringList words = parser.positionalArguments();
    if (words.isEmpty()) throw AppError(QStringLiteral("models check needs a FILE"));
    if (words.size() > 1) throw AppError(QStringLiteral("models check takes one FILE; extra: ") + words[1]);
    path = words.first();
  } catch (const AppError& e) {
    return badArguments(e.message(), kModelsUsage);
  }
  // Nothing touches the file before this point, so bad arguments end with their own status and not
  // with the 1 of an unusable file.
  return execInLoop(app, [path] { return printFacts(path); });
}

int modelsCommand(QCoreApplication& app, const QStringList& args) {
  // value(0) gives an empty string for an empty list, where first() may not be called. The empty
  // verb then selects the "no models command given" message below.
  const QString verb = args.value(0);
  if (verb == QLatin1String("check")) return modelsCheckCommand(app, args.mid(1));
  if (verb == QLatin1String("list") || verb == QLatin1String("download")) {
    const QStringList words = args.mid(1);
    // Both verbs share one usage text, so their help is answered once, before "--help" could be
    // refused as an unexpected argument or kit.
    if (words.size() == 1 && (words.first() == QLatin1String("--help") || words.first() == QLatin1String("-h"))) {
      QTextStream(stdout) << kModelsDownloadUsage;
      return 0;
    }
    return verb == QLatin1String("list") ? modelsListCommand(app, words) : modelsDownloadCommand(app, words);
  }
  return badArguments(verb.isEmpty() ? QStringLiteral("no models command given")
                                     : QStringLiteral("unknown models command: ") + verb,
                      kModelsUsage);
}

}  // namespace vantrell::cli
