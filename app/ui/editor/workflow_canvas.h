#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QStackedWidget;

namespace vantrell {

class AppDatabase;
class CanvasView;
class RunBrowser;
class RunHistoryPanel;
class RunSnapshotView;
class ServiceContainer;
class WorkflowHeader;
class WorkflowHistory;
class WorkflowNotifier;

// The workflow editor screen, route "/workflows": the header bar
// above either the placeholder text (no workflow loaded) or the canvas, and
// right of it the panel of recorded runs when open. It mirrors the editor
// state: every change of the state is brought to the canvas's items. While a
// recorded run is shown, its snapshot stands in for the canvas; the editor's
// state stays as it was.
class WorkflowCanvas : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kPlaceholderText =
      QStringLiteral("Please select an existing workflow or create a new one.");

  explicit WorkflowCanvas(ServiceContainer& services, QWidget* parent = nullptr);
  ~WorkflowCanvas() override;

  WorkflowHeader* header() const { return m_header; }
  QLabel* placeholder() const { return m_placeholder; }
  CanvasView* view() const { return m_view; }
  RunSnapshotView* snapshotView() const { return m_snapshotView; }
  RunHistoryPanel* runsPanel() const { return m_runsPanel; }
  // Whether the canvas (rather than the placeholder) is shown.
  bool isSurfaceShown() const;
  // Whether a recorded run's snapshot is shown instead of the editor's graph.
  bool isSnapshotShown() const;

 private:
  void showState();
  void showRuns();
  // A run asked for from another page: its workflow is opened, then the run.
  void takeWantedRun();

  std::shared_ptr<WorkflowNotifier> m_editor;
  std::shared_ptr<WorkflowHistory> m_history;
  std::shared_ptr<RunBrowser> m_browser;
  std::shared_ptr<AppDatabase> m_store;
  WorkflowHeader* m_header;
  QStackedWidget* m_body;
  QLabel* m_placeholder;
  CanvasView* m_view;
  RunSnapshotView* m_snapshotView;
  RunHistoryPanel* m_runsPanel;
};

}  // namespace vantrell
