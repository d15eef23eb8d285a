/*
 * Lays out the editor's toolbar and keeps its widgets in step with two sources, the editor state
 * and the list of saved workflows. A change in either reaches showEditorState or showWorkflowList,
 * and both finish in selectLoadedWorkflow, which sets the chooser to the loaded workflow's row.
 * Gestures run the other way, as tasks made by commands(): showNoticeOf waits for a result to
 * post, start only sets the work going. The constructor builds all widgets before it connects the
 * sources and draws them for the first time, since the two slots touch nearly every widget.
 */
#include "workflow_header.h"

#include "workflow_chooser.h"
#include "workflow_list_model.h"

#include "ui/common/bottom_notice.h"
#include "ui/common/busy_spinner.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/icon_button.h"
#include "ui/common/state_pane.h"
#include "ui/common/text_input_dialog.h"
#include "ui/common/toggle_switch.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "platform/file_dialogs.h"
#include "storage/storage_providers.h"
#include "workflow/editor/workflow_commands.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

namespace vantrell {

namespace {

constexpr int kHeaderHeight = 56;
constexpr int kChooserWidth = 250;
// Left margin of each chooser page. The chooser is made narrower by the same amount, 250 - 6 =
// 244, so that it just fills its page.
constexpr int kPageIndent = 6;

// How each kind of notice looks.
BottomNotice::Options lookOf(WorkflowNotice::Kind kind) {
  using Look = BottomNotice::Kind;
  // Without a default label, a compiler that checks enum switches can point out a kind added
  // later. The last two kinds fall out to the plain look at the end, shown for 4000 ms. Options
  // left unnamed in a return keep their defaults.
  switch (kind) {
    case WorkflowNotice::Kind::saved:
      return {.kind = Look::success, .floating = true};
    case WorkflowNotice::Kind::exported:
    case WorkflowNotice::Kind::imported:
      return {.kind = Look::success, .durationMs = 4000};
    case WorkflowNotice::Kind::importFailed:
      return {.kind = Look::error};
    case WorkflowNotice::Kind::reloaded:
      return {.durationMs = 1000};
    case WorkflowNotice::Kind::runRefused:
    case WorkflowNotice::Kind::none:
      break;
  }
  return {.durationMs = 4000};
}

// One page of the chooser's stack, its content at the left and centred in height.
QWidget* chooserPage(QWidget* content, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(kPageIndent, 0, 0, 0);
  // Adding the content to the layout makes the page its parent, so the parent it was built with
  // holds only until here.
  row->addWidget(content, 0, Qt::AlignVCenter);
  row->addStretch(1);
  return page;
}

QLabel* glyphLabel(char16_t glyph, const QColor& colour, const QString& name, QWidget* parent) {
  auto* label = new QLabel(icons::glyph(glyph), parent);
  label->setObjectName(name);
  label->setFont(Theme::iconFont(22));
  // name() gives the colour as #rrggbb without its alpha, so a translucent colour would come out
  // opaque.
  label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
  return label;
}

}  // namespace

WorkflowHeader::WorkflowHeader(ServiceContainer& services, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_editor(services.read(workflowProvider)),
      m_list(services.read(workflowListProvider)) {
  setObjectName(QStringLiteral("workflowHeader"));
  setFixedHeight(kHeaderHeight);
  Theme::ensureFonts();

  auto* row = new QHBoxLayout(this);
  // The one pixel at the bottom keeps the widgets off the border line that paintEvent draws there.
  row->setContentsMargins(12, 0, 12, 1);
  row->setSpacing(2);

  m_add = new IconButton(icons::add, QStringLiteral("Add new Workflow"), QStringLiteral("addWorkflowButton"), this);
  row->addWidget(m_add);
  auto* symbol = glyphLabel(icons::workflow, Theme::accent, QStringLiteral("workflowSymbol"), this);
  row->addSpacing(6);
  row->addWidget(symbol);
  // Has to come before the next line, as it creates m_chooserPages.
  buildChooser();
  row->addWidget(m_chooserPages);
  row->addSpacing(4);

  m_rename = new IconButton(icons::rename, QStringLiteral("Rename Workflow"), QStringLiteral("renameWorkflowButton"), this);
  m_save = new IconButton(icons::save, QStringLiteral("Save Workflow"), QStringLiteral("saveWorkflowButton"), this);
  m_delete = new IconButton(icons::remove, QStringLiteral("Delete current Workflow"),
                            QStringLiteral("deleteWorkflowButton"), this);
  m_export = new IconButton(icons::exportFile, QStringLiteral("Export Workflow"), QStringLiteral("exportWorkflowButton"), this);
  m_import = new IconButton(icons::importFile, QStringLiteral("Import Workflow"), QStringLiteral("importWorkflowButton"), this);
  for (QWidget* w : {m_rename, m_save, m_delete, m_export, m_import}) row->addWidget(w);
  row->addStretch(1);

  m_activeCaption = new QLabel(QStringLiteral("Active Status:"), this);
  m_activeCaption->setObjectName(QStringLiteral("activeStatusCaption"));
  m_activeSwitch = new ToggleSwitch(this);
  m_activeSwitch->setObjectName(QStringLiteral("activeSwitch"));
  m_activeSwitch->setAccessibleName(QStringLiteral("Active Status"));
  // The buddy link tells assistive technology that the caption labels the switch.
  m_activeCaption->setBuddy(m_activeSwitch);
  m_triggerWarning = glyphLabel(icons::warning, Theme::warningGlyph, QStringLiteral("triggerWarning"), this);
  m_triggerWarning->setToolTip(QStringLiteral("Needs a Trigger Node!"));
  m_triggerWarning->setAccessibleName(QStringLiteral("Needs a Trigger Node!"));
  // Hidden, it keeps its place: the switch must not jump when a trigger comes or goes.
  QSizePolicy keepPlace = m_triggerWarning->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  m_triggerWarning->setSizePolicy(keepPlace);
  row->addWidget(m_activeCaption);
  row->addSpacing(6);
  row->addWidget(m_activeSwitch);
  row->addSpacing(6);
  row->addWidget(m_triggerWarning);
  row->addSpacing(8);

  m_fit = new IconButton(icons::fitToView, QStringLiteral("Fit to View"), QStringLiteral("fitToViewButton"), this);
  row->addWidget(m_fit);
  auto* separator = new QFrame(this);
  separator->setObjectName(QStringLiteral("headerSeparator"));
  separator->setFrameShape(QFrame::VLine);
  separator->setFixedSize(1, 28);
  separator->setStyleSheet(Theme::styleSheet(u"background-color: @divider; border: none;"));
  row->addSpacing(6);
  row->addWidget(separator);
  row->addSpacing(6);
  m_reload = new IconButton(icons::reload, QStringLiteral("Reload Workflow"), QStringLiteral("reloadWorkflowButton"), this);
  row->addWidget(m_reload);
  row->addSpacing(8);

  m_runs = new QPushButton(QStringLiteral("Runs"), this);
  m_runs->setObjectName(QStringLiteral("recordedRunsButton"));
  m_runs->setToolTip(QStringLiteral("Recorded runs"));
  m_runs->setAccessibleName(QStringLiteral("Runs"));
  m_runs->setAccessibleDescription(QStringLiteral("Recorded runs"));
  // The checked state mirrors whether the runs panel is open. WorkflowCanvas also sets it from
  // outside through runsButton(), with the button's signals blocked so that runsToggled is not
  // sent back.
  m_runs->setCheckable(true);
  m_runs->setIcon(glyphIcon(icons::runHistory, Qt::white, 18));
  m_runs->setIconSize(QSize(18, 18));
  m_runs->setCursor(Qt::PointingHandCursor);
  m_runs->setFont(Theme::textFont(14));
  // Among Qt style rules of equal weight the later one wins, so the order matters here: a checked
  // button keeps its picked background while hovered, and focus turns the border white even when
  // checked.
  m_runs->setStyleSheet(Theme::styleSheet(
      u"QPushButton { color: white; background-color: transparent; border: 1px solid @subtle; border-radius: 6px; "
      "padding: 6px 12px 6px 8px; }"
      "QPushButton:hover { background-color: @field; }"
      "QPushButton:checked { background-color: @pickedGround; border-color: @deepPurpleAccent; }"
      "QPushButton:focus { border-color: white; }"
      "QPushButton:disabled { color: @muted; border-color: @border; }"));
  row->addWidget(m_runs);
  row->addSpacing(8);

  m_run = new QPushButton(QStringLiteral("Run Now"), this);
  m_run->setObjectName(QStringLiteral("runNowButton"));
  m_run->setIcon(glyphIcon(icons::play, Qt::white, 20));
  m_run->setIconSize(QSize(20, 20));
  m_run->setCursor(Qt::PointingHandCursor);
  m_run->setFont(Theme::textFont(14, true));
  // The transparent border holds the pixel that the focus border fills, so the button does not
  // change size when it gains focus.
  m_run->setStyleSheet(Theme::styleSheet(
      u"QPushButton { color: white; background-color: @deepPurpleAccent; border: 1px solid transparent;"
      " border-radius: 6px; "
      "padding: 7px 16px 7px 10px; }"
      "QPushButton:hover { background-color: @headerButtonHover; }"
      "QPushButton:focus { border-color: white; }"
      "QPushButton:disabled { color: @muted; background-color: @border; }"));
  row->addWidget(m_run);

  // create, like setActive and rename below, gives back no notice, so it goes through start; the
  // commands that yield a WorkflowNotice go through showNoticeOf.
  connect(m_add, &QToolButton::clicked, this, [this] { start(commands().create()); });
  connect(m_rename, &QToolButton::clicked, this, &WorkflowHeader::openRenameDialog);
  connect(m_save, &QToolButton::clicked, this, [this] { showNoticeOf(commands().save()); });
  connect(m_delete, &QToolButton::clicked, this, &WorkflowHeader::openDeleteDialog);
  connect(m_export, &QToolButton::clicked, this,
          [this] { showNoticeOf(commands().exportWithDialog(m_services.read(fileDialogsProvider))); });
  connect(m_import, &QToolButton::clicked, this,
          [this] { showNoticeOf(commands().importWithDialog(m_services.read(fileDialogsProvider))); });
  // Only the wished position is passed on. The next editor change sets the switch again from the
  // graph's own flag, so the graph has the last word.
  connect(m_activeSwitch, &ToggleSwitch::clicked, this,
          [this](bool on) { start(commands().setActive(on)); });
  connect(m_fit, &QToolButton::clicked, this, &WorkflowHeader::fitToViewRequested);
  // Toggled, not clicked: assistive technology toggles a checkable button
  // without a click.
  connect(m_runs, &QPushButton::toggled, this, &WorkflowHeader::runsToggled);
  connect(m_reload, &QToolButton::clicked, this, [this] { showNoticeOf(commands().reload()); });
  connect(m_run, &QPushButton::clicked, this, [this] {
    // Reading the engine starts its load when nothing has asked for it yet;
    // the run itself takes only an engine that is ready now.
    showNoticeOf(commands().runNowAskingForSample(EngineReadiness::of(m_services),
                                                  m_services.read(fileDialogsProvider)));
  });

  connect(m_editor.get(), &NotifierBase::changed, this, &WorkflowHeader::showEditorState);
  connect(m_list.get(), &NotifierBase::changed, this, &WorkflowHeader::showWorkflowList);
  // The signals report only later changes, so the present state is drawn once by hand.
  showWorkflowList();
  showEditorState();
}

WorkflowHeader::~WorkflowHeader() = default;

// Builds one page for each state the list can be in; showWorkflowList chooses among them. The
// model exists before the chooser, which takes it in its constructor.
void WorkflowHeader::buildChooser() {
  m_chooserPages = new StatePane(this);
  m_chooserPages->setObjectName(QStringLiteral("workflowChooserPages"));
  m_chooserPages->setFixedWidth(kChooserWidth);

  m_listSpinner = new BusySpinner(20, this);
  m_listSpinner->setObjectName(QStringLiteral("workflowListSpinner"));
  m_listError = glyphLabel(icons::error, Theme::errorText, QStringLiteral("workflowListError"), this);
  m_listError->setAccessibleName(QStringLiteral("The workflows could not be loaded"));
  m_noWorkflows = new QLabel(QStringLiteral("Keine Workflows"), this);
  m_noWorkflows->setObjectName(QStringLiteral("noWorkflowsLabel"));
  m_noWorkflows->setStyleSheet(Theme::styleSheet(u"color: @muted;"));
  m_listModel = new WorkflowListModel(this);
  m_chooser = new WorkflowChooser(m_listModel, this);
  m_chooser->setObjectName(QStringLiteral("workflowChooser"));
  m_chooser->setAccessibleName(QStringLiteral("Workflow"));
  m_chooser->setFixedSize(kChooserWidth - kPageIndent, 34);

  m_chooserPages->setPage(StatePane::State::loading, chooserPage(m_listSpinner, m_chooserPages));
  m_chooserPages->setPage(StatePane::State::error, chooserPage(m_listError, m_chooserPages));
  m_chooserPages->setPage(StatePane::State::empty, chooserPage(m_noWorkflows, m_chooserPages));
  m_chooserPages->setPage(StatePane::State::content, chooserPage(m_chooser, m_chooserPages));
  // activated: only the user's choice, not the index moving when the list changes.
  connect(m_chooser, &QComboBox::activated, this, &WorkflowHeader::choose);
}

void WorkflowHeader::showEditorState() {
  const WorkflowState& state = m_editor->state();
  const bool loaded = state.isLoaded();
  // The list's type is spelled out because it mixes IconButton and QPushButton pointers, from
  // which no common type is deduced. Add and reload are left out and stay usable without a loaded
  // workflow.
  for (QWidget* w : std::initializer_list<QWidget*>{m_rename, m_save, m_delete, m_export, m_fit, m_runs, m_run})
    w->setEnabled(loaded);
  // Import depends on the list having a value, not on a loaded workflow. showWorkflowList sets it
  // by the same test, so the button is right whichever source changes first.
  m_import->setEnabled(WorkflowCommands::canImport(m_list->state().hasValue()));
  const bool hasTrigger = state.hasTriggerNode();
  m_activeSwitch->setEnabled(hasTrigger);
  m_activeCaption->setEnabled(hasTrigger);
  // Set even when the switch is disabled: without a trigger node the user cannot flip it, but it
  // still shows the stored flag.
  m_activeSwitch->setChecked(state.graph.isActive);
  m_triggerWarning->setVisible(!hasTrigger);
  selectLoadedWorkflow();
}

void WorkflowHeader::showWorkflowList() {
  const AsyncValue<QList<SavedWorkflow>>& list = m_list->state();
  StatePane::State page;
  // The order of the tests matters: the value is dereferenced only once loading and error have
  // been ruled out.
  if (list.isLoading()) {
    page = StatePane::State::loading;
  } else if (list.hasError()) {
    m_listError->setToolTip(list.error());
    page = StatePane::State::error;
  } else if (list.value()->isEmpty()) {
    page = StatePane::State::empty;
  } else {
    // Only this branch touches the model. In the other states the former rows stay in it, behind a
    // page that does not show the chooser.
    m_listModel->setRows(*list.value());
    page = StatePane::State::content;
  }
  m_chooserPages->showState(page);
  m_import->setEnabled(WorkflowCommands::canImport(list.hasValue()));
  // Comes after setRows, so that the loaded workflow is looked up among the new rows.
  selectLoadedWorkflow();
}

void WorkflowHeader::selectLoadedWorkflow() {
  // Gives -1 when no row has the loaded id, which empties the box and brings up its hint. If the
  // loaded workflow moves from row 2 to row 0, the index follows to 0; setCurrentIndex does not
  // emit activated, so choose is not called and nothing is opened again.
  const int index = m_listModel->indexOfId(m_editor->state().graph.id);
  if (m_chooser->currentIndex() != index) m_chooser->setCurrentIndex(index);
  m_chooser->update();  // the dot follows the row's flag even when the index stays
}

void WorkflowHeader::choose(int index) {
  if (index < 0 || index >= m_listModel->rowCount()) return;
  // An entry stands for its id: the first row with that id is opened.
  const SavedWorkflow row = m_listModel->rowAt(m_listModel->indexOfId(m_listModel->rowAt(index).id));
  // A refused row leaves the editor as it was: the chooser goes back to it.
  if (!commands().open(row)) selectLoadedWorkflow();
}

void WorkflowHeader::openRenameDialog() {
  auto* dialog = new TextInputDialog(
      {.title = QStringLiteral("Rename Workflow"), .text = m_editor->state().graph.name}, this);
  dialog->setObjectName(QStringLiteral("renameWorkflowDialog"));
  // open() below returns at once, so the new name arrives later through this signal. The commands
  // are made at that moment, not when the dialog appears.
  connect(dialog, &TextInputDialog::submitted, this,
          [this](const QString& name) { start(commands().rename(name)); });
  dialog->open();
}

void WorkflowHeader::openDeleteDialog() {
  const QString name = m_editor->state().graph.name;
  auto* dialog = new ConfirmDialog({.title = QStringLiteral("Delete Workflow?"),
                                    .text = QStringLiteral("Do You really want to delete '") + name +
                                            QStringLiteral("'?"),
                                    .confirmText = QStringLiteral("Delete"),
                                    .destructive = true},
                                   this);
  dialog->setObjectName(QStringLiteral("deleteWorkflowDialog"));
  // The action holds its own commands object and does not reach back into the header. It is
  // mutable because a captured object is otherwise const inside the call. The dialog receives what
  // deleteCurrent returns, so this command bypasses showNoticeOf.
  dialog->setAction([commands = commands()]() mutable { return commands.deleteCurrent(); });
  dialog->open();
}

// Made anew from the container for each gesture; the header keeps no commands object of its own.
WorkflowCommands WorkflowHeader::commands() const { return WorkflowCommands::fromContainer(m_services); }

void WorkflowHeader::showNoticeOf(QCoro::Task<WorkflowNotice> command) {
  // The lambda captures nothing and gets the pointer and the task as arguments, because it is a
  // temporary that is gone before the coroutine resumes, while arguments live on in the
  // coroutine's frame.
  detach(
      [](QPointer<WorkflowHeader> self, QCoro::Task<WorkflowNotice> command) -> QCoro::Task<void> {
        const WorkflowNotice notice = co_await std::move(command);
        // The header may have been destroyed during the wait, in which case the QPointer is null
        // and the notice is dropped.
        if (self && !notice.isEmpty()) BottomNotice::post(self, notice.text, lookOf(notice.kind));
      }(QPointer<WorkflowHeader>(this), std::move(command)),
      this);
}

void WorkflowHeader::start(QCoro::Task<void> work) { detach(std::move(work), this); }

void WorkflowHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Theme::surface);
  // The border takes the last pixel row, y = 55 at the fixed height of 56, and is painted after
  // the ground so that it stays visible.
  p.fillRect(QRect(0, height() - 1, width(), 1), Theme::border);
}

}  // namespace vantrell
