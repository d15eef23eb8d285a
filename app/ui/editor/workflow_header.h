#pragma once

#include "storage/live_query.h"
#include "storage/table_rows.h"
#include "workflow/editor/workflow_notice.h"

#include <QWidget>

#include <memory>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace vantrell {

class BusySpinner;
class StatePane;
class IconButton;
class ServiceContainer;
class ToggleSwitch;
class WorkflowChooser;
class WorkflowCommands;
class WorkflowListModel;
class WorkflowNotifier;

// The bar above the canvas: workflow chooser, new/rename/save/delete,
// export/import, the activation switch, reload, fit to view and "Run Now".
// It draws the editor state and the live list of saved workflows and hands
// every gesture to the workflow commands; the notice a command gives back is
// shown at the bottom of the window, in the look of its kind.
class WorkflowHeader : public QWidget {
  Q_OBJECT
 public:
  explicit WorkflowHeader(ServiceContainer& services, QWidget* parent = nullptr);
  ~WorkflowHeader() override;

 signals:
  // The fit-to-view button: the canvas shows every card.
  void fitToViewRequested();
  // The "Runs" button: the panel of recorded runs opens (true) or closes.
  void runsToggled(bool open);

 public:
  QPushButton* runsButton() const { return m_runs; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void buildChooser();
  void showEditorState();
  void showWorkflowList();
  void selectLoadedWorkflow();
  void choose(int index);
  void openRenameDialog();
  void openDeleteDialog();

  WorkflowCommands commands() const;
  // Runs a command and shows the notice it gives back, if any and if the
  // header is still there.
  void showNoticeOf(QCoro::Task<WorkflowNotice> command);
  // Runs work nobody waits for; its failure shows no notice.
  void start(QCoro::Task<void> work);

  ServiceContainer& m_services;
  std::shared_ptr<WorkflowNotifier> m_editor;
  std::shared_ptr<LiveQuery<SavedWorkflow>> m_list;

  IconButton* m_add = nullptr;
  StatePane* m_chooserPages = nullptr;
  BusySpinner* m_listSpinner = nullptr;
  QLabel* m_listError = nullptr;
  QLabel* m_noWorkflows = nullptr;
  WorkflowListModel* m_listModel = nullptr;
  WorkflowChooser* m_chooser = nullptr;
  IconButton* m_rename = nullptr;
  IconButton* m_save = nullptr;
  IconButton* m_delete = nullptr;
  IconButton* m_export = nullptr;
  IconButton* m_import = nullptr;
  QLabel* m_activeCaption = nullptr;
  ToggleSwitch* m_activeSwitch = nullptr;
  QLabel* m_triggerWarning = nullptr;
  IconButton* m_fit = nullptr;
  IconButton* m_reload = nullptr;
  QPushButton* m_runs = nullptr;
  QPushButton* m_run = nullptr;
};

}  // namespace vantrell
