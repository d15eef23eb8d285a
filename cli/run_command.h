#pragma once

#include "workflow/graph/workflow_graph.h"

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrell::cli {

// Exit statuses of "run".
constexpr int kRunSucceeded = 0;
constexpr int kRunFailed = 1;
constexpr int kUnusableInput = 2;
// The run succeeded, but not all of its lines reached the run log that
// --log-to-db asked for (a failed run still ends with kRunFailed).
constexpr int kRunLogLost = 3;

// "vantrell-cli run FILE.json ...": one run of an exported workflow without a
// window, its log lines on standard output. Returns the exit status.
int runCommand(QCoreApplication& app, const QStringList& args);

// One run of a workflow as "run" does it. With a store, the run is recorded
// there and its lines go to the run log; `firstLine`, when given, is logged
// before the run's own lines (a replay says so). Returns the exit status.
struct RunJob {
  WorkflowGraph graph;
  std::optional<QHash<QString, QString>> payload;
  bool logToDb = false;
  QString triggerNodeId;
  QString replayOf;
  QString firstLine;
};
int runWorkflow(QCoreApplication& app, RunJob job);

}  // namespace vantrell::cli
