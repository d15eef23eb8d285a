/*
 * Shows the execution log above a trigger table, with a filter row and buttons to export or clear
 * the log. Log changes queue refreshLogs, which applies m_filter, fills the list model and picks
 * the page of m_logStack. The filter controls reach the same refresh through setFilter, while
 * workflows and triggers each have their own. A zero-interval timer prepares log lines for the
 * delegate in small batches. Export and clear run as detached coroutines that hold the screen by
 * QPointer, because it can be destroyed before they finish.
 */
#include "execution_dashboard_screen.h"

#include "log_line_delegate.h"
#include "log_list_model.h"
#include "trigger_table_model.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "storage/app_database.h"
#include "storage/live_query.h"
#include "storage/storage_providers.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/busy_spinner.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/icon_button.h"
#include "ui/common/state_pane.h"
#include "ui/common/text_label.h"
#include "ui/common/toggle_switch.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "workflow/automation/automation_providers.h"
#include "workflow/automation/automation_service.h"
#include "workflow/automation/trigger_board.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/runlog_providers.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/editor/run_browser.h"
#include "startup/router.h"
#include "startup/router_providers.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrell {

namespace {

constexpr char16_t kSweepIcon = icons::deleteSweep;
const QColor kPanelColor = Theme::deepest;
const QColor kClearColor = Theme::danger;

QLabel* label(const QString& text, QWidget* parent, const QFont& font, const QColor& color) {
  return textLabel(text, font, color, parent);
}

// The focus border is needed because the first rule removes the native frame, leaving keyboard
// users no other mark. QColor::name() writes #rrggbb, so any transparency in the colours is
// dropped.
QString buttonStyle(const QColor& background, const QColor& hover) {
  return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                        " padding: 8px 16px; }"
                        "QPushButton:hover { background: %2; }"
                        "QPushButton:focus { border: 2px solid white; }")
      .arg(background.name(), hover.name());
}

// Both arguments are held by value in the coroutine: the shared_ptr keeps the service alive across
// the wait, and the QPointer turns null if the screen is destroyed meanwhile. The outcome is read
// from two strings: a failure text means an error, an empty path without one means there was
// nothing to export, and otherwise the path is shown.
QCoro::Task<void> exportFlow(QPointer<ExecutionDashboardScreen> screen, std::shared_ptr<LogService> log) {
  QString path;
  QString failure;
  try {
    auto exporting = log->exportLogsToCsv();
    path = co_await std::move(exporting);
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  // A screen closed while the export ran shows nothing.
  if (!screen) co_return;
  using Kind = BottomNotice::Kind;
  if (!failure.isEmpty())
    BottomNotice::post(screen, ExecutionDashboardScreen::kExportFailedPrefix + failure, {.kind = Kind::error});
  else if (path.isEmpty())
    BottomNotice::post(screen, ExecutionDashboardScreen::kNothingToExport, {.kind = Kind::success});
  else
    BottomNotice::post(screen, ExecutionDashboardScreen::kExportedPrefix + path, {.kind = Kind::success});
}

}  // namespace

