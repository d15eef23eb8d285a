#include <QCoreApplication>
#include <QTextStream>

// The headless runner. For now it only reports its version; running exported
// workflows and the knowledge base from the command line come later.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("vantrell-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VANTRELL_VERSION));
  QTextStream out(stdout);
  QTextStream err(stderr);
  const QStringList args = app.arguments().mid(1);
  if (args.size() == 1 && (args[0] == QLatin1String("--version") || args[0] == QLatin1String("-v"))) {
    out << "vantrell-cli " << VANTRELL_VERSION << Qt::endl;
    return 0;
  }
  if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
    out << "Usage: vantrell-cli --version" << Qt::endl;
    return args.isEmpty() ? 1 : 0;
  }
  err << "vantrell-cli: unknown command: " << args.join(QLatin1Char(' ')) << Qt::endl;
  return 2;
}
