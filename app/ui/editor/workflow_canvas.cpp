/*
 * Builds the editor screen as a header above a two-page stack and keeps the visible page in step
 * with the editor state. Each change signal from the notifier runs showState, which picks the
 * placeholder or the canvas and hands a loaded state on to the view. The header reaches the view
 * through one signal, fit to view; apart from that the two are not connected here.
 */
#include "workflow_canvas.h"

#include "canvas_geometry.h"
#include "canvas_view.h"
#include "workflow_header.h"

#include "core/service_container.h"
#include "ui/theme/theme.h"
#include "workflow/editor/workflow_history.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"

#include <QLabel>
#include <QPalette>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrell {

WorkflowCanvas::WorkflowCanvas(ServiceContainer& services, QWidget* parent)
    : QWidget(parent), m_editor(services.read(workflowProvider)), m_history(services.read(workflowHistoryProvider)) {
  setObjectName(QStringLiteral("WorkflowCanvas"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, canvas::kSurfaceColor);
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_header = new WorkflowHeader(services, this);
  column->addWidget(m_header);

  m_body = new QStackedWidget(this);
  m_placeholder = new QLabel(kPlaceholderText, m_body);
  m_placeholder->setObjectName(QStringLiteral("workflowPlaceholder"));
  m_placeholder->setAlignment(Qt::AlignCenter);
  m_placeholder->setWordWrap(true);
  m_placeholder->setFont(Theme::textFont(16));
  m_placeholder->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179);"));
  m_view = new CanvasView(m_editor, m_history, services, m_body);
  m_body->addWidget(m_placeholder);
  m_body->addWidget(m_view);
  column->addWidget(m_body, 1);

  connect(m_header, &WorkflowHeader::fitToViewRequested, m_view, &CanvasView::fitToView);
  connect(m_editor.get(), &NotifierBase::changed, this, &WorkflowCanvas::showState);
  // The signal reports later changes only, so the present state is brought in once by hand, after
  // all widgets exist.
  showState();
}

WorkflowCanvas::~WorkflowCanvas() = default;

bool WorkflowCanvas::isSurfaceShown() const { return m_body->currentWidget() == m_view; }

void WorkflowCanvas::showState() {
  const WorkflowState& state = m_editor->state();
  if (!state.isLoaded()) {
    // The first page added to a stack becomes current, so a first call without a workflow changes
    // nothing. Later the items are cleared once, on the switch, not on each unloaded state.
    if (m_body->currentWidget() != m_placeholder) {
      m_body->setCurrentWidget(m_placeholder);
      m_view->clearWorkflow();
    }
    return;
  }
  if (m_body->currentWidget() != m_view) {
    // Shown anew after a time without a workflow: unpanned at 1.0×. Another
    // workflow loaded into the shown canvas keeps the transform.
    m_view->resetView();
    m_body->setCurrentWidget(m_view);
  }
  m_view->sync(state);
}

}  // namespace vantrell
