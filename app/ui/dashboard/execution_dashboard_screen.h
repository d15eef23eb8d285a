#pragma once

#include "workflow/runlog/log_filter.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QTableView;
class QTimer;

namespace vantrell {

class LogLineDelegate;
class LogListModel;
class ServiceContainer;
class StatePane;
class TriggerBoard;
class TriggerTableModel;

// The execution dashboard: the newest run-log lines, live, with the export
// and clear commands, a filter over the shown lines, and the triggers the
// automation has armed with their health. Draws the live log query, the
// filter and the trigger board; keeps no log state of its own.
class ExecutionDashboardScreen : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kTitle = QStringLiteral("Execution Dashboard");
  static inline const QString kSubtitle = QStringLiteral("Real-time log of all automated workflows");
  static inline const QString kWaitingText = QStringLiteral("> Waiting for execution events...");
  static inline const QString kNoMatchText = QStringLiteral("> No lines match the filter.");
  static inline const QString kErrorPrefix = QStringLiteral("Error loading the Logs:");
  static inline const QString kCopiedNotice = QStringLiteral("Log copied to clipboard!");
  static inline const QString kExportedPrefix = QStringLiteral("Export to:\n");
  static inline const QString kNothingToExport = QStringLiteral("No logs to export!");
  static inline const QString kExportFailedPrefix = QStringLiteral("Error during Export: ");
  static inline const QString kAllWorkflows = QStringLiteral("All workflows");
  static inline const QString kNoTriggers = QStringLiteral("No triggers are armed. Switch a workflow with a trigger to active.");

  explicit ExecutionDashboardScreen(ServiceContainer& services, QWidget* parent = nullptr);
  ~ExecutionDashboardScreen() override;

  const LogFilter& filter() const { return m_filter; }

 private:
  QWidget* buildHeader();
  QWidget* buildFilterRow();
  QWidget* buildLogPanel();
  QWidget* buildTriggerPanel();

  void refreshLogs();
  void refreshWorkflows();
  void refreshTriggers();
  void setFilter(LogFilter filter);
  void exportCsv();
  void clearLog();
  void scheduleLogRefresh();

  void prepareSomeLines();

  bool m_logRefreshQueued = false;
  // Next row to lay out ahead of its first paint.
  int m_nextToPrepare = 0;
  QTimer* m_prepare = nullptr;

  ServiceContainer& m_services;
  LogFilter m_filter;
  std::shared_ptr<TriggerBoard> m_board;

  LogListModel* m_logModel = nullptr;
  LogLineDelegate* m_logDelegate = nullptr;
  TriggerTableModel* m_triggerModel = nullptr;

  QPushButton* m_export = nullptr;
  QPushButton* m_clear = nullptr;
  QAbstractButton* m_errorsOnly = nullptr;
  QComboBox* m_workflow = nullptr;
  StatePane* m_logStack = nullptr;
  QLabel* m_logError = nullptr;
  QLabel* m_logEmpty = nullptr;
  QListView* m_logList = nullptr;
  QLabel* m_triggerStatus = nullptr;
  QTableView* m_triggerTable = nullptr;
};

}  // namespace vantrell
