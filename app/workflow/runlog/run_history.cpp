/*
 * Loads recorded runs from the database and prepares them for viewing, replaying or exporting as
 * JSON. Only the two loading coroutines touch the database; the other functions work on the
 * records and graphs passed to them. A replay plan checks the recorded trigger against the current
 * graph before it takes over the stored payload. A snapshot or node settings that do not parse are
 * tolerated, but a stored payload that does not parse throws to the caller.
 */
#include "run_history.h"

#include "storage/app_database.h"
#include "workflow/graph/workflow_json.h"

#include "core/app_error.h"

namespace vantrell {
namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

nlohmann::ordered_json valueJson(const RecordedValue& value) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["port"] = utf8(value.port);
  // A cut value is not parsed, since shortened JSON is rarely valid and could even read as a
  // different value: 12345 cut to 123 is still a number. It goes out as text with its full size.
  if (value.cut()) {
    out["text"] = utf8(value.text);
    out["cut"] = true;
    out["fullBytes"] = value.fullBytes;
  } else {
    try {
      // The right side is evaluated before the key is created, so a failed parse leaves no null
      // "value" beside the "text" written below.
      out["value"] = parseJsonText(value.text);
    } catch (const std::exception&) {
      out["text"] = utf8(value.text);
    }
  }
  return out;
}

QString isoMs(const QDateTime& time) {
  // Local time is written without an offset; an invalid time gives an empty string.
  return time.isValid() ? time.toLocalTime().toString(Qt::ISODateWithMs) : QString();
}

}  // namespace

RunHistory::RunHistory(std::shared_ptr<AppDatabase> db) : m_db(std::move(db)) {}

// The id is taken by value so that the coroutine owns it while suspended.
QCoro::Task<QList<RecordedRun>> RunHistory::runsOf(QString workflowId, int limit) {
  auto db = m_db;
  auto listing = db->listRuns(std::move(workflowId), limit);
  co_return co_await std::move(listing);
}

QCoro::Task<std::optional<RunView>> RunHistory::open(QString runId) {
  auto db = m_db;
  auto loading = db->getRun(std::move(runId));
  std::optional<RecordedRunDetail> detail = co_await std::move(loading);
  if (!detail) co_return std::nullopt;
  RunView view;
  view.detail = std::move(*detail);
  try {
    // When parsing throws, the snapshot keeps its default state and the message is stored beside
    // it, so the recorded detail can still be shown.
    view.snapshot = parseWorkflowJson(view.detail.run.snapshotJson);
  } catch (const std::exception& e) {
    view.snapshotError = errorText(e);
  }
  co_return view;
}

std::optional<QHash<QString, QString>> RunHistory::payloadOf(const RecordedRun& run) {
  // No stored payload gives nullopt, which differs from the empty map returned for JSON that is
  // not an object. Strings lose their quotes and other values become compact JSON:
  // {"a":"hi","b":[1, 2]} gives hi and [1,2].
  if (run.triggerPayloadJson.isEmpty()) return std::nullopt;
  QHash<QString, QString> payload;
  const nlohmann::ordered_json object = parseJsonText(run.triggerPayloadJson);
  if (!object.is_object()) return payload;
  for (auto it = object.begin(); it != object.end(); ++it)
    payload.insert(QString::fromStdString(it.key()),
                   it.value().is_string() ? QString::fromStdString(it.value().get<std::string>())
                                          : QString::fromStdString(it.value().dump()));
  return payload;
}

QString RunHistory::triggerNodeOf(const WorkflowGraph& graph, const std::optional<QHash<QString, QString>>& payload) {
  if (!payload) return QString();
  for (auto it = payload->constBegin(); it != payload->constEnd(); ++it) {
    if (graph.nodes.contains(it.key())) return it.key();
    // A key may be a node id followed by "_out_" and a port. Searching from the end keeps ids that
    // contain the marker whole: "a_out_b_out_text" gives "a_out_b". A position of -1 (no marker)
    // or 0 (no id before it) is passed over.
    const qsizetype port = it.key().lastIndexOf(QLatin1String("_out_"));
    if (port > 0 && graph.nodes.contains(it.key().left(port))) return it.key().left(port);
  }
  return QString();
}

