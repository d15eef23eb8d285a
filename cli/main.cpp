/*
 * Turns the command line into a call of one command function and returns that function's result as
 * the exit status. The QCoreApplication is created first and handed by reference to the chosen
 * command, so it outlives the command's work. A first parse separates options that stand before
 * the command from the command's own words, which are passed on uninterpreted. A version request,
 * an empty command line and a request for help are answered here, in that order; what is left is
 * compared with the known command names.
 */
#include "automate_command.h"
#include "embed_command.h"
#include "generate_command.h"
#include "kb_command.h"
#include "log_burst_command.h"
#include "models_command.h"
#include "run_command.h"
#include "runs_command.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QTextStream>

using namespace vantrell::cli;

namespace {

// Serves both the program as a whole and a lone "run --help". It goes to standard output when
// asked for, and to standard error when the command is missing or unknown. The exit statuses at
// its end restate the constants of run_command.h and have to change with them.
const char kUsage[] =
    "Usage: vantrell-cli --version\n"
    "       vantrell-cli run FILE.json [--payload KEY=VALUE ...] [--log-to-db]\n"
    "       vantrell-cli generate --model FILE [--format F] [--temperature T] [--context N] PROMPT\n"
    "       vantrell-cli embed --model FILE TEXT\n"
    "       vantrell-cli kb create|list|import|search ... (see kb --help)\n"
    "       vantrell-cli runs list [--workflow ID] [--limit N] | show RUN_ID | replay RUN_ID\n"
    "       vantrell-cli automate [--wait-for-lock | --status]\n"
    "       vantrell-cli models list|download KIT|check FILE   (see models --help)\n"
    "       vantrell-cli log-burst COUNT [--workflow-id ID] [--batch N] [--hold-after-first]   (diagnostic)\n"
    "\n"
    "run  Runs an exported workflow once, without a window, and prints each line\n"
    "     of its run log on standard output as the run produces it. Lines that\n"
    "     the run reports as errors are prefixed with \"ERROR \". A failing node\n"
    "     is also named on standard error.\n"
    "\n"
    "     --payload KEY=VALUE  Adds an entry to the trigger payload, as a\n"
    "         trigger passes it in: KEY is the id of the trigger node that fired\n"
    "         (VALUE: the file path, or CRON_START), or for a mail trigger its\n"
    "         port ids <node id>_out_subject, _out_from and _out_body. May be\n"
    "         repeated; a later entry for the same KEY wins. Without any, the\n"
    "         run is a run by hand.\n"
    "\n"
    "     --log-to-db  Also stores every line in the application's run log (the\n"
    "         database vantrell_studio.sqlite in the documents folder), where the\n"
    "         execution dashboard shows it. All lines are written before the\n"
    "         runner exits.\n"
    "\n"
    "     Nodes that need the language model or the knowledge base are not\n"
    "     available in this runner.\n"
    "\n"
    "automate  Keeps the triggers of the active workflows armed until\n"
    "     interrupted; see vantrell-cli automate --help.\n"
    "\n"
    "log-burst  Writes numbered rows to the run log, for a large log on the\n"
    "     dashboard or a store under load; see vantrell-cli log-burst --help.\n"
    "\n"
    "Exit status of run:\n"
    "  0  the run ended successfully\n"
    "  1  the run failed: a node failed, or a cycle or a missing input stopped it\n"
    "  2  unusable input: bad arguments, an unreadable file, or a file that is\n"
    "     not a valid workflow (the reason is printed on standard error)\n"
    "  3  the run succeeded, but with --log-to-db not all of its lines could be\n"
    "     stored in the run log (the reason is printed on standard error)\n";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("vantrell-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VANTRELL_VERSION));
  QTextStream out(stdout);
  QTextStream err(stderr);
  // The same list that the parser gets below, but without the program name, which the parser skips
  // by itself. The two can therefore be compared by size.
  const QStringList args = app.arguments().mid(1);

  // Only the words before the command are read here; the command reads the rest.
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  QCommandLineParser parser;
  // From the first plain word on, everything counts as positional: "run f.json --payload a=b"
  // gives four words. In the default mode --payload would be an unknown option here and the parse
  // would fail.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  parser.addOptions({version, help});
  // parse() reports an unknown option by returning false, where process() would print Qt's own
  // message and end the program.
  const bool understood = parser.parse(app.arguments());

  // Only a version option that stands alone is answered. "--version --help" has two arguments and
  // goes on to the help below.
  if (understood && parser.isSet(version) && args.size() == 1) {
    out << "vantrell-cli " << VANTRELL_VERSION << Qt::endl;
    return 0;
  }
  if (args.isEmpty()) {
    err << kUsage;
    return kUnusableInput;
  }
  if (understood && parser.isSet(help)) {
    out << kUsage;
    return 0;
  }
  const QStringList words = parser.positionalArguments();
  // The sizes agree only if no option stood before the command. "--version run" leaves one word
  // out of two arguments, so command stays empty and the line is reported as unknown.
  const QString command = understood && !words.isEmpty() && words.size() == args.size() ? words.first() : QString();
  const QStringList rest = words.mid(1);
  // Every command answers a lone --help or -h with its usage, before its own
  // parser could take the word for an argument.
  if (rest.size() == 1 && (rest.first() == QLatin1String("--help") || rest.first() == QLatin1String("-h"))) {
    const QHash<QString, const char*> usages = {
        {QStringLiteral("run"), kUsage},           {QStringLiteral("generate"), kModelUsage},
        {QStringLiteral("embed"), kModelUsage},    {QStringLiteral("kb"), kKbUsage},
        {QStringLiteral("automate"), kAutomateUsage}, {QStringLiteral("log-burst"), kLogBurstUsage},
        {QStringLiteral("models"), kModelsUsage},  {QStringLiteral("runs"), kRunsUsage},
    };
    // value() gives a null pointer for a name that is not in the table, so an unknown command with
    // --help falls through to the error at the end.
    if (const char* usage = usages.value(command)) {
      out << usage;
      return 0;
    }
  }
  if (command == QLatin1String("run")) return runCommand(app, rest);
  if (command == QLatin1String("runs")) return runsCommand(app, rest);
  if (command == QLatin1String("generate")) return generateCommand(app, rest);
  if (command == QLatin1String("embed")) return embedCommand(app, rest);
  if (command == QLatin1String("kb")) return kbCommand(app, rest);
  if (command == QLatin1String("automate")) return automateCommand(app, rest);
  if (command == QLatin1String("log-burst")) return logBurstCommand(app, rest);
  if (command == QLatin1String("models")) return modelsCommand(app, rest);
  // Prints all the arguments, because command itself is empty when an option came before it or the
  // parse failed.
  err << "vantrell-cli: unknown command: " << args.join(QLatin1Char(' ')) << Qt::endl << kUsage;
  return kUnusableInput;
}
