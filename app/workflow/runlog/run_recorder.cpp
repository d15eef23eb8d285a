/*
 * Turns the events of a run into queued store steps: one for the start, one per node record and
 * one for the end. The callbacks only number the step, note the time and take hold of the values;
 * the queued lambdas later build the JSON text, redact it, cut long values and write the rows. A
 * shared Recording links the steps and lives as long as the observer or a pending step holds it.
 * The start is queued before the observer is returned, so it goes in ahead of the node and end
 * steps.
 */
#include "run_recorder.h"

#include "storage/app_database.h"
#include "workflow/graph/workflow_json.h"

#include <QDateTime>
#include <QUuid>

#include <atomic>
#include <utility>

namespace vantrell {
namespace {

// The whole key has to match, in any case: "Pass" does, "passport" does not.
bool isSecretKey(const std::string& key) {
  const QString k = QString::fromStdString(key);
  return k.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0 ||
         k.compare(QLatin1String("pass"), Qt::CaseInsensitive) == 0;
}

const std::string& redactedUtf8() {
  static const std::string text = run_records::kRedacted.toStdString();
  return text;
}

// Walks objects and arrays recursively and overwrites what it finds, so callers hand it their own
// copy, not the run's value.
void redactInPlace(nlohmann::ordered_json& value) {
  if (value.is_string()) {
    if (value.get_ref<const std::string&>().rfind("ENC:", 0) == 0) value = redactedUtf8();
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // A secret key masks its whole value, even an object or a number. A null stays null, so the
      // record still shows that nothing was set.
      if (isSecretKey(it.key()) && !it.value().is_null())
        it.value() = redactedUtf8();
      else
        redactInPlace(it.value());
    }
  } else if (value.is_array()) {
    for (auto& item : value) redactInPlace(item);
  }
}

QString redactedText(const nlohmann::ordered_json& value) { return jsonText(RunRecorder::redacted(value)); }

// What the steps of one run share.
struct Recording {
  QString runId;
  RunRecordLimits limits;
  std::shared_ptr<const WorkflowGraph> graph;
  int nextSeq = 0;  // owner thread only
};

}  // namespace

QString RunRecorder::newRunId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

nlohmann::ordered_json RunRecorder::redacted(const nlohmann::ordered_json& value) {
  nlohmann::ordered_json copy = value;
  redactInPlace(copy);
  return copy;
}

QString RunRecorder::cutMarker(qint64 cutBytes) {
  return QStringLiteral(" … [%1 bytes cut]").arg(cutBytes);
}

// Redaction comes before the cut, since a cut could otherwise split what it has to recognise.
// Example: the string héllo dumps to 8 bytes with its quotes; with a cap of 3, byte 3 is the
// second half of é, so keep backs up to 2 and the marker reports 6 bytes cut. A negative cap
// counts as 0.
RecordedValue RunRecorder::recordedValue(const QString& port, const nlohmann::ordered_json& value, qint64 capBytes) {
  nlohmann::ordered_json clean = value;
  redactInPlace(clean);
  // The replace handler substitutes invalid UTF-8; the default handler would throw here, inside
  // the store step.
  const std::string text = clean.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const auto full = static_cast<qint64>(text.size());
  if (full <= capBytes) return RecordedValue{port, QString::fromStdString(text), full, full};
  // Back up to the start of a UTF-8 character, so the kept part stays text.
  auto keep = static_cast<size_t>(std::max<qint64>(capBytes, 0));
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  const auto kept = static_cast<qint64>(keep);
  return RecordedValue{port, QString::fromUtf8(text.data(), static_cast<qsizetype>(keep)) + cutMarker(full - kept),
                       full, kept};
}

RunObserver RunRecorder::record(std::shared_ptr<AppDatabase> db, RunRecordStart start, RunRecordLimits limits,
                                RunObserver also) {
  if (!db) return also;
  auto recording = std::make_shared<Recording>();
  recording->runId = start.runId;
  recording->limits = limits;
  recording->graph = std::make_shared<const WorkflowGraph>(std::move(start.graph));

  {
    RecordedRun run;
    run.id = start.runId;
    run.workflowId = recording->graph->id;
    run.workflowName = recording->graph->name;
    run.triggerNodeId = start.triggerNodeId;
    run.replayOf = start.replayOf;
    run.startedAt = QDateTime::currentDateTime();
    std::optional<QHash<QString, QString>> payload = std::move(start.triggerPayload);
    db->queueStep([recording, run, payload](StoreConnection& c) mutable {
      // The snapshot is written here, on the worker, and once per try.
      run.snapshotJson = redactedText(recording->graph->toMap());
      // A missing payload leaves the field unset, while an empty one is written as an empty
      // object.
      if (payload) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (auto it = payload->constBegin(); it != payload->constEnd(); ++it)
          object[it.key().toStdString()] = it.value().toStdString();
        run.triggerPayloadJson = redactedText(object);
      }
      run_records::writeStart(c, run);
    });
  }

  RunObserver observer = std::move(also);
  observer.onNodeRecord = [db, recording, next = std::move(observer.onNodeRecord)](const NodeRecord& record) {
    // Numbered here and not in the step, so seq follows the order in which the engine reports the
    // nodes.
    const int seq = recording->nextSeq++;
    // Shared, not copied: the hashes only gain a reference here.
    NodeValues inputs = record.inputs;
    NodeValues outputs = record.outputs ? *record.outputs : NodeValues();
    std::optional<QString> error;
    if (record.errorText) error = *record.errorText;
    db->queueStep([recording, seq, nodeId = record.node.id, nodeType = record.node.type, nodeName = record.node.name,
                   inputs = std::move(inputs), outputs = std::move(outputs), error = std::move(error),
                   startedMs = record.startedMs, elapsedNs = record.elapsedNs](StoreConnection& c) {
      RecordedNode node;
      node.seq = seq;
      node.nodeId = nodeId;
      node.nodeType = nodeType;
      node.nodeName = nodeName;
      // Settings come from the graph as it was at the start; a node that is not in it gets an
      // empty object.
      const WorkflowNode* stored = recording->graph->nodes.find(nodeId);
      node.settingsJson = redactedText(stored ? stored->data : nlohmann::ordered_json::object());
      node.startedAt = QDateTime::fromMSecsSinceEpoch(startedMs);
      // Whole microseconds, rounded down: 1999 ns gives 1.
      node.durationUs = elapsedNs / 1000;
      node.error = error;
      const qint64 cap = recording->limits.valueCapBytes;
      for (auto it = inputs.constBegin(); it != inputs.constEnd(); ++it)
        node.inputs.append(recordedValue(it.key(), it.value(), cap));
      for (auto it = outputs.constBegin(); it != outputs.constEnd(); ++it)
        node.outputs.append(recordedValue(it.key(), it.value(), cap));
      run_records::writeNode(c, recording->runId, node);
    });
    if (next) next(record);
  };
  observer.onRunEnd = [db, recording, next = std::move(observer.onRunEnd)](bool succeeded, const QString& errorText) {
    // Taken before queueing, so the time is the run's end and not the moment the worker gets to
    // the step.
    const QDateTime endedAt = QDateTime::currentDateTime();
    db->queueStep([recording, endedAt, succeeded, errorText](StoreConnection& c) {
      run_records::writeEnd(c, recording->runId, endedAt, succeeded, errorText, recording->limits.retention);
    });
    if (next) next(succeeded, errorText);
  };
  return observer;
}

}  // namespace vantrell
