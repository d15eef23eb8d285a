#include "knowledge_nodes.h"

#include "ai/ai_providers.h"
#include "ai/embedder.h"
#include "ai/math_utils.h"
#include "core/app_error.h"
#include "core/service_container.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/rag_recipe.h"
#include "knowledge/page_citation.h"
#include "knowledge/vector_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "workflow/graph/value_text.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string>

namespace vantrell {
namespace {

using Json = nlohmann::ordered_json;

// integerSetting handles integers and null before it asks for a name, so those types do not reach
// the default branch from there.
QString jsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return QStringLiteral("a text");
    case Json::value_t::boolean:
      return QStringLiteral("a boolean");
    case Json::value_t::number_float:
      return QStringLiteral("a real number");
    case Json::value_t::array:
      return QStringLiteral("a list");
    case Json::value_t::object:
      return QStringLiteral("an object");
    default:
      return QStringLiteral("not an integer");
  }
}

// An integer setting: the fallback when the key is missing or null. These
// settings are stored as JSON integers; a text such as "3" (an old or
// hand-edited file) is a type error, never silently read as a number.
qint64 integerSetting(const NodeContext& ctx, const char* key, qint64 fallback) {
  const Json& data = ctx.node.data;
  if (!data.is_object()) return fallback;
  const auto it = data.find(key);
  if (it == data.end() || it->is_null()) return fallback;
  if (it->is_number_integer()) {
    // Non-negative numbers are parsed as unsigned 64-bit values. One above the signed maximum,
    // such as 9223372036854775808, would turn negative in the conversion below, so it is capped
    // instead.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
      return std::numeric_limits<qint64>::max();
    return it->get<qint64>();
  }
  throw AppError(QStringLiteral("Type error: the setting '") + QString::fromLatin1(key) +
                 QStringLiteral("' must be an integer, but it is ") + jsonTypeName(*it) + QStringLiteral(" (") +
                 valueText(*it) + QStringLiteral(")."));
}

// The path is taken by value because a coroutine keeps its parameters in its own frame, while a
// reference could outlive its target during a suspension. The local shared pointer likewise holds
// the controller until the import ends.
QCoro::Task<void> importInto(ServiceContainer* services, QString path, qint64 collectionId) {
  if (!services) throw AppError(kNoKnowledgeBaseMessage);
  const std::shared_ptr<KnowledgeController> controller = services->read(knowledgeControllerProvider);
  QCoro::Task<void> import = controller->importDocument(std::move(path), RagRecipe::importNode(), collectionId);
  co_await std::move(import);
}

}  // namespace

QCoro::Task<NodeValues> runRagImport(NodeContext& ctx) {
  const std::optional<QString> path = ctx.inputText(QStringLiteral("_in_path"));
  // Read before the path is checked, so a setting of the wrong type is reported ahead of a missing
  // path. 0 is both the fallback and the mark for no selection.
  const qint64 collectionId = integerSetting(ctx, "collectionId", 0);
  if (!path || path->isEmpty()) throw AppError(QStringLiteral("RAG Import: No file path transmitted to Input-Port!"));
  if (collectionId == 0) throw AppError(QStringLiteral("RAG Import: No target bookshelf selected!"));

  ctx.log(QStringLiteral("   -> 📚 RAG Import: Start processing of ") + *path + QStringLiteral("..."));
  // Catching everything also covers exceptions not derived from std::exception. The text is
  // carried out of the handler, and the node's own error is thrown after it.
  std::optional<QString> failure;
  try {
    QCoro::Task<void> import = importInto(ctx.services, *path, collectionId);
    co_await std::move(import);
  } catch (...) {
    failure = currentErrorText();
  }
  if (failure) throw AppError(QStringLiteral("RAG Import failed: ") + *failure);

  ctx.log(QStringLiteral("   -> 📚 RAG Import: Successfully indexed Collection #") + QString::number(collectionId) +
          QStringLiteral("!"));
  NodeValues out;
  out.insert(ctx.port(QStringLiteral("_out_trig")), "DONE");
  co_return out;
}

QCoro::Task<NodeValues> runRagSearch(NodeContext& ctx) {
  const std::optional<QString> query = ctx.inputText(QStringLiteral("_in_query"));
  const qint64 collectionId = integerSetting(ctx, "collectionId", 0);
  const qint64 topK = integerSetting(ctx, "topK", 3);
  if (!query || query->isEmpty()) throw AppError(QStringLiteral("RAG Search: No query provided!"));
  if (collectionId == 0) throw AppError(QStringLiteral("RAG Search: No bookshelf selected!"));

  ctx.log(QStringLiteral("   -> 🔎 RAG Search: Searching for '") + query->left(15) +
          QStringLiteral("...' in Collection #") + QString::number(collectionId));

  if (!ctx.services) throw AppError(QStringLiteral("RAG Search: ") + kNoKnowledgeBaseMessage);
  // Reading the entries starts their loads when nothing has asked for them
  // yet; this run still does not wait for them.
  const std::shared_ptr<Embedder> embedder = ctx.services->read(embedderProvider)->valueOrNull();
  const std::shared_ptr<VectorStore> store = ctx.services->read(vectorStoreProvider)->valueOrNull();
  if (!embedder || !store) throw AppError(kRagSearchNotReadyMessage);

  // Embedding and store errors pass on as raised.
  QCoro::Task<QList<float>> embedding = embedder->generateEmbedding(*query, EmbeddingRole::query);
  const QList<float> raw = co_await std::move(embedding);
  const QList<float> vector = normalizeVector(raw);
  // A count beyond int cannot be asked for, and no store holds that many chunks.
  const int neighbours = int(std::clamp<qint64>(topK, 0, std::numeric_limits<int>::max()));
  const SearchMode mode = ctx.services->read(settingsProvider)->state().searchMode;
  QCoro::Task<QList<ChunkMatch>> searching = store->searchChunks(*query, vector, neighbours, std::nullopt, mode);
  const QList<ChunkMatch> matches = co_await std::move(searching);

  QStringList pieces;
  for (const ChunkMatch& match : matches) {
    if (pieces.size() >= topK) break;
    const std::optional<KnowledgeDocument>& document = match.chunk.document;
    if (!document || document->collectionId != collectionId) continue;
    // A PDF's excerpt names its page; others keep the plain header.
    const QString header = match.chunk.pages
                               ? QStringLiteral("--- AUSZUG (") + citationLabel(document->fileName, match.chunk.pages) +
                                     QStringLiteral(") ---\n")
                               : QStringLiteral("--- AUSZUG ---\n");
    pieces.append(header + match.chunk.content);
  }

  NodeValues out;
  if (pieces.isEmpty()) {
    ctx.log(QStringLiteral("   -> 🔎 RAG Search: No relevant information found in this collection."));
    out.insert(ctx.port(QStringLiteral("_out_ctx")), "No relevant Informationen found.");
    co_return out;
  }
  const QString context = pieces.join(QStringLiteral("\n\n"));
  ctx.log(QStringLiteral("   -> 🔎 RAG Search: ") + QString::number(pieces.size()) +
          QStringLiteral(" Chunks found. Length: ") + QString::number(context.size()) + QStringLiteral(" characters."));
  out.insert(ctx.port(QStringLiteral("_out_ctx")), context.toStdString());
  co_return out;
}

}  // namespace vantrell
