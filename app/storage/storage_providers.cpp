/*
 * Builds the relational store behind one provider and derives the four live lists from it, so they
 * all query the same AppDatabase obtained through dbProvider.
 */
#include "storage_providers.h"

#include "app_database.h"

#include "core/service_container.h"

namespace vantrell {

const Provider<AppDatabase> dbProvider("dbProvider", [](Ref& ref) {
  auto db = std::make_shared<AppDatabase>();
  // Holding the store weakly keeps this callback from extending its lifetime. If the last strong
  // reference has already gone, lock() yields null and shutdown() is skipped.
  ref.onDispose([weak = std::weak_ptr<AppDatabase>(db)] {
    if (auto db = weak.lock()) db->shutdown();
  });
  return db;
});

const Provider<LiveQuery<ExecutionLog>> executionLogsProvider("executionLogsProvider", [](Ref& ref) {
  return ref.watch(dbProvider)->watchRecentLogs();
});

const Provider<LiveQuery<SavedWorkflow>> workflowListProvider("workflowListProvider", [](Ref& ref) {
  return ref.watch(dbProvider)->watchAllWorkflows();
});

const Provider<LiveQuery<ChatSession>> chatSessionsStreamProvider("chatSessionsStreamProvider", [](Ref& ref) {
  return ref.watch(dbProvider)->watchAllSessions();
});

const ProviderFamily<LiveQuery<ChatMessage>, qint64> chatMessagesStreamProvider(
    "chatMessagesStreamProvider",
    [](Ref& ref, const qint64& sessionId) { return ref.watch(dbProvider)->watchMessagesForSession(sessionId); });

}  // namespace vantrell
