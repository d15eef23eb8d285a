#pragma once

#include "storage/run_records.h"
#include "workflow/graph/workflow_graph.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace vantrell {

class AppDatabase;

// One recorded run opened for viewing: the record, and its snapshot as the
// current reader sees it (or why it refuses it).
struct RunView {
  RecordedRunDetail detail;
  std::optional<WorkflowGraph> snapshot;
  QString snapshotError;  // set when the snapshot could not be read
};

// What a replay of a recorded run would do with the current workflow: run it
// with the recorded trigger payload, or refuse, saying why.
struct ReplayPlan {
  std::optional<QHash<QString, QString>> triggerPayload;
  QString triggerNodeId;
  QString refusal;  // "" when the replay may run
  bool mayRun() const { return refusal.isEmpty(); }
};

// The recorded runs of the workflows, for whoever shows or repeats them (the
// editor's history, the command line). Reads go to the store's worker.
class RunHistory {
 public:
  explicit RunHistory(std::shared_ptr<AppDatabase> db);

  static constexpr int kShownRuns = 200;

  // Newest first; every workflow's when workflowId is empty.
  QCoro::Task<QList<RecordedRun>> runsOf(QString workflowId, int limit = kShownRuns);
  // Empty when no run has that id.
  QCoro::Task<std::optional<RunView>> open(QString runId);

  // The trigger payload of a recorded run, as the engine takes it.
  static std::optional<QHash<QString, QString>> payloadOf(const RecordedRun& run);
  // Refuses when the run had a trigger that `current` no longer has, naming it
  // as the recorded snapshot called it.
  static ReplayPlan planReplay(const RecordedRun& run, const WorkflowGraph& current);
  // "🔁 Replay of run <id> with its recorded trigger input": the run log's
  // first word on a replay.
  static QString replayLine(const RecordedRun& run);
  // The node a trigger payload came from: the first key that names a node of
  // the graph, directly or as "<node id>_out_<port>"; "" for none.
  static QString triggerNodeOf(const WorkflowGraph& graph, const std::optional<QHash<QString, QString>>& payload);

  // The run as JSON for a reader outside the program: the run's fields and
  // per node its ports' values (parsed where they were stored whole) and error.
  static nlohmann::ordered_json toJson(const RecordedRunDetail& detail);

 private:
  std::shared_ptr<AppDatabase> m_db;
};

}  // namespace vantrell
