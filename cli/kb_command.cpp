#include "kb_command.h"

#include "ai/ai_providers.h"
#include "ai/gguf_embedder.h"
#include "ai/math_utils.h"
#include "core/app_error.h"
#include "core/service_container.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vantrell::cli {

const char kKbUsage[] =
    "Usage: vantrell-cli kb create NAME\n"
    "       vantrell-cli kb list\n"
    "       vantrell-cli kb import SHELF FILE --model FILE [--recipe fixed:SIZE:OVERLAP | regex:PATTERN]\n"
    "       vantrell-cli kb search SHELF QUERY --model FILE [--top K]\n"
    "\n"
    "The knowledge base of the application (vantrell_knowledge_base in the\n"
    "documents folder), through the same import and search as the app. SHELF is\n"
    "a bookshelf's name (or its id). --model is the GGUF embedding model; use the\n"
    "one the app is set to, since vectors of different models do not compare.\n"
    "\n"
    "create  Makes a bookshelf and prints its id.\n"
    "list    Prints each visible bookshelf: id, name, number of documents.\n"
    "import  Imports a .txt/.md/.csv/.pdf file. Default recipe fixed:250:32\n"
    "        (words per chunk : words of overlap); regex:PATTERN cuts at the\n"
    "        pattern instead. Blank lines are removed either way.\n"
    "search  Prints the K (default 5) nearest chunks of the shelf, nearest\n"
    "        first: distance, document, text (tab-separated, one per line).\n"
    "Exit status: 0 done, 1 the operation failed, 2 bad arguments.\n";

namespace {

struct KbCommand {
  QString verb;
  QStringList positional;
  QString model;
  RagRecipe recipe;
  int top = 5;
};

RagRecipe parseRecipe(const QString& text) {
  RagRecipe r;
  r.name = QStringLiteral("Custom Strategy");
  r.removeEmptyLines = true;
  if (text.startsWith(QLatin1String("regex:"))) {
    r.strategy = ChunkingStrategy::regexHierarchical;
    r.separators = {text.mid(6)};
    return r;
  }
  const QStringList parts = text.split(QLatin1Char(':'));
  bool okSize = false, okOverlap = false;
  if (parts.size() == 3 && parts[0] == QLatin1String("fixed")) {
    r.maxChunkSize = parts[1].toInt(&okSize);
    r.overlap = parts[2].toInt(&okOverlap);
  }
  if (!okSize || !okOverlap || r.maxChunkSize <= 0 || r.overlap < 0)
    throw AppError(QStringLiteral("--recipe is fixed:SIZE:OVERLAP (whole numbers, SIZE above 0) or regex:PATTERN"));
  r.strategy = ChunkingStrategy::fixedSize;
  return r;
}

KbCommand parse(const QStringList& args) {
  KbCommand c;
  c.recipe = parseRecipe(QStringLiteral("fixed:250:32"));
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    const auto value = [&]() -> QString {
      if (i + 1 >= args.size()) throw AppError(arg + QStringLiteral(" needs a value"));
      return args[++i];
    };
    if (arg == QLatin1String("--model")) {
      c.model = value();
    } else if (arg == QLatin1String("--recipe")) {
      c.recipe = parseRecipe(value());
    } else if (arg == QLatin1String("--top")) {
      bool ok = false;
      c.top = value().toInt(&ok);
      if (!ok || c.top <= 0) throw AppError(QStringLiteral("--top needs a positive whole number"));
    } else if (arg.startsWith(QLatin1String("--"))) {
      throw AppError(QStringLiteral("unknown option: ") + arg);
    } else if (c.verb.isEmpty()) {
      c.verb = arg;
    } else {
      c.positional << arg;
    }
  }
  const auto need = [&](int count, bool model) {
    if (c.positional.size() != count)
      throw AppError(QStringLiteral("kb %1 takes %2 argument(s)").arg(c.verb).arg(count));
    if (model && c.model.isEmpty()) throw AppError(QStringLiteral("--model FILE is required"));
  };
  if (c.verb == QLatin1String("create"))
    need(1, false);
  else if (c.verb == QLatin1String("list"))
    need(0, false);
  else if (c.verb == QLatin1String("import") || c.verb == QLatin1String("search"))
    need(2, true);
  else
    throw AppError(c.verb.isEmpty() ? QStringLiteral("no kb command given") : QStringLiteral("unknown kb command: ") + c.verb);
  return c;
}

