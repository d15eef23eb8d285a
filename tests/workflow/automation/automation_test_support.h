#pragma once

#include "await_task.h"
#include "engine_test_support.h"
#include "manual_clock.h"
#include "scripted_engine.h"
#include "test_env.h"
#include "wait_until.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"
#include "workflow/automation/automation_service.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/graph/uuid.h"
#include "workflow/graph/workflow_json.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <memory>

#include <gtest/gtest.h>

namespace vantrell::test {

// Creates (or empties) a file, as a program dropping it into a watched folder does.
inline void touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// A workflow named after the type, of one node of that type with `data` over its defaults.
inline WorkflowGraph oneNode(const QString& type, const nlohmann::ordered_json& data, QString* nodeId = nullptr) {
  GraphBuilder b(QStringLiteral("Flow ") + type);
  const QString id = b.add(type, data);
  if (nodeId) *nodeId = id;
  return b.graph();
}

// A local time written as ISO 8601.
inline QDateTime at(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

// A window's container with a store in a temporary folder, a clock moved by
// hand and, unless told otherwise, a loaded engine; the service under test
// reads everything from it as in the application.
class AutomationRig {
 public:
  struct Line {
    QString workflowId;
    QString text;
    bool isError = false;
  };

  explicit AutomationRig(bool withEngine = true, std::chrono::milliseconds mailPollInterval = std::chrono::seconds(60),
                         AutomationService::Options tuned = {})
      : clock(std::make_shared<ManualClock>(QDateTime::fromString("2026-03-04T09:58:30", Qt::ISODate))) {
    const QString dir = freshDir("automation");
    container.preset(settingsPreferencesProvider, std::make_shared<PreferencesStore>(dir + "/preferences.ini"));
    db = std::make_shared<AppDatabase>(dir + "/store.sqlite");
    container.preset(dbProvider, db);
    if (withEngine) {
      // The trigger and routing nodes never ask the model anything.
      presetEngine(container, std::make_shared<ScriptedEngine>());
    }
    options = tuned;
    options.clock = clock;
    options.mailPollInterval = mailPollInterval;
    service = newService(db);
  }

  // Another service on `store` (another AppDatabase on the same file stands
  // for another process), reporting into this rig.
  std::shared_ptr<AutomationService> newService(std::shared_ptr<AppDatabase> store) {
    auto made = std::make_shared<AutomationService>(std::move(store), &container, options);
    made->setRunLineObserver([this](const QString& id, const QString& text, bool isError) {
      lines.append({id, text, isError});
    });
    QObject::connect(made.get(), &AutomationService::runStarted, [this](const QString& id) { started.append(id); });
    return made;
  }

  // Runs still going record into this rig: they end before it does.
  ~AutomationRig() {
    service.reset();
    awaitTask(waitForDetachedTasks());
    container.dispose();
  }

  // Stores the graph as a workflow row under a new id; gives the id.
  QString store(WorkflowGraph graph, bool active = true) {
    if (graph.id.isEmpty()) graph.id = newUuid();
    SavedWorkflow row{graph.id, graph.name, toJsonText(graph), active, QDateTime::currentDateTime()};
    awaitTask(db->saveWorkflow(row));
    return graph.id;
  }
  void storeRaw(const QString& id, const QString& json, bool active = true) {
    awaitTask(db->saveWorkflow(SavedWorkflow{id, QStringLiteral("raw"), json, active, QDateTime::currentDateTime()}));
  }
  void setActive(const QString& id, bool active) {
    auto row = awaitTask(db->getWorkflowById(id));
    row->isActive = active;
    awaitTask(db->saveWorkflow(*row));
  }

  void sync() { awaitTask(service->syncActiveWorkflows()); }

  // Lines of runs that ended (successfully or not).
  int finishedRuns() const {
    int n = 0;
    for (const Line& l : lines)
      n += (l.text == ExecutionEngine::kSuccessLine || l.text.startsWith(ExecutionEngine::kFatalPrefix)) ? 1 : 0;
    return n;
  }
  QStringList errorTexts() const {
    QStringList out;
    for (const Line& l : lines)
      if (l.isError) out << l.text;
    return out;
  }
  QStringList texts() const {
    QStringList out;
    for (const Line& l : lines) out << l.text;
    return out;
  }

  std::shared_ptr<ManualClock> clock;
  AutomationService::Options options;
  ServiceContainer container;
  std::shared_ptr<AppDatabase> db;
  std::shared_ptr<AutomationService> service;
  QList<Line> lines;
  QStringList started;
};

}  // namespace vantrell::test