ExecutionDashboardScreen::ExecutionDashboardScreen(ServiceContainer& services, QWidget* parent)
    : QWidget(parent), m_services(services) {
  setObjectName(QStringLiteral("ExecutionDashboardScreen"));
  Theme::fillGround(*this, Theme::background);

  // The models, the delegate and the board come first, since the panel builders below hand the
  // models and delegate to their views and the board is connected afterwards.
  m_logModel = new LogListModel(this);
  m_logDelegate = new LogLineDelegate(this);
  m_triggerModel = new TriggerTableModel(this);
  m_board = services.read(triggerBoardProvider);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);
  column->addWidget(buildHeader());
  column->addWidget(buildFilterRow());
  // The stretch factors share spare height three to one between log and triggers; the header and
  // filter row have no stretch.
  column->addWidget(buildLogPanel(), 3);
  column->addWidget(buildTriggerPanel(), 1);

  // Both listeners only queue their work, so models and widgets change in a later turn of the
  // event loop and not inside the provider's notification. The log listener also merges waiting
  // requests; the workflow listener queues one rebuild per notification.
  services.listen(executionLogsProvider, this, [this] { scheduleLogRefresh(); });
  services.listen(workflowListProvider, this, [this] {
    QMetaObject::invokeMethod(this, &ExecutionDashboardScreen::refreshWorkflows, Qt::QueuedConnection);
  });
  connect(m_board.get(), &TriggerBoard::changed, this, &ExecutionDashboardScreen::refreshTriggers);

  m_prepare = new QTimer(this);
  // A timer with interval 0 fires once per turn of the event loop, so input and painting get their
  // turn between batches.
  m_prepare->setInterval(0);
  connect(m_prepare, &QTimer::timeout, this, &ExecutionDashboardScreen::prepareSomeLines);
  // Starts over at row 0, because after an insertion or reset a remembered row number may stand
  // for another line.
  auto prepareFromTop = [this] {
    m_nextToPrepare = 0;
    m_prepare->start();
  };
  connect(m_logModel, &QAbstractItemModel::rowsInserted, this, prepareFromTop);
  connect(m_logModel, &QAbstractItemModel::modelReset, this, prepareFromTop);

  // The first fill, for data that was there before the listeners were attached. It must follow the
  // builders, as it writes to the widgets they create, and the model connections above, so that
  // these rows are prepared too.
  refreshLogs();
  refreshWorkflows();
  refreshTriggers();
}

ExecutionDashboardScreen::~ExecutionDashboardScreen() = default;

QWidget* ExecutionDashboardScreen::buildHeader() {
  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("dashboardHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  auto* title = label(kTitle, header, Theme::textFont(24, true), Qt::white);
  title->setObjectName(QStringLiteral("dashboardTitle"));
  auto* subtitle = label(kSubtitle, header, Theme::textFont(14), Theme::muted);
  subtitle->setObjectName(QStringLiteral("dashboardSubtitle"));
  titles->addWidget(title);
  titles->addWidget(subtitle);
  row->addLayout(titles);
  row->addStretch();

  m_export = new QPushButton(glyphIcon(icons::exportFile, Qt::white, 18), QStringLiteral("Export CSV"), header);
  m_export->setObjectName(QStringLiteral("dashboardExportButton"));
  m_export->setAccessibleName(QStringLiteral("Export CSV"));
  m_export->setFont(Theme::textFont(14, true));
  m_export->setCursor(Qt::PointingHandCursor);
  m_export->setStyleSheet(buttonStyle(Theme::surface.lighter(140), Theme::hover.lighter(150)));
  connect(m_export, &QPushButton::clicked, this, &ExecutionDashboardScreen::exportCsv);
  row->addWidget(m_export);

  m_clear = new QPushButton(glyphIcon(kSweepIcon, Qt::white, 18), QStringLiteral("Clear Log"), header);
  m_clear->setObjectName(QStringLiteral("dashboardClearButton"));
  m_clear->setAccessibleName(QStringLiteral("Clear Log"));
  m_clear->setFont(Theme::textFont(14, true));
  m_clear->setCursor(Qt::PointingHandCursor);
  m_clear->setStyleSheet(buttonStyle(kClearColor, kClearColor.lighter(120)));
  connect(m_clear, &QPushButton::clicked, this, &ExecutionDashboardScreen::clearLog);
  row->addWidget(m_clear);
  return header;
}

QWidget* ExecutionDashboardScreen::buildFilterRow() {
  auto* holder = new QWidget(this);
  holder->setObjectName(QStringLiteral("dashboardFilterRow"));
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);

  m_errorsOnly = new ToggleSwitch(holder);
  m_errorsOnly->setObjectName(QStringLiteral("dashboardErrorsOnly"));
  m_errorsOnly->setAccessibleName(QStringLiteral("Errors only"));
  m_errorsOnly->setFocusPolicy(Qt::StrongFocus);
  // Changes a copy and leaves m_filter alone: setFilter compares the new filter with the current
  // one, and a direct change to the member would look like no change and skip the refresh.
  connect(m_errorsOnly, &QAbstractButton::toggled, this, [this](bool on) {
    LogFilter next = m_filter;
    next.errorsOnly = on;
    setFilter(next);
  });
  row->addWidget(m_errorsOnly);
  auto* errorsLabel = label(QStringLiteral("Errors only"), holder, Theme::textFont(14), Qt::white);
  errorsLabel->setBuddy(m_errorsOnly);
  row->addWidget(errorsLabel);
  row->addSpacing(16);

  m_workflow = new QComboBox(holder);
  m_workflow->setObjectName(QStringLiteral("dashboardWorkflowFilter"));
  m_workflow->setAccessibleName(QStringLiteral("Workflow shown"));
  m_workflow->setFont(Theme::textFont(14));
  m_workflow->setMinimumWidth(240);
  m_workflow->setCursor(Qt::PointingHandCursor);
  // The entry for all workflows carries an empty id, which is also how the filter says that no
  // workflow is chosen. refreshWorkflows puts the same entry first on each rebuild.
  m_workflow->addItem(kAllWorkflows, QString());
  // activated comes only from the user's choice, unlike currentIndexChanged. So refreshWorkflows
  // can clear and refill the box without disturbing the filter.
  connect(m_workflow, &QComboBox::activated, this, [this](int i) {
    LogFilter next = m_filter;
    next.workflowId = m_workflow->itemData(i).toString();
    setFilter(next);
  });
  row->addWidget(m_workflow);
  row->addStretch();
  return holder;
}

