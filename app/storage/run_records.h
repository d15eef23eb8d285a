#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace vantrell {

class StoreConnection;

// How much of the recorded runs the store keeps.
struct RunRetention {
  int runsPerWorkflow = 200;
  qint64 valueBytes = 500LL * 1024 * 1024;  // the sum of stored value sizes
};

// A recorded run as listed: everything but its nodes.
struct RecordedRun {
  QString id;
  QString workflowId;
  QString workflowName;
  QString snapshotJson;        // the workflow as it ran, secrets replaced
  QString triggerNodeId;       // "" for a run by hand
  QString triggerPayloadJson;  // a JSON object; "" when the run had no payload
  QString replayOf;            // the run this one replayed; "" otherwise
  QDateTime startedAt;         // milliseconds kept
  QDateTime endedAt;           // invalid: the run never ended (still going, or cut short)
  bool succeeded = false;      // meaningful once ended
  QString error;               // the run's fatal error, if any
  qint64 valueBytes = 0;

  bool finished() const { return endedAt.isValid(); }
  // "success", "failed" or "unfinished".
  QString outcome() const;
};

// One value of a node's port. text is the value as JSON, or its beginning
// followed by the cut marker when it was larger than the cap.
struct RecordedValue {
  QString port;
  QString text;
  qint64 fullBytes = 0;
  qint64 storedBytes = 0;
  bool cut() const { return storedBytes < fullBytes; }
};

struct RecordedNode {
  int seq = 0;  // the node's place in the run
  QString nodeId;
  QString nodeType;
  QString nodeName;
  QString settingsJson;  // secrets replaced
  QDateTime startedAt;
  qint64 durationUs = 0;
  std::optional<QString> error;  // set when the node failed
  QList<RecordedValue> inputs;
  QList<RecordedValue> outputs;
};

struct RecordedRunDetail {
  RecordedRun run;
  QList<RecordedNode> nodes;  // in run order
};

// The rows of recorded runs: written on the store's worker inside the run
// log's batch (see AppDatabase::queueStep), read through AppDatabase.
namespace run_records {

// Stands for every secret in a record.
inline const QString kRedacted = QStringLiteral("•••");

void writeStart(StoreConnection& c, const RecordedRun& run);
// The node's row and its values; adds their stored sizes to the run's.
void writeNode(StoreConnection& c, const QString& runId, const RecordedNode& node);
// Ends the run, then applies the retention to its workflow and to the whole
// store.
void writeEnd(StoreConnection& c, const QString& runId, const QDateTime& endedAt, bool succeeded,
              const QString& error, const RunRetention& retention);
// Removes runs beyond the retention: the oldest of each workflow (or of the
// one given) past runsPerWorkflow, then the oldest ended runs of all while
// the stored values exceed valueBytes. Answers how many runs went.
int applyRetention(StoreConnection& c, const RunRetention& retention,
                   const std::optional<QString>& workflowId = std::nullopt);

// Newest first; every workflow when workflowId is empty.
QList<RecordedRun> list(StoreConnection& c, const QString& workflowId, int limit);
std::optional<RecordedRunDetail> load(StoreConnection& c, const QString& runId);
void clear(StoreConnection& c);

}  // namespace run_records

}  // namespace vantrell
