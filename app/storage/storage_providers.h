#pragma once

#include "live_query.h"
#include "table_rows.h"

#include "core/provider.h"

namespace vantrell {

class AppDatabase;

// The relational store of the main window; its release closes the database.
extern const Provider<AppDatabase> dbProvider;

// Live lists (rebuild their watchers on every delivery):
// the 500 newest run-log rows, newest first;
extern const Provider<LiveQuery<ExecutionLog>> executionLogsProvider;
// all saved workflows, most recently updated first;
extern const Provider<LiveQuery<SavedWorkflow>> workflowListProvider;
// all chat sessions, newest first;
extern const Provider<LiveQuery<ChatSession>> chatSessionsStreamProvider;
// one chat session's messages, oldest first.
extern const ProviderFamily<LiveQuery<ChatMessage>, qint64> chatMessagesStreamProvider;

}  // namespace vantrell
