#pragma once

#include <QWidget>

#include <functional>

class QStackedWidget;
class QTabBar;

namespace vantrell {

class ServiceContainer;

// The trainer workspace: the dataset builder, the agent playground and the
// retrieval tuner on tabs. A tool is built when its tab is first shown.
class TrainerWorkspace : public QWidget {
  Q_OBJECT
 public:
  static inline const QStringList kTabs = {QStringLiteral("Dataset Builder"), QStringLiteral("Agent Playground"),
                                           QStringLiteral("RAG Tuner")};

  explicit TrainerWorkspace(ServiceContainer& services, QWidget* parent = nullptr);

  QTabBar* tabBar() const { return m_tabs; }
  // The tool of a tab, built if it was not yet.
  QWidget* tool(int index);

 private:
  void show(int index);

  ServiceContainer& m_services;
  QTabBar* m_tabs = nullptr;
  QStackedWidget* m_stack = nullptr;
  QList<QWidget*> m_tools;
};

}  // namespace vantrell
