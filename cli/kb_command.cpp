/*
 * Creates, lists, fills and searches the bookshelves of the application's knowledge base from the
 * command line. The arguments are parsed and checked first; help is answered at once, and other
 * commands run as a coroutine in the event loop. runToEnd sets up a service container, replacing
 * the preferences and, if asked, the embedder before anything reads them, and execute then carries
 * out one verb through the store and the controller. Failures travel as exceptions up to runToEnd,
 * which reports them and still shuts down embedder, store and container in that order.
 */
#include "kb_command.h"

#include "command_line.h"
#include "generate_command.h"

#include "ai/ai_providers.h"
#include "ai/gguf_embedder.h"
#include "ai/math_utils.h"
#include "ai/server_embedder.h"
#include "core/app_error.h"
#include "core/service_container.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/page_citation.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <optional>

#include <unistd.h>

#include <qcoro/qcorotask.h>

namespace vantrell::cli {

const char kKbUsage[] =
    "Usage: vantrell-cli kb create NAME\n"
    "       vantrell-cli kb list\n"
    "       vantrell-cli kb import SHELF FILE --model FILE [--recipe fixed:SIZE:OVERLAP | regex:PATTERN]\n"
    "       vantrell-cli kb search SHELF QUERY --model FILE [--top K]\n"
    "       (import and search take --embed-server URL [--server-model NAME]\n"
    "        instead of --model: an OpenAI-compatible inference server's\n"
    "        embeddings; the API key, if needed, from VANTRELL_API_KEY)\n"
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
    "        pattern instead. Blank lines are removed either way. Reports\n"
    "        \"embedded K of N chunks\" every 10 chunks, then \"imported FILE: N\n"
    "        chunks\" once the document is stored.\n"
    "search  Prints the K (default 5) chunks of the shelf that best fit the\n"
    "        query by meaning and keywords, best first: distance, document\n"
    "        (with its page for a PDF: \"report.pdf, p. 12\"), text\n"
    "        (tab-separated, one per line).\n"
    "A knowledge base written by an earlier version first gets its keyword\n"
    "index, reporting \"keyword index: K of N chunks\" after each batch.\n"
    "Exit status: 0 done, 1 the operation failed, 2 bad arguments.\n";

namespace {

// The checked command line. positional holds the words after the verb, and parse has already
// matched their number to the verb, so execute indexes it without checks of its own.
struct KbCommand {
  QString verb;
  QStringList positional;
  QString model;
  ServerChoice server;
  RagRecipe recipe;
  int top = 5;
  bool help = false;
};

RagRecipe parseRecipe(const QString& text) {
  RagRecipe r;
  r.name = QStringLiteral("Custom Strategy");
  r.removeEmptyLines = true;
  // Handled before the split on colons, because a pattern may contain colons itself: regex:a:b
  // gives the single separator a:b.
  if (text.startsWith(QLatin1String("regex:"))) {
    r.strategy = ChunkingStrategy::regexHierarchical;
    r.separators = {text.mid(6)};
    return r;
  }
  const QStringList parts = text.split(QLatin1Char(':'));
  bool okSize = false, okOverlap = false;
  // fixed:250:32 gives chunks of 250 with an overlap of 32. With another first word or another
  // number of parts, both flags stay false and the check below throws.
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
  const QCommandLineOption model(QStringLiteral("model"), QString(), QStringLiteral("FILE"));
  const QCommandLineOption recipe(QStringLiteral("recipe"), QString(), QStringLiteral("RECIPE"));
  const QCommandLineOption top(QStringLiteral("top"), QString(), QStringLiteral("K"));
  const QCommandLineOption help(QStringLiteral("help"));
  const QCommandLineOption server(QStringLiteral("embed-server"), QString(), QStringLiteral("URL"));
  const QCommandLineOption serverModel(QStringLiteral("server-model"), QString(), QStringLiteral("NAME"));
  QCommandLineParser parser;
  readArguments(parser, {model, recipe, top, help, server, serverModel}, args);

  KbCommand c;
  // Help stands alone; next to a command it is not an option of that command.
  if (parser.isSet(help)) {
    // args holds the raw words after kb, so "kb --help" has one and passes, while "kb list --help"
    // has two and is refused.
    if (args.size() != 1) throw AppError(QStringLiteral("unknown option: --help"));
    c.help = true;
    return c;
  }
  c.model = parser.value(model);
  c.server = serverChoice(parser, server, serverModel, model);
  // Parsed whatever the verb is, so a malformed --recipe is an error even with list or search.
  c.recipe = parseRecipe(parser.isSet(recipe) ? parser.value(recipe) : QStringLiteral("fixed:250:32"));
  if (parser.isSet(top)) {
    bool ok = false;
    c.top = parser.value(top).toInt(&ok);
    if (!ok || c.top <= 0) throw AppError(QStringLiteral("--top needs a positive whole number"));
  }
  c.positional = parser.positionalArguments();
  // Takes the verb off the front, so the counts below are those of its own arguments: "import
  // Notes a.txt" leaves two.
  if (!c.positional.isEmpty()) c.verb = c.positional.takeFirst();
  // Works on c as filled so far, so it must be called after model, server and positional are set.
  const auto need = [&](int count, bool needsModel) {
    if (c.positional.size() != count)
      throw AppError(QStringLiteral("kb %1 takes %2 argument(s)").arg(c.verb).arg(count));
    // (or --embed-server URL, as the usage printed with it says)
    if (needsModel && c.model.isEmpty() && !c.server.chosen())
      throw AppError(QStringLiteral("--model FILE is required"));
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

// Waits for initialize before returning, so the caller gets an embedder that has been set up, or
// the exception that prevented it.
QCoro::Task<std::shared_ptr<Embedder>> connectEmbedder(ServerChoice choice) {
  QCoro::Task<ServerConnection> connecting = serverConnection(choice);
  const ServerConnection connection = co_await std::move(connecting);
  auto embedder = std::make_shared<ServerEmbedder>(connection);
  QCoro::Task<void> probing = embedder->initialize();
  co_await std::move(probing);
  co_return embedder;
}

// "embedded K of N chunks" after every kProgressBatch chunks and after the
// last one: on a terminal one line rewritten in place, otherwise a line each
// (a script or a test watching the import reads how far it has come).
class ImportProgressPrinter {
 public:
  static constexpr int kProgressBatch = 10;

  // Decided once for the whole import: lines are rewritten in place on a terminal and written one
  // below the other into a pipe or file.
  explicit ImportProgressPrinter(QTextStream& out) : m_out(out), m_terminal(isatty(STDOUT_FILENO) == 1) {}

  void report(const ImportProgress& p) {
    // An embedding report names the chunks embedded before the next one.
    if (p.phase == ImportProgress::Phase::embedding) {
      m_total = p.total;
      // 0 has to be excluded, as 0 % 10 is 0 too. An import of 25 chunks prints at 10 and 20 here.
      if (p.done > 0 && p.done % kProgressBatch == 0) print(p.done);
    } else if (p.phase == ImportProgress::Phase::storing && m_total > 0 && m_printed < m_total) {
      // Embedding reports come before the next chunk, so the full count is printed when storing
      // begins: 25 of 25. The test against m_printed avoids a second line if the total was already
      // printed, and repeated storing reports print nothing more.
      print(m_total);
    }
  }
  void finish() {
    // Ends the line that was rewritten in place, so that the next output does not continue it.
    // Without a terminal, the reports have already ended their own lines.
    if (m_terminal && m_printed > 0) m_out << Qt::endl;
  }

 private:
  void print(int done) {
    m_printed = done;
    const QString line = QStringLiteral("embedded %1 of %2 chunks").arg(done).arg(m_total);
    if (m_terminal) {
      // The carriage return moves back to the start of the line, and the new count overwrites the
      // old one. As no newline is written, the text has to be flushed explicitly to show.
      m_out << '\r' << line;
      m_out.flush();
    } else {
      m_out << line << Qt::endl;
    }
  }

  QTextStream& m_out;
  const bool m_terminal;
  // Stays 0 until an embedding report arrives, which keeps a storing report from printing "0 of
  // 0".
  int m_total = 0;
  int m_printed = 0;
};

// A name wins over an id: given "7", a shelf named 7 is found before the shelf whose id is 7. The
// store is held by reference and must outlive this coroutine.
QCoro::Task<qint64> resolveCollection(VectorStore& store, QString collection) {
  auto finding = store.findCollectionByName(collection);
  const auto named = co_await std::move(finding);
  if (named) co_return named->id;
  bool numeric = false;
  const qint64 id = collection.toLongLong(&numeric);
  // Text such as "7a" does not convert, so it goes straight to the error without a lookup by id.
  if (numeric) {
    auto byId = store.getCollection(id);
    const auto found = co_await std::move(byId);
    if (found) co_return found->id;
  }
  throw AppError(QStringLiteral("no bookshelf named ") + collection);
}

// Uses the container by reference, which holds because runToEnd owns it and awaits this coroutine
// to its end. The command is taken by value and lives in the coroutine's own frame.
QCoro::Task<void> execute(ServiceContainer& container, KbCommand c) {
  QTextStream out(stdout);
  // All verbs pass through here, so even list opens the store and completes the keyword index
  // before it prints.
  auto opening = container.read(vectorStoreProvider)->future();
  std::shared_ptr<VectorStore> store = co_await std::move(opening);
  // Searches need the whole keyword index; a build cut short goes on here.
  auto indexing = store->finishKeywordIndex([&out](VectorStore::KeywordIndexProgress p) {
    out << "keyword index: " << p.done << " of " << p.total << " chunks" << Qt::endl;
  });
  co_await std::move(indexing);
  auto controller = container.read(knowledgeControllerProvider);

  if (c.verb == QLatin1String("create")) {
    auto creating = controller->createCollection(c.positional[0]);
    const qint64 id = co_await std::move(creating);
    out << id << Qt::endl;
  } else if (c.verb == QLatin1String("list")) {
    auto listing = store->visibleCollections();
    const QList<KnowledgeCollection> collections = co_await std::move(listing);
    for (const KnowledgeCollection& s : collections) {
      // The documents are fetched shelf by shelf, one lookup after another, just to count them.
      auto counting = store->documentsOfCollection(s.id);
      const QList<KnowledgeDocument> docs = co_await std::move(counting);
      out << s.id << '\t' << s.name << '\t' << docs.size() << " documents" << Qt::endl;
    }
  } else if (c.verb == QLatin1String("import")) {
    auto resolving = resolveCollection(*store, c.positional[0]);
    const qint64 collection = co_await std::move(resolving);
    auto job = std::make_shared<ImportJob>(c.positional[1]);
    ImportProgressPrinter printer(out);
    // The lambda is stored in the job's own connection, so it holds a plain pointer: a shared_ptr
    // to the job would keep the job alive through itself. The printer is captured by reference and
    // stays in this frame while the import is awaited.
    QObject::connect(job.get(), &ImportJob::changed, job.get(), [&printer, watched = job.get()] {
      printer.report(watched->state());
    });
    auto importing = controller->importDocument(c.positional[1], c.recipe, collection, job);
    co_await std::move(importing);
    printer.finish();
    auto listing = store->documentsOfCollection(collection);
    const QList<KnowledgeDocument> docs = co_await std::move(listing);
    if (!docs.isEmpty()) out << "imported " << docs.first().fileName << ": " << docs.first().totalTokens << " chunks" << Qt::endl;
  } else {
    auto resolving = resolveCollection(*store, c.positional[0]);
    const qint64 collection = co_await std::move(resolving);
    // Gives the server's embedder if runToEnd preset one, otherwise the one loaded from the model
    // path in the settings. A failure to load or connect surfaces at this await and ends the
    // search.
    auto loading = container.read(embedderProvider)->future();
    auto embedder = co_await std::move(loading);
    auto embedding = embedder->generateEmbedding(c.positional[1], EmbeddingRole::query);
    const QList<float> raw = co_await std::move(embedding);
    // The query goes in twice, as text for the keywords and as a normalized vector for the
    // meaning. The one-element list restricts the search to the chosen shelf.
    auto searching = store->searchChunks(c.positional[1], normalizeVector(raw), c.top, QList<qint64>{collection});
    const QList<ChunkMatch> matches = co_await std::move(searching);
    for (const ChunkMatch& m : matches) {
      QString text = m.chunk.content;
      // Tabs separate the columns and newlines the rows, so both become spaces within the text to
      // keep a match on one row.
      text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
      // A PDF's chunk names its page as the chat's sources do: "report.pdf, p. 12".
      const QString source = m.chunk.document ? citationLabel(m.chunk.document->fileName, m.chunk.pages) : QString();
      out << QString::number(m.distance, 'f', 4) << '\t' << source << '\t' << text << Qt::endl;
    }
  }
}

QCoro::Task<int> runToEnd(KbCommand command) {
  // The user's preferences stay untouched: the model comes from --model.
  QTemporaryDir prefsDir;
  // Declared after prefsDir and therefore destroyed before it, so the directory still exists while
  // the container lets go of its services.
  ServiceContainer container;
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(prefsDir.filePath(QStringLiteral("preferences.ini"))));
  // Must happen before the embedder is read, since its model path comes from the settings. It does
  // not meet the server branch below, because parse refuses a model beside a server.
  if (!command.model.isEmpty()) container.read(settingsProvider)->setEmbeddingModelPath(command.model);
  if (command.server.chosen()) {
    // The server's embedder stands where the settings' would be loaded.
    auto entry = std::make_shared<AsyncEntry<Embedder>>(AsyncEntry<Embedder>::Release{});
    // QCoro tasks start running when they are called, so connecting begins here, before the store
    // is opened. The entry is preset right after, ahead of execute, so that reading the provider
    // finds it.
    entry->start(connectEmbedder(command.server));
    container.preset(embedderProvider, entry);
  }
  int status = 0;
  try {
    auto running = execute(container, std::move(command));
    co_await std::move(running);
  } catch (const std::exception& e) {
    QTextStream(stderr) << "vantrell-cli: " << errorText(e) << Qt::endl;
    // Kept for the end, so that a failed command goes through the same shutdown as a successful
    // one.
    status = 1;
  }
  // There may be nothing to dispose: list and create do not ask for an embedder in execute, and an
  // entry whose loading failed has no value.
  if (auto entry = container.peek(embedderProvider))
    if (auto embedder = entry->valueOrNull()) {
      auto disposing = embedder->dispose();
      co_await std::move(disposing);
    }
  if (auto entry = container.peek(vectorStoreProvider))
    if (auto store = entry->valueOrNull()) {
      try {
        auto closing = store->close();
        co_await std::move(closing);
      } catch (const std::exception& e) {
        // Reported without touching status, which keeps telling how the command itself went.
        QTextStream(stderr) << "vantrell-cli: " << errorText(e) << Qt::endl;
      }
    }
  // Comes last, because the embedder and the store are reached through the container and their
  // shutdown has to be awaited first.
  container.dispose();
  co_return status;
}

}  // namespace

int kbCommand(QCoreApplication& app, const QStringList& args) {
  KbCommand command;
  try {
    command = parse(args);
    if (command.help) {
      // Requested help goes to standard output with status 0; after an argument error the same
      // text goes to standard error with status 2.
      QTextStream(stdout) << kKbUsage;
      return 0;
    }
  } catch (const AppError& e) {
    return badArguments(e.message(), kKbUsage);
  }
  // runToEnd takes the command by value, so the coroutine has its own copy and does not depend on
  // the lambda, which is gone once it returns.
  return execInLoop(app, [command] { return runToEnd(command); });
}

}  // namespace vantrell::cli
