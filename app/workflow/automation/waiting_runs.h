#pragma once

#include "workflow/graph/workflow_graph.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

class LocalAIEngine;
class ServiceContainer;

// The runs of trigger events and the language model they need: an event
// starts its run at once when the model is loaded, waits (in arrival order)
// while it loads, and is skipped with the reason when there is no model or it
// failed to load. No event disappears without a word: past the limit of
// waiting events per workflow the first one over is skipped with a line, and
// how many came in all is told when the wait ends.
class WaitingRuns : public QObject {
  Q_OBJECT
 public:
  using GraphRef = std::shared_ptr<const WorkflowGraph>;
  using Payload = QHash<QString, QString>;
  struct Hooks {
    // Starts the run of one event on the loaded engine.
    std::function<void(const QString& key, const GraphRef& graph, const Payload& payload,
                       std::shared_ptr<LocalAIEngine> engine)>
        start;
    // Skips the run of one event, and why.
    std::function<void(const QString& key, const GraphRef& graph, const QString& reason)> skip;
    // Tells how many events of a workflow came past the limit.
    std::function<void(const QString& workflowId, const QString& text)> tellOverflow;
  };

  WaitingRuns(ServiceContainer* services, int maxPerWorkflow, Hooks hooks, QObject* parent = nullptr);

  // One event of the trigger key: starts, keeps or skips its run.
  void offer(const QString& key, const GraphRef& graph, const Payload& payload);
  // Events kept until the language model has loaded.
  int size() const { return int(m_waiting.size()); }

 private:
  struct Event {
    QString key;
    GraphRef graph;
    Payload payload;
  };

  // Runs (or skips) the waiting events once the engine's load has settled.
  static QCoro::Task<void> drainWhenLoaded(QPointer<WaitingRuns> self);

  ServiceContainer* m_services;
  int m_maxPerWorkflow;
  Hooks m_hooks;
  std::deque<Event> m_waiting;
  QHash<QString, int> m_waitingPerWorkflow;
  QHash<QString, int> m_overflowPerWorkflow;
  bool m_draining = false;
};

}  // namespace vantrell
