/*
 * Shows one of three pages, the placeholder, the editable canvas or a recorded run's snapshot, and
 * picks it from two shared states. showState follows the editor and chooses between placeholder
 * and canvas; showRuns follows the run browser and brings the snapshot in or out. Both slots read
 * both states afresh, because either state can change without the other. A run wanted from another
 * workflow goes through takeWantedRun, which loads that workflow first and then lets the browser
 * take the run.
 */
#include "workflow_canvas.h"

#include "canvas_geometry.h"
#include "canvas_view.h"
#include "run_history_panel.h"
#include "run_snapshot_view.h"
#include "workflow_header.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"
#include "ui/theme/theme.h"
#include "workflow/editor/run_browser.h"
#include "workflow/editor/workflow_history.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/graph/workflow_json.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

#include <QLabel>
#include <QPalette>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrell {

WorkflowCanvas::WorkflowCanvas(ServiceContainer& services, QWidget* parent)
    : QWidget(parent),
      m_editor(services.read(workflowProvider)),
      m_history(services.read(workflowHistoryProvider)),
      m_browser(services.read(runBrowserProvider)),
      m_store(services.read(dbProvider)) {
  setObjectName(QStringLiteral("WorkflowCanvas"));
  Theme::fillGround(*this, canvas::kSurfaceColor);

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
  m_snapshotView = new RunSnapshotView(m_browser, services, m_body);
  m_body->addWidget(m_placeholder);
  m_body->addWidget(m_view);
  m_body->addWidget(m_snapshotView);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Only the body stretches, so opening the panel takes its width from the body.
  row->addWidget(m_body, 1);
  m_runsPanel = new RunHistoryPanel(services, this);
  m_runsPanel->hide();
  row->addWidget(m_runsPanel);
  column->addLayout(row, 1);

  connect(m_header, &WorkflowHeader::fitToViewRequested, m_view, &CanvasView::fitToView);
  connect(m_header, &WorkflowHeader::runsToggled, this, [this](bool open) {
    if (open && m_editor->state().isLoaded())
      detach(m_browser->openFor(m_editor->state().graph.id), this);
    else
      m_browser->close();
  });
  connect(m_editor.get(), &NotifierBase::changed, this, &WorkflowCanvas::showState);
  connect(m_browser.get(), &NotifierBase::changed, this, &WorkflowCanvas::showRuns);
  // The stack starts on its first page, the placeholder. A loaded workflow brings up the canvas
  // here, and showRuns may then put a snapshot in its place.
  showState();
  showRuns();
}

bool WorkflowCanvas::isSnapshotShown() const { return m_body->currentWidget() == m_snapshotView; }

void WorkflowCanvas::showRuns() {
  const RunBrowserState& runs = m_browser->state();
  // While a run is wanted, the panel, the button and the page stay as they are; a later browser
  // change without a wish sets them.
  if (!runs.wantedWorkflowId.isEmpty()) {
    takeWantedRun();
    return;
  }
  const bool loaded = m_editor->state().isLoaded();
  m_runsPanel->setVisible(runs.open && loaded);
  {
    // Showing the state is no request to open or close the panel.
    const QSignalBlocker quiet(m_header->runsButton());
    m_header->runsButton()->setChecked(runs.open && loaded);
  }
  if (!loaded) return;
  if (runs.showsSnapshot()) {
    m_body->setCurrentWidget(m_snapshotView);
  } else if (m_body->currentWidget() == m_snapshotView) {
    m_body->setCurrentWidget(m_view);
    m_view->sync(m_editor->state());
  }
}

void WorkflowCanvas::takeWantedRun() {
  const QString workflowId = m_browser->state().wantedWorkflowId;
  if (m_editor->state().graph.id == workflowId) {
    detach(m_browser->takeWanted(), this);
    return;
  }
  // The workflow is opened as the chooser opens it.
  auto open = [](QPointer<WorkflowCanvas> self, std::shared_ptr<AppDatabase> store,
                 std::shared_ptr<WorkflowNotifier> editor, std::shared_ptr<RunBrowser> browser,
                 QString workflowId) -> QCoro::Task<void> {
    auto reading = store->getWorkflowById(workflowId);
    const std::optional<SavedWorkflow> saved = co_await std::move(reading);
    // During the read the widget may have gone or another workflow may have been wanted. The newer
    // wish has started its own opening through showRuns and must not be cleared here.
    if (!self || browser->state().wantedWorkflowId != workflowId) co_return;
    if (saved) {
      try {
        editor->loadWorkflow(parseWorkflowJson(saved->contentJson, saved->isActive));
      } catch (const std::exception& e) {
        qWarning().noquote() << "The workflow" << workflowId << "could not be opened:" << e.what();
      }
    }
    // The editor's id tells whether the opening worked: a missing row and content that fails to
    // parse both end in the other branch.
    if (editor->state().graph.id == workflowId) {
      auto taking = browser->takeWanted();
      co_await std::move(taking);
    } else {
      // A wish left standing would make showRuns return early on every change and try the same
      // opening again.
      browser->want(QString(), QString());
    }
  };
  // Everything the coroutine needs is passed as an argument, because arguments are kept in its
  // frame, while captures would sit in the local closure, which is gone once this function
  // returns. The shared pointers keep store, editor and browser alive across the wait; the
  // QPointer only notices when the widget dies.
  detach(open(this, m_store, m_editor, m_browser, workflowId), this);
}

WorkflowCanvas::~WorkflowCanvas() = default;

bool WorkflowCanvas::isSurfaceShown() const { return m_body->currentWidget() == m_view; }

void WorkflowCanvas::showState() {
  const WorkflowState& state = m_editor->state();
  // takeWantedRun loads its workflow while the wish still stands, which brings control here. The
  // check for an empty wanted id keeps that load from opening the plain run list in between.
  const RunBrowserState& runs = m_browser->state();
  // Another workflow opened: the panel follows it, and a shown run of the
  // previous one goes.
  if (runs.open && state.isLoaded() && runs.workflowId != state.graph.id && runs.wantedWorkflowId.isEmpty())
    detach(m_browser->openFor(state.graph.id), this);
  if (!state.isLoaded()) {
    m_runsPanel->hide();
    if (m_body->currentWidget() != m_placeholder) {
      m_body->setCurrentWidget(m_placeholder);
      m_view->clearWorkflow();
    }
    return;
  }
  if (m_body->currentWidget() != m_view) {
    // Shown anew after a time without a workflow: unpanned at 1.0×. Another
    // workflow loaded into the shown canvas keeps the transform.
    if (m_body->currentWidget() != m_snapshotView || !m_browser->state().showsSnapshot()) {
      m_view->resetView();
      m_body->setCurrentWidget(m_view);
    }
  }
  // Also done behind a snapshot, so the hidden canvas keeps up with the editor.
  m_view->sync(state);
}

}  // namespace vantrell