ReplayPlan RunHistory::planReplay(const RecordedRun& run, const WorkflowGraph& current) {
  ReplayPlan plan;
  plan.triggerNodeId = run.triggerNodeId;
  // A run without a recorded trigger id skips this check and cannot be refused.
  if (!run.triggerNodeId.isEmpty() && !current.nodes.contains(run.triggerNodeId)) {
    QString name = run.triggerNodeId;
    try {
      // The node is gone from the current graph, so its readable name can only come from the run's
      // own snapshot.
      const WorkflowGraph recorded = parseWorkflowJson(run.snapshotJson);
      if (const WorkflowNode* node = recorded.nodes.find(run.triggerNodeId)) name = node->name;
    } catch (const std::exception&) {
      // The id names it well enough.
    }
    // Both texts go into one arg() call, so a "%2" inside a node name is not taken for a
    // placeholder. A refused plan carries no payload, so the refusal has to be checked first.
    plan.refusal = QStringLiteral("Cannot run again with this input: the workflow no longer has the trigger "
                                  "node \"%1\" (%2) that started the recorded run.")
                       .arg(name, run.triggerNodeId);
    return plan;
  }
  plan.triggerPayload = payloadOf(run);
  return plan;
}

QString RunHistory::replayLine(const RecordedRun& run) {
  return QStringLiteral("🔁 Replay of run %1 with its recorded trigger input").arg(run.id);
}

nlohmann::ordered_json RunHistory::toJson(const RecordedRunDetail& detail) {
  const RecordedRun& run = detail.run;
  // The ordered type writes keys in the order they are assigned, so moving a line below changes
  // the exported layout.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = utf8(run.id);
  out["workflowId"] = utf8(run.workflowId);
  out["workflowName"] = utf8(run.workflowName);
  out["startedAt"] = utf8(isoMs(run.startedAt));
  // An unfinished run has a null end time, whereas "error" and "replayOf" are left out altogether
  // when empty.
  out["endedAt"] = run.finished() ? nlohmann::ordered_json(utf8(isoMs(run.endedAt))) : nlohmann::ordered_json();
  out["outcome"] = utf8(run.outcome());
  if (!run.error.isEmpty()) out["error"] = utf8(run.error);
  out["triggerNodeId"] = utf8(run.triggerNodeId);
  out["triggerPayload"] =
      run.triggerPayloadJson.isEmpty() ? nlohmann::ordered_json() : parseJsonText(run.triggerPayloadJson);
  if (!run.replayOf.isEmpty()) out["replayOf"] = utf8(run.replayOf);
  nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
  for (const RecordedNode& node : detail.nodes) {
    nlohmann::ordered_json n = nlohmann::ordered_json::object();
    n["id"] = utf8(node.nodeId);
    n["type"] = utf8(node.nodeType);
    n["name"] = utf8(node.nodeName);
    n["durationUs"] = node.durationUs;
    n["error"] = node.error ? nlohmann::ordered_json(utf8(*node.error)) : nlohmann::ordered_json();
    try {
      n["settings"] = parseJsonText(node.settingsJson);
    } catch (const std::exception&) {
      // Unreadable settings become an empty object, so one such node does not stop the export of
      // the whole run.
      n["settings"] = nlohmann::ordered_json::object();
    }
    nlohmann::ordered_json inputs = nlohmann::ordered_json::array();
    for (const RecordedValue& value : node.inputs) inputs.push_back(valueJson(value));
    nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
    for (const RecordedValue& value : node.outputs) outputs.push_back(valueJson(value));
    n["inputs"] = std::move(inputs);
    n["outputs"] = std::move(outputs);
    nodes.push_back(std::move(n));
  }
  out["nodes"] = std::move(nodes);
  return out;
}

}  // namespace vantrell
