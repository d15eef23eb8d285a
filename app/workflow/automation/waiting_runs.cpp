#include "waiting_runs.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "core/detach.h"
#include "core/service_container.h"

namespace vantrell {

WaitingRuns::WaitingRuns(ServiceContainer* services, int maxPerWorkflow, Hooks hooks, QObject* parent)
    : QObject(parent), m_services(services), m_maxPerWorkflow(maxPerWorkflow), m_hooks(std::move(hooks)) {}

void WaitingRuns::offer(const QString& key, const GraphRef& graph, const Payload& payload) {
  std::shared_ptr<AsyncEntry<LocalAIEngine>> engine;
  try {
    engine = m_services->read(aiEngineProvider);
  } catch (const std::exception& e) {
    m_hooks.skip(key, graph, errorText(e));
    return;
  }
  // Events that wait go first: runs start in the order their events came.
  if (engine->state().hasValue() && m_waiting.empty()) {
    m_hooks.start(key, graph, payload, engine->valueOrNull());
    return;
  }
  if (engine->state().hasError() && m_waiting.empty()) {
    m_hooks.skip(key, graph, engine->state().error());
    return;
  }
  int& waiting = m_waitingPerWorkflow[graph->id];
  if (waiting >= m_maxPerWorkflow) {
    // Told once per wait; the rest are counted and told when the wait ends.
    if (m_overflowPerWorkflow[graph->id]++ == 0) {
      m_hooks.skip(key, graph,
                   QStringLiteral("%1 events of this workflow already wait for the language model to load.")
                       .arg(m_maxPerWorkflow));
    }
    return;
  }
  ++waiting;
  m_waiting.push_back(Event{key, graph, payload});
  if (!m_draining) {
    m_draining = true;
    detach(drainWhenLoaded(QPointer<WaitingRuns>(this)), this);
  }
}

QCoro::Task<void> WaitingRuns::drainWhenLoaded(QPointer<WaitingRuns> self) {
  while (self) {
    auto engine = self->m_services->read(aiEngineProvider);
    if (engine->state().isLoading()) {
      try {
        auto loading = engine->future();
        co_await std::move(loading);
      } catch (const std::exception&) {
      }
      // Read again: the settings may have changed (and the engine with them)
      // while this load ran.
      continue;
    }
    std::deque<Event> waiting = std::exchange(self->m_waiting, {});
    const QHash<QString, int> overflow = std::exchange(self->m_overflowPerWorkflow, {});
    self->m_waitingPerWorkflow.clear();
    self->m_draining = false;
    for (const Event& event : waiting) {
      if (!self) co_return;
      if (engine->state().hasValue())
        self->m_hooks.start(event.key, event.graph, event.payload, engine->valueOrNull());
      else
        self->m_hooks.skip(event.key, event.graph, engine->state().error());
    }
    for (auto it = overflow.constBegin(); self && it != overflow.constEnd(); ++it) {
      if (it.value() <= 1) continue;
      self->m_hooks.tellOverflow(it.key(), QStringLiteral("%1 events in all came while %2 already waited for the "
                                                          "language model to load.")
                                               .arg(it.value())
                                               .arg(self->m_maxPerWorkflow));
    }
    co_return;
  }
}

}  // namespace vantrell
