#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace vantrell {

// Rows of the relational store, one plain value per table, and the insert
// sets: every column of an insert set is either given or absent, and an absent
// column takes its default (or is refused when it has none).
//
// Date-times are whole seconds on disk; they come back as local QDateTime.

struct ChatSession {
  qint64 id = 0;
  QString title;
  QDateTime createdAt;
};

struct ChatMessage {
  qint64 id = 0;
  qint64 sessionId = 0;
  QString role;         // "user", "ai" or "system"
  QString textContent;
  QDateTime timestamp;
};

struct SavedWorkflow {
  QString id;           // the workflow's UUID
  QString name;
  QString contentJson;  // the workflow in its JSON form
  bool isActive = false;
  QDateTime updatedAt;
};

struct ExecutionLog {
  qint64 id = 0;
  QString workflowId;
  QString message;
  bool isError = false;
  QDateTime timestamp;
  QString runId;  // "" for lines of no recorded run
};

// One trigger as the automation runner last recorded it. Unlike the other
// rows, its times keep their milliseconds.
struct TriggerHealth {
  QString triggerKey;    // "<workflow id>_<node id>"
  QString workflowId;
  QString nodeId;        // "SYSTEM" when the workflow itself could not be read
  QString kind;          // "folder", "file", "schedule", "mail" or "workflow"
  QDateTime armedAt;     // invalid when the trigger is not armed
  QDateTime lastFiredAt; // invalid before the first event
  qint64 runsStarted = 0;
  QString lastError;     // empty while all is well
  QString workflowName;  // read from saved_workflows; empty once the workflow is gone
};

struct ChatSessionsCompanion {
  std::optional<qint64> id;
  std::optional<QString> title;
  std::optional<QDateTime> createdAt;
};

struct ChatMessagesCompanion {
  std::optional<qint64> id;
  std::optional<qint64> sessionId;
  std::optional<QString> role;
  std::optional<QString> textContent;
  std::optional<QDateTime> timestamp;
};

struct ExecutionLogsCompanion {
  std::optional<qint64> id;
  std::optional<QString> workflowId;
  std::optional<QString> message;
  std::optional<bool> isError;
  std::optional<QDateTime> timestamp;
  std::optional<QString> runId;  // the recorded run the line belongs to
};

// The tables a write touches or a live query reads, as bits.
enum StoreTable : int {
  kChatSessionsTable = 1 << 0,
  kChatMessagesTable = 1 << 1,
  kSavedWorkflowsTable = 1 << 2,
  kExecutionLogsTable = 1 << 3,
  kTriggerHealthTable = 1 << 4,
  kRecordedRunsTable = 1 << 5,
};

}  // namespace vantrell
