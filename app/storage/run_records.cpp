/*
 * Stores recorded runs in three tables, one each for runs, nodes and port values, tied together by
 * the run's id and the node's seq. A run is written as a start row, then its nodes with their
 * values, then its end, which also triggers retention. The value_bytes kept on each run's row lets
 * retention weigh runs without reading the values themselves. Reading goes the other way: list()
 * returns run rows alone, while load() puts one run back together with its nodes and values.
 */
#include "run_records.h"

#include "column_values.h"
#include "store_connection.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantrell {

// The end time is checked first because succeeded is also false for a run that hasn't ended.
QString RecordedRun::outcome() const {
  if (!finished()) return QStringLiteral("unfinished");
  return succeeded ? QStringLiteral("success") : QStringLiteral("failed");
}

namespace run_records {
namespace {

using column_values::bindMilliseconds;
using column_values::milliseconds;
using column_values::text;
using column_values::utf8;

// Runs started in the same millisecond keep the order they were stored in:
// orderings break ties by rowid, which grows with each insert.
constexpr const char* kRunColumns =
    "SELECT \"id\", \"workflow_id\", \"workflow_name\", \"snapshot_json\", \"trigger_node_id\", "
    "COALESCE(\"trigger_payload\", ''), \"replay_of\", \"started_at\", \"ended_at\", COALESCE(\"succeeded\", 0), "
    "\"error\", \"value_bytes\" FROM \"recorded_runs\"";

// Reads by position, so the indexes must follow the column order in kRunColumns. The COALESCEs
// there turn a missing payload into "" and a missing succeeded into 0.
RecordedRun readRun(const SQLite::Statement& q) {
  RecordedRun run;
  run.id = text(q, 0);
  run.workflowId = text(q, 1);
  run.workflowName = text(q, 2);
  run.snapshotJson = text(q, 3);
  run.triggerNodeId = text(q, 4);
  run.triggerPayloadJson = text(q, 5);
  run.replayOf = text(q, 6);
  run.startedAt = milliseconds(q, 7);
  run.endedAt = milliseconds(q, 8);
  run.succeeded = q.getColumn(9).getInt() != 0;
  run.error = text(q, 10);
  run.valueBytes = q.getColumn(11).getInt64();
  return run;
}

// The runs' nodes and values go with them.
void removeRuns(StoreConnection& c, const std::string& idsSql, const std::vector<std::string>& binds) {
  // The runs must go last: idsSql may itself select from recorded_runs, and once those rows were
  // gone it would no longer find the ids, leaving their values and nodes behind. Each statement
  // has its own parameters, so the binds are repeated for each, counted from 1.
  for (const char* table : {"recorded_values", "recorded_nodes"}) {
    SQLite::Statement q(c.db(), std::string("DELETE FROM \"") + table + "\" WHERE \"run_id\" IN (" + idsSql + ")");
    for (size_t i = 0; i < binds.size(); ++i) q.bind(static_cast<int>(i) + 1, binds[i]);
    q.exec();
  }
  SQLite::Statement q(c.db(), "DELETE FROM \"recorded_runs\" WHERE \"id\" IN (" + idsSql + ")");
  for (size_t i = 0; i < binds.size(); ++i) q.bind(static_cast<int>(i) + 1, binds[i]);
  q.exec();
}

qint64 storedValueBytes(StoreConnection& c) {
  // SUM over no rows is NULL, hence the COALESCE to 0 for an empty table.
  SQLite::Statement q(c.db(), "SELECT COALESCE(SUM(\"value_bytes\"), 0) FROM \"recorded_runs\"");
  return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

}  // namespace

// The end, success, error and size columns are left out of the insert, so they take their
// defaults. That also holds when the id already exists, since REPLACE deletes the old row rather
// than updating it.
void writeStart(StoreConnection& c, const RecordedRun& run) {
  SQLite::Statement& q = c.cached(
      "INSERT OR REPLACE INTO \"recorded_runs\" (\"id\", \"workflow_id\", \"workflow_name\", \"snapshot_json\", "
      "\"trigger_node_id\", \"trigger_payload\", \"replay_of\", \"started_at\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  q.bind(1, utf8(run.id));
  q.bind(2, utf8(run.workflowId));
  q.bind(3, utf8(run.workflowName));
  q.bind(4, utf8(run.snapshotJson));
  q.bind(5, utf8(run.triggerNodeId));
  // bind() without a value stores NULL, which kRunColumns reads back as "".
  if (run.triggerPayloadJson.isEmpty())
    q.bind(6);
  else
    q.bind(6, utf8(run.triggerPayloadJson));
  q.bind(7, utf8(run.replayOf));
  bindMilliseconds(q, 8, run.startedAt);
  q.exec();
  q.tryReset();
}

void writeNode(StoreConnection& c, const QString& runId, const RecordedNode& node) {
  const std::string id = utf8(runId);
  SQLite::Statement& q = c.cached(
      "INSERT OR REPLACE INTO \"recorded_nodes\" (\"run_id\", \"seq\", \"node_id\", \"node_type\", \"node_name\", "
      "\"settings_json\", \"started_at\", \"duration_us\", \"error\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  q.bind(1, id);
  q.bind(2, node.seq);
  q.bind(3, utf8(node.nodeId));
  q.bind(4, utf8(node.nodeType));
  q.bind(5, utf8(node.nodeName));
  q.bind(6, utf8(node.settingsJson));
  bindMilliseconds(q, 7, node.startedAt);
  q.bind(8, static_cast<int64_t>(node.durationUs));
  // NULL means the node did not fail. An error with empty text is stored as "", so load() can
  // still tell the two apart.
  if (node.error)
    q.bind(9, utf8(*node.error));
  else
    q.bind(9);
  q.exec();
  q.tryReset();

  qint64 stored = 0;
  SQLite::Statement& v = c.cached(
      "INSERT OR REPLACE INTO \"recorded_values\" (\"run_id\", \"seq\", \"direction\", \"port\", \"value\", "
      "\"full_bytes\", \"stored_bytes\") VALUES (?, ?, ?, ?, ?, ?, ?)");
  // One prepared statement serves all the values, so it is reset after each row before new values
  // are bound. Direction 0 marks an input and 1 an output; load() sorts them back by the same
  // numbers. With inputs of 100 and 50 stored bytes and an output of 30, stored ends at 180.
  const auto writeValues = [&](const QList<RecordedValue>& values, int direction) {
    for (const RecordedValue& value : values) {
      v.bind(1, id);
      v.bind(2, node.seq);
      v.bind(3, direction);
      v.bind(4, utf8(value.port));
      v.bind(5, utf8(value.text));
      v.bind(6, static_cast<int64_t>(value.fullBytes));
      v.bind(7, static_cast<int64_t>(value.storedBytes));
      v.exec();
      v.tryReset();
      v.clearBindings();
      stored += value.storedBytes;
    }
  };
  writeValues(node.inputs, 0);
  writeValues(node.outputs, 1);
  // Summed over the batch: the run's row holds the snapshot, which an
  // UPDATE per node would rewrite each time.
  if (stored > 0)
    c.addToTotal("UPDATE \"recorded_runs\" SET \"value_bytes\" = \"value_bytes\" + ? WHERE \"id\" = ?", id, stored);
}

void writeEnd(StoreConnection& c, const QString& runId, const QDateTime& endedAt, bool succeeded,
              const QString& error, const RunRetention& retention) {
  SQLite::Statement& q = c.cached(
      "UPDATE \"recorded_runs\" SET \"ended_at\" = ?, \"succeeded\" = ?, \"error\" = ? WHERE \"id\" = ?");
  bindMilliseconds(q, 1, endedAt);
  q.bind(2, succeeded ? 1 : 0);
  q.bind(3, utf8(error));
  q.bind(4, utf8(runId));
  q.exec();
  q.tryReset();
  // A never-saved graph's runs have the empty workflow id; they are a
  // workflow's runs like any other.
  std::optional<QString> workflowId;
  {
    // The caller passes only the run's id, so its workflow is looked up here. If no such run is
    // stored, the update above changed nothing, workflowId stays unset and retention is skipped.
    // The inner scope finalizes this read before retention deletes rows.
    SQLite::Statement owner(c.db(), "SELECT \"workflow_id\" FROM \"recorded_runs\" WHERE \"id\" = ?");
    owner.bind(1, utf8(runId));
    if (owner.executeStep()) workflowId = text(owner, 0);
  }
  if (workflowId) applyRetention(c, retention, workflowId);
}

int applyRetention(StoreConnection& c, const RunRetention& retention, const std::optional<QString>& workflowId) {
  c.writeTotals();  // the sizes below count what this batch wrote
  int removed = 0;
  // The oldest of each workflow beyond its share (of the one workflow when
  // given: a run that ends can only push out runs of its own).
  {
    const std::string where = workflowId ? " WHERE \"workflow_id\" = ?" : std::string();
    // Numbers each workflow's runs from the newest, starting at 1, and picks those past the share.
    // With a share of 200 and 203 runs, n of 201 to 203 are picked, the three oldest. A negative
    // share counts as 0, which picks every run in scope.
    const std::string over =
        "SELECT \"id\" FROM (SELECT \"id\", ROW_NUMBER() OVER (PARTITION BY \"workflow_id\" ORDER BY "
        "\"started_at\" DESC, rowid DESC) AS n FROM \"recorded_runs\"" + where + ") WHERE n > " +
        std::to_string(std::max(retention.runsPerWorkflow, 0));
    std::vector<std::string> binds;
    if (workflowId) binds.push_back(utf8(*workflowId));
    // Counted beforehand because removeRuns() doesn't say how many runs it deleted; a count of 0
    // also skips the deletes.
    SQLite::Statement count(c.db(), "SELECT COUNT(*) FROM (" + over + ")");
    for (size_t i = 0; i < binds.size(); ++i) count.bind(static_cast<int>(i) + 1, binds[i]);
    if (count.executeStep()) removed += count.getColumn(0).getInt();
    count.reset();
    if (removed > 0) removeRuns(c, over, binds);
  }
  // Then the oldest of all while the values take more than allowed; the run
  // still going (no end yet) is kept, as it is being written.
  qint64 total = storedValueBytes(c);
  // The total is lowered by each picked run's value_bytes instead of being summed again. With a
  // limit of 500, a total of 520 and oldest runs of 15, 10 and 40, the first two bring it to 495
  // and the third stays. If 64 runs are not enough, the next round queries the oldest that remain.
  while (total > retention.valueBytes) {
    SQLite::Statement oldest(c.db(),
                             "SELECT \"id\", \"value_bytes\" FROM \"recorded_runs\" WHERE \"ended_at\" IS NOT NULL "
                             "ORDER BY \"started_at\" ASC, rowid ASC LIMIT 64");
    std::vector<std::pair<std::string, qint64>> batch;
    while (oldest.executeStep() && total > retention.valueBytes) {
      batch.emplace_back(oldest.getColumn(0).getString(), oldest.getColumn(1).getInt64());
      total -= batch.back().second;
    }
    // Ends the read before rows are deleted from the table it walks.
    oldest.reset();
    // No ended run is left to remove, so the total can't fall further; without this the loop would
    // never finish.
    if (batch.empty()) break;
    std::string params;
    std::vector<std::string> ids;
    // Builds one placeholder per id, so three ids give "?, ?, ?", and ids keeps the same order for
    // binding.
    for (const auto& [id, bytes] : batch) {
      params += params.empty() ? "?" : ", ?";
      ids.push_back(id);
    }
    removeRuns(c, params, ids);
    removed += static_cast<int>(batch.size());
  }
  return removed;
}

// An empty workflowId means no filter here, so it lists all runs and not just those stored with an
// empty workflow id.
QList<RecordedRun> list(StoreConnection& c, const QString& workflowId, int limit) {
  std::string sql = kRunColumns;
  if (!workflowId.isEmpty()) sql += " WHERE \"workflow_id\" = ?";
  sql += " ORDER BY \"started_at\" DESC, rowid DESC LIMIT ?";
  SQLite::Statement q(c.db(), sql);
  int index = 1;
  if (!workflowId.isEmpty()) q.bind(index++, utf8(workflowId));
  // The limit is parameter 2 with the workflow filter and 1 without it. Zero or less becomes -1,
  // which SQLite takes as no limit.
  q.bind(index, limit > 0 ? limit : -1);
  QList<RecordedRun> runs;
  while (q.executeStep()) runs.append(readRun(q));
  return runs;
}

// Returns nullopt only when the run's row is missing; a run without nodes comes back with an empty
// list.
std::optional<RecordedRunDetail> load(StoreConnection& c, const QString& runId) {
  const std::string id = utf8(runId);
  RecordedRunDetail detail;
  {
    SQLite::Statement q(c.db(), std::string(kRunColumns) + " WHERE \"id\" = ?");
    q.bind(1, id);
    if (!q.executeStep()) return std::nullopt;
    detail.run = readRun(q);
  }
  {
    SQLite::Statement q(c.db(),
                        "SELECT \"seq\", \"node_id\", \"node_type\", \"node_name\", \"settings_json\", \"started_at\", "
                        "\"duration_us\", \"error\" FROM \"recorded_nodes\" WHERE \"run_id\" = ? ORDER BY \"seq\"");
    q.bind(1, id);
    while (q.executeStep()) {
      RecordedNode node;
      node.seq = q.getColumn(0).getInt();
      node.nodeId = text(q, 1);
      node.nodeType = text(q, 2);
      node.nodeName = text(q, 3);
      node.settingsJson = text(q, 4);
      node.startedAt = milliseconds(q, 5);
      node.durationUs = q.getColumn(6).getInt64();
      if (!q.getColumn(7).isNull()) node.error = text(q, 7);
      detail.nodes.append(node);
    }
  }
  {
    SQLite::Statement q(c.db(),
                        "SELECT \"seq\", \"direction\", \"port\", \"value\", \"full_bytes\", \"stored_bytes\" FROM "
                        "\"recorded_values\" WHERE \"run_id\" = ? ORDER BY \"seq\", \"direction\", \"port\"");
    q.bind(1, id);
    // Nodes and values are both sorted by seq, so one forward pass matches them and at never moves
    // back. With nodes 1, 2 and 4 and values for 1, 3 and 4, value 3 moves at on to node 4, finds
    // no match and is skipped, then value 4 is added there.
    qsizetype at = 0;
    while (q.executeStep()) {
      const int seq = q.getColumn(0).getInt();
      while (at < detail.nodes.size() && detail.nodes[at].seq < seq) ++at;
      if (at >= detail.nodes.size() || detail.nodes[at].seq != seq) continue;
      RecordedValue value{text(q, 2), text(q, 3), q.getColumn(4).getInt64(), q.getColumn(5).getInt64()};
      (q.getColumn(1).getInt() == 0 ? detail.nodes[at].inputs : detail.nodes[at].outputs).append(value);
    }
  }
  return detail;
}

// Deletes in the same order as removeRuns(), so no step leaves values or nodes whose run is
// already gone.
void clear(StoreConnection& c) {
  c.db().exec("DELETE FROM \"recorded_values\"");
  c.db().exec("DELETE FROM \"recorded_nodes\"");
  c.db().exec("DELETE FROM \"recorded_runs\"");
}

}  // namespace run_records
}  // namespace vantrell
