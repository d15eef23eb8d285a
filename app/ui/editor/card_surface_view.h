#pragma once

#include <QGraphicsView>

#include <memory>

namespace vantrell {

class CanvasScene;
class ServiceContainer;
class WorkflowHistory;

// What the editing canvas and a recorded run's view have in common: a
// frameless view without scroll bars over a CanvasScene of its own, whose
// transform only the view's own code moves, and whose cards get their
// settings forms as they come near what is shown.
class CardSurfaceView : public QGraphicsView {
  Q_OBJECT
 public:
  CanvasScene* canvasScene() const { return m_scene; }

  // Moves the content by the given viewport pixels.
  void panBy(const QPointF& viewportDelta);

 protected:
  // The scene draws the graph `history` edits.
  CardSurfaceView(std::shared_ptr<WorkflowHistory> history, ServiceContainer& services, QWidget* parent);
  ~CardSurfaceView() override;

  // The cards in view and around it (half a screen each way, so that panning
  // finds them ready) get their forms.
  void buildFormsNearView();

  std::shared_ptr<WorkflowHistory> m_history;
  CanvasScene* const m_scene;
};

}  // namespace vantrell
