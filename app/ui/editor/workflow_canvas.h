#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QStackedWidget;

namespace vantrell {

class CanvasView;
class ServiceContainer;
class WorkflowHeader;
class WorkflowHistory;
class WorkflowNotifier;

// The workflow editor screen, route "/workflows": the header bar
// above either the placeholder text (no workflow loaded) or the canvas. It
// mirrors the editor state: every change of the state is brought to the
// canvas's items.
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
  // Whether the canvas (rather than the placeholder) is shown.
  bool isSurfaceShown() const;

 private:
  void showState();

  std::shared_ptr<WorkflowNotifier> m_editor;
  std::shared_ptr<WorkflowHistory> m_history;
  WorkflowHeader* m_header;
  QStackedWidget* m_body;
  QLabel* m_placeholder;
  CanvasView* m_view;
};

}  // namespace vantrell