QCoro::Task<qint64> resolveShelf(VectorStore& store, QString shelf) {
  auto finding = store.findCollectionByName(shelf);
  const auto named = co_await std::move(finding);
  if (named) co_return named->id;
  bool numeric = false;
  const qint64 id = shelf.toLongLong(&numeric);
  if (numeric) {
    auto byId = store.getCollection(id);
    const auto found = co_await std::move(byId);
    if (found) co_return found->id;
  }
  throw AppError(QStringLiteral("no bookshelf named ") + shelf);
}

QCoro::Task<void> execute(ServiceContainer& container, KbCommand c) {
  QTextStream out(stdout);
  auto opening = container.read(vectorStoreProvider)->future();
  std::shared_ptr<VectorStore> store = co_await std::move(opening);
  auto controller = container.read(knowledgeControllerProvider);

  if (c.verb == QLatin1String("create")) {
    auto creating = controller->createCollection(c.positional[0]);
    const qint64 id = co_await std::move(creating);
    out << id << Qt::endl;
  } else if (c.verb == QLatin1String("list")) {
    auto listing = store->visibleCollections();
    const QList<KnowledgeCollection> shelves = co_await std::move(listing);
    for (const KnowledgeCollection& s : shelves) {
      auto counting = store->documentsOfCollection(s.id);
      const QList<KnowledgeDocument> docs = co_await std::move(counting);
      out << s.id << '\t' << s.name << '\t' << docs.size() << " documents" << Qt::endl;
    }
  } else if (c.verb == QLatin1String("import")) {
    auto resolving = resolveShelf(*store, c.positional[0]);
    const qint64 shelf = co_await std::move(resolving);
    auto importing = controller->importDocument(c.positional[1], c.recipe, shelf);
    co_await std::move(importing);
    auto listing = store->documentsOfCollection(shelf);
    const QList<KnowledgeDocument> docs = co_await std::move(listing);
    if (!docs.isEmpty()) out << "imported " << docs.first().fileName << ": " << docs.first().totalTokens << " chunks" << Qt::endl;
  } else {
    auto resolving = resolveShelf(*store, c.positional[0]);
    const qint64 shelf = co_await std::move(resolving);
    auto loading = container.read(embedderProvider)->future();
    auto embedder = co_await std::move(loading);
    auto embedding = embedder->generateEmbedding(c.positional[1]);
    const QList<float> raw = co_await std::move(embedding);
    auto searching = store->nearestChunks(normalizeVector(raw), c.top, QList<qint64>{shelf});
    const QList<ChunkMatch> matches = co_await std::move(searching);
    for (const ChunkMatch& m : matches) {
      QString text = m.chunk.content;
      text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
      out << QString::number(m.distance, 'f', 4) << '\t' << (m.chunk.document ? m.chunk.document->fileName : QString())
          << '\t' << text << Qt::endl;
    }
  }
}

QCoro::Task<void> runToEnd(QCoreApplication* app, KbCommand command) {
  // The user's preferences stay untouched: the model comes from --model.
  QTemporaryDir prefsDir;
  ServiceContainer container;
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(prefsDir.filePath(QStringLiteral("preferences.ini"))));
  if (!command.model.isEmpty()) container.read(settingsProvider)->setEmbeddingModelPath(command.model);
  int status = 0;
  try {
    auto running = execute(container, std::move(command));
    co_await std::move(running);
  } catch (const std::exception& e) {
    QTextStream(stderr) << "vantrell-cli: " << errorText(e) << Qt::endl;
    status = 1;
  }
  if (auto entry = container.peek(embedderProvider))
    if (auto embedder = entry->valueOrNull()) co_await embedder->dispose();
  if (auto entry = container.peek(vectorStoreProvider))
    if (auto store = entry->valueOrNull()) {
      try {
        co_await store->close();
      } catch (const std::exception& e) {
        QTextStream(stderr) << "vantrell-cli: " << errorText(e) << Qt::endl;
      }
    }
  container.dispose();
  app->exit(status);
}

}  // namespace

int kbCommand(QCoreApplication& app, const QStringList& args) {
  KbCommand command;
  try {
    command = parse(args);
  } catch (const AppError& e) {
    QTextStream(stderr) << "vantrell-cli: " << e.message() << Qt::endl << kKbUsage;
    return 2;
  }
  QTimer::singleShot(0, &app, [&app, command] { runToEnd(&app, command); });
  return app.exec();
}

}  // namespace vantrell::cli
