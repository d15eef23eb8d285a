#pragma once

#include "node_context.h"

#include <QString>

namespace vantrell {

// Type logic of the nodes that fill and search the knowledge base. Both reach
// the knowledge controller, the embedder and the store through the run's
// service container when they run. Their integer settings (`collectionId`,
// `topK`) must be JSON integers: anything else fails the node with a type
// error before the knowledge base is touched.
//
// rag_import: imports the file named on `_in_path` into the chosen bookshelf
// with RagRecipe::importNode(); puts "DONE" on `_out_trig`.
QCoro::Task<NodeValues> runRagImport(NodeContext& ctx);

// rag_search: embeds the query, takes the topK nearest chunks over all
// bookshelves and keeps those of the chosen one, so a small bookshelf can come
// back empty when other shelves lie closer. The embedder and the store are
// taken as they are at that moment: a run does not wait for them to load.
QCoro::Task<NodeValues> runRagSearch(NodeContext& ctx);

inline const QString kRagSearchNotReadyMessage = QStringLiteral(
    "RAG Search: Embedder or vector store is not initialised yet. Check the embedding model in the settings and "
    "run the workflow again.");

// Without a service container (the headless runner) there is no knowledge base.
inline const QString kNoKnowledgeBaseMessage =
    QStringLiteral("The knowledge base is not available in this run.");

}  // namespace vantrell