QWidget* ExecutionDashboardScreen::buildLogPanel() {
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("dashboardLogPanel"));
  // The selector names this one object, so the border and background are not passed on to the
  // labels and the list inside the panel.
  panel->setStyleSheet(QStringLiteral("#dashboardLogPanel { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(kPanelColor.name(), Theme::border.name()));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(12, 10, 6, 10);

  m_logStack = new StatePane(panel);
  m_logStack->setSpinner(28, QStringLiteral("dashboardLogLoading"));

  m_logError = label(QString(), m_logStack, Theme::textFont(14), LogLineDelegate::kErrorColor);
  m_logError->setObjectName(QStringLiteral("dashboardLogError"));
  m_logError->setAlignment(Qt::AlignCenter);
  m_logError->setWordWrap(true);
  // Error text is shown literally; with automatic format detection, a message containing tags
  // could be rendered as rich text.
  m_logError->setTextFormat(Qt::PlainText);

  m_logEmpty = label(kWaitingText, m_logStack, LogLineDelegate::lineFont(), LogLineDelegate::kTimeColor);
  m_logEmpty->setObjectName(QStringLiteral("dashboardLogEmpty"));
  m_logEmpty->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  m_logList = new QListView(m_logStack);
  m_logList->setObjectName(QStringLiteral("dashboardLogList"));
  m_logList->setAccessibleName(QStringLiteral("Execution log"));
  m_logList->setModel(m_logModel);
  m_logList->setItemDelegate(m_logDelegate);
  m_logList->setFrameShape(QFrame::NoFrame);
  m_logList->setMouseTracking(true);
  m_logList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_logList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_logList->setResizeMode(QListView::Adjust);
  m_logList->setSelectionMode(QAbstractItemView::NoSelection);
  m_logList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_logList->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // A click on a line of a recorded run opens that run in the editor; the
  // wait lets a double click (which copies the line) win.
  auto* opener = new QTimer(this);
  opener->setSingleShot(true);
  opener->setInterval(QApplication::doubleClickInterval());
  connect(m_logList, &QListView::clicked, this, [this, opener](const QModelIndex& index) {
    // Lines without a run id belong to no recorded run, so a click on them does nothing.
    if (!index.isValid() || index.data(LogListModel::RunIdRole).toString().isEmpty()) return;
    // The ids are copied onto the timer instead of keeping the index, since the model may get new
    // rows during the wait. With a single timer, a click on another recorded line replaces the ids
    // and restarts the wait, so only the last one clicked opens.
    opener->setProperty("workflowId", index.data(LogListModel::WorkflowIdRole));
    opener->setProperty("runId", index.data(LogListModel::RunIdRole));
    opener->start();
  });
  connect(opener, &QTimer::timeout, this, [this, opener] {
    // The wanted run is named before the route changes, so the request is already in place when
    // navigation begins.
    m_services.read(runBrowserProvider)
        ->want(opener->property("workflowId").toString(), opener->property("runId").toString());
    m_services.read(routerProvider)->go(QStringLiteral("/workflows"));
  });
  connect(m_logList, &QListView::doubleClicked, this, [this, opener](const QModelIndex& index) {
    // The first click of a double click has already started the wait. Stopping it comes before the
    // validity check, so a double click never navigates, whatever it hit.
    opener->stop();
    if (!index.isValid()) return;
    QApplication::clipboard()->setText(index.data(LogListModel::CopyTextRole).toString());
    BottomNotice::post(this, kCopiedNotice, {.durationMs = 1000, .floating = true});
  });

  m_logStack->setPage(StatePane::State::error, m_logError);
  m_logStack->setPage(StatePane::State::empty, m_logEmpty);
  m_logStack->setPage(StatePane::State::content, m_logList);
  column->addWidget(m_logStack);
  return panel;
}

QWidget* ExecutionDashboardScreen::buildTriggerPanel() {
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("dashboardTriggerPanel"));
  panel->setMinimumHeight(170);
  // As with the log panel, the object name in the selector keeps the frame off the children.
  panel->setStyleSheet(QStringLiteral("#dashboardTriggerPanel { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(Theme::surface.name(), Theme::border.name()));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(6);
  auto* titleRow = new QHBoxLayout();
  auto* title = label(QStringLiteral("Triggers"), panel, Theme::textFont(16, true), Qt::white);
  title->setObjectName(QStringLiteral("dashboardTriggersTitle"));
  titleRow->addWidget(title);
  titleRow->addSpacing(12);
  m_triggerStatus = label(QString(), panel, Theme::textFont(13), Theme::muted);
  m_triggerStatus->setObjectName(QStringLiteral("dashboardTriggerStatus"));
  m_triggerStatus->setTextFormat(Qt::PlainText);
  titleRow->addWidget(m_triggerStatus, 1);
  column->addLayout(titleRow);

  m_triggerTable = new QTableView(panel);
  m_triggerTable->setObjectName(QStringLiteral("dashboardTriggerTable"));
  m_triggerTable->setAccessibleName(QStringLiteral("Triggers"));
  m_triggerTable->setModel(m_triggerModel);
  m_triggerTable->setFrameShape(QFrame::NoFrame);
  m_triggerTable->setFont(Theme::textFont(13));
  m_triggerTable->setShowGrid(false);
  m_triggerTable->setWordWrap(false);
  m_triggerTable->setTextElideMode(Qt::ElideRight);
  m_triggerTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_triggerTable->setSelectionMode(QAbstractItemView::SingleSelection);
  m_triggerTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_triggerTable->verticalHeader()->setVisible(false);
  m_triggerTable->verticalHeader()->setDefaultSectionSize(26);
  QHeaderView* header = m_triggerTable->horizontalHeader();
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionResizeMode(QHeaderView::Interactive);
  // The last column takes the width left over by the fixed starting widths below; the user can
  // still drag the others, as the sections are interactive.
  header->setStretchLastSection(true);
  header->resizeSection(TriggerTableModel::WorkflowColumn, 200);
  header->resizeSection(TriggerTableModel::KindColumn, 80);
  header->resizeSection(TriggerTableModel::ArmedColumn, 160);
  header->resizeSection(TriggerTableModel::FiredColumn, 160);
  header->resizeSection(TriggerTableModel::RunsColumn, 100);
  m_triggerTable->setStyleSheet(
      QStringLiteral("QTableView { background: transparent; color: white; selection-background-color: %1; }"
                     "QHeaderView::section { background: %2; color: %3; border: none;"
                     " border-bottom: 1px solid %4; padding: 4px 6px; }")
          .arg(Theme::hover.name(), Theme::surface.name(), Theme::muted.name(), Theme::border.name()));
  column->addWidget(m_triggerTable, 1);
  return panel;
}

void ExecutionDashboardScreen::scheduleLogRefresh() {
  // The live list delivers at most once per interval; several deliveries
  // waiting in the queue still cost one refresh.
  if (m_logRefreshQueued) return;
  // Stays set from the first request until refreshLogs starts. Five notifications before that make
  // one refresh, which reads the newest state when it runs.
  m_logRefreshQueued = true;
  QMetaObject::invokeMethod(this, &ExecutionDashboardScreen::refreshLogs, Qt::QueuedConnection);
}

void ExecutionDashboardScreen::refreshLogs() {
  // Cleared before the early returns below; otherwise a refresh that finds the data loading would
  // block all later queued ones.
  m_logRefreshQueued = false;
  auto live = m_services.read(executionLogsProvider);
  // This is a reference into the object held by live, so live has to stay in scope as long as
  // state is used.
  const auto& state = live->state();
  if (state.isLoading()) {
    // The spinner is only for an empty list. Lines already shown stay in view while data loads
    // again.
    if (m_logModel->rowCount() == 0) m_logStack->showState(StatePane::State::loading);
    return;
  }
  if (state.hasError()) {
    m_logError->setText(kErrorPrefix + QLatin1Char('\n') + state.error());
    m_logStack->showState(StatePane::State::error);
    return;
  }
  const QList<ExecutionLog>& all = *state.value();
  // The model is filled first because its row count after filtering decides the page. With 50
  // entries and none that pass the filter, the count is 0 but all is not empty, so the text is
  // kNoMatchText; with no entries at all it is kWaitingText.
  m_logModel->setRows(m_filter.apply(all));
  if (m_logModel->rowCount() > 0) {
    m_logStack->showState(StatePane::State::content);
    return;
  }
  m_logEmpty->setText(all.isEmpty() ? kWaitingText : kNoMatchText);
  m_logStack->showState(StatePane::State::empty);
}

void ExecutionDashboardScreen::refreshWorkflows() {
  auto live = m_services.read(workflowListProvider);
  // Without a value, while loading or after a failure, the box keeps its present entries.
  if (!live->state().hasValue()) return;
  // Sorts its own copy, so the provider's list keeps its order. The comparison ignores case:
  // "beta" and "Alpha" come out as Alpha, beta.
  QList<SavedWorkflow> workflows = *live->state().value();
  std::sort(workflows.begin(), workflows.end(), [](const SavedWorkflow& a, const SavedWorkflow& b) {
    return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
  });
  m_workflow->clear();
  m_workflow->addItem(kAllWorkflows, QString());
  // An empty id counts as listed from the start, because the entry for all workflows stands for
  // it; otherwise an extra blank entry would be added below.
  bool chosenListed = m_filter.workflowId.isEmpty();
  for (const SavedWorkflow& w : workflows) {
    m_workflow->addItem(w.name.isEmpty() ? w.id : w.name, w.id);
    chosenListed = chosenListed || w.id == m_filter.workflowId;
  }
  // A chosen workflow deleted since keeps its lines shown, under its id.
  if (!chosenListed) m_workflow->addItem(m_filter.workflowId, m_filter.workflowId);
  // Clearing the box lost the selection, so it is found again by id, not by position or name:
  // sorting can move entries, and two workflows may share a name.
  m_workflow->setCurrentIndex(m_workflow->findData(m_filter.workflowId));
}

void ExecutionDashboardScreen::refreshTriggers() {
  m_triggerModel->setRows(m_board->rows());
  // One line of status for several conditions, so the order is the priority: a nonzero elsewhere()
  // hides a read error, and a read error hides the note that there are no triggers. With rows and
  // no trouble the line is blank.
  if (m_board->elsewhere() != 0)
    m_triggerStatus->setText(TriggerBoard::elsewhereText(m_board->elsewhere()));
  else if (!m_board->readError().isEmpty())
    m_triggerStatus->setText(QStringLiteral("The trigger records could not be read: ") + m_board->readError());
  else if (m_board->rows().isEmpty())
    m_triggerStatus->setText(kNoTriggers);
  else
    m_triggerStatus->clear();
  // The warning colour goes with the first case only. It is set on each refresh, so the label
  // returns to the muted colour when that case ends.
  m_triggerStatus->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(m_board->elsewhere() != 0 ? Theme::warningText.name() : Theme::muted.name()));
}

void ExecutionDashboardScreen::prepareSomeLines() {
  // A few rows per turn of the event loop: a burst of new lines never waits
  // behind this.
  constexpr int kRowsPerTurn = 8;
  // The width is read anew on each turn, so after a resize the remaining rows are prepared for the
  // new width.
  const int width = m_logList->viewport()->width();
  // The row count caps the batch. With 20 rows the turns end at 8, 16 and 20, and the third stops
  // the timer; if rows have vanished and end lies below m_nextToPrepare, the loop does nothing and
  // the timer stops as well.
  const int end = std::min(m_logModel->rowCount(), m_nextToPrepare + kRowsPerTurn);
  if (!m_logList->isVisible() || width <= 0) {
    m_prepare->stop();
    return;
  }
  for (; m_nextToPrepare < end; ++m_nextToPrepare) m_logDelegate->prepare(m_logModel->index(m_nextToPrepare), width);
  if (m_nextToPrepare >= m_logModel->rowCount()) m_prepare->stop();
}

void ExecutionDashboardScreen::setFilter(LogFilter filter) {
  // Choosing the same entry again ends here, without filtering the whole log once more.
  if (filter == m_filter) return;
  m_filter = std::move(filter);
  // setChecked would otherwise emit toggled and call setFilter again from within this call. The
  // blocker lasts until the function returns.
  QSignalBlocker blocker(m_errorsOnly);
  m_errorsOnly->setChecked(m_filter.errorsOnly);
  refreshLogs();
}

void ExecutionDashboardScreen::exportCsv() {
  // No error callback is passed, since exportFlow turns exceptions derived from std::exception
  // into a notice itself.
  detach(exportFlow(this, m_services.read(logServiceProvider)), this);
}

namespace {

// Shared by the ways a clear can fail: the direct clear, the dialog's action and its alternative
// button.
void tellClearFailed(QPointer<QWidget> screen, const QString& error) {
  BottomNotice::post(screen, QStringLiteral("The log could not be cleared: ") + error,
                     {.kind = BottomNotice::Kind::error});
}

// With recorded runs in the store, asks whether they go too; without, clears
// the log at once as before.
QCoro::Task<void> clearFlow(QPointer<ExecutionDashboardScreen> screen, std::shared_ptr<LogService> log) {
  // Exceptions from this question and from the direct clear below are not caught here; they reach
  // the error callback that clearLog gives to detach.
  auto asking = log->hasRecordedRuns();
  const bool runs = co_await std::move(asking);
  // The screen may have gone during the wait, and it is needed below as the dialog's parent.
  // Returning here also means that nothing is cleared for a closed screen.
  if (!screen) co_return;
  if (!runs) {
    // false leaves recorded runs alone, so a run recorded after the question was answered is not
    // removed unasked.
    auto clearing = log->clearLog(false);
    co_await std::move(clearing);
    co_return;
  }
  auto* dialog = new ConfirmDialog({.title = QStringLiteral("Clear Log"),
                                    .text = QStringLiteral("Also clear the recorded runs? They keep what each node "
                                                           "received and passed on in past runs."),
                                    .confirmText = QStringLiteral("Clear Runs Too"),
                                    .destructive = true,
                                    .alternativeText = QStringLiteral("Only the Log"),
                                    .alternativeNote = QStringLiteral("Only the Log keeps the recorded runs.")},
                                   screen);
  dialog->setObjectName(QStringLiteral("dashboardClearDialog"));
  // open() returns at once and this coroutine ends before the user answers, so the callbacks take
  // copies of the log service and this pointer instead of references to local variables.
  const QPointer<QWidget> where(screen.data());
  dialog->setAction([log, where]() -> QCoro::Task<void> {
    // The dialog's action runs apart from clearFlow, so its errors do not reach the callback in
    // clearLog and are reported here.
    try {
      auto clearing = log->clearLog(true);
      co_await std::move(clearing);
    } catch (const std::exception& e) {
      tellClearFailed(where, errorText(e));
    }
  });
  // Handles the middle choice: the log goes, the runs stay. Confirming is covered by the action
  // above, and any other result, such as cancelling, leaves both untouched. With screen as
  // context, the connection ends when the screen is destroyed.
  QObject::connect(dialog, &QDialog::finished, screen, [log, where](int result) {
    if (result != ConfirmDialog::kAlternative) return;
    detach(log->clearLog(false), where, [where](const QString& error) { tellClearFailed(where, error); });
  });
  dialog->open();
}

}  // namespace

void ExecutionDashboardScreen::clearLog() {
  // The callback holds the screen weakly too, because an error can arrive after a long wait.
  detach(clearFlow(this, m_services.read(logServiceProvider)), this,
         [self = QPointer<QWidget>(this)](const QString& error) { tellClearFailed(self, error); });
}

}  // namespace vantrell
