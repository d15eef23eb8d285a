#pragma once

#include "workflow/engine/execution_engine.h"

#include "storage/run_records.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

namespace vantrell {

class AppDatabase;

// What the recorder keeps of a run.
struct RunRecordLimits {
  qint64 valueCapBytes = 64 * 1024;  // per port value, as UTF-8 JSON text
  RunRetention retention;
};

// How a recorded run began.
struct RunRecordStart {
  QString runId;  // RunRecorder::newRunId()
  WorkflowGraph graph;
  QString triggerNodeId;  // "" for a run by hand
  std::optional<QHash<QString, QString>> triggerPayload;
  QString replayOf;  // the run a replay repeats
};

// Records runs into the relational store: the workflow as it ran, and per
// node its inputs, outputs, duration and error. Secrets never enter the
// record. On the engine's path the recorder only takes references to the
// run's values and queues one step per node; turning them into text, the cap
// and the redaction happen on the store's worker, in the run log's batch.
class RunRecorder {
 public:
  static QString newRunId();

  // Queues the run's start and gives an observer that records each node and
  // the end, then passes every event on to `also`. A null db records nothing.
  static RunObserver record(std::shared_ptr<AppDatabase> db, RunRecordStart start, RunRecordLimits limits,
                            RunObserver also = {});

  // The value with every member under a "password" or "pass" key (in any
  // case) and every string that starts with "ENC:" replaced by "•••".
  static nlohmann::ordered_json redacted(const nlohmann::ordered_json& value);
  // The value as compact JSON text, redacted and cut to capBytes of UTF-8
  // (on a character boundary) followed by a marker saying how much was cut.
  static RecordedValue recordedValue(const QString& port, const nlohmann::ordered_json& value, qint64 capBytes);
  // " … [N bytes cut]": ends a value that was cut.
  static QString cutMarker(qint64 cutBytes);
};

}  // namespace vantrell
