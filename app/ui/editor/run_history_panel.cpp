/*
 * Shows the recorded runs and, for the chosen run and card, the values at each port as a tree or
 * as paged text. The panel keeps little state of its own: clicks go to the shared RunBrowser,
 * whose change signal leads back to showState(), and that redraws from the browser's state.
 * Changes in the editor take the same way, because the run list is built with the editor's graph.
 * From showState() the path goes down to showPort() for one value and to showPage() for one page
 * of its text. m_portsOf remembers which run and card are on show, so repeated signals leave the
 * user's place alone.
 */
#include "run_history_panel.h"

#include "run_list_model.h"

#include "ai/engine_readiness.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "ui/common/bottom_notice.h"
#include "ui/theme/theme.h"
#include "workflow/editor/run_browser.h"
#include "workflow/editor/workflow_commands.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vantrell {
namespace {

// Shared by the panel's buttons, and set on each button by itself rather than on the panel.
QString buttonStyle() {
  return Theme::styleSheet(
    u"QPushButton { color: white; background-color: @field; border: 1px solid @subtle; border-radius: 6px; "
    "padding: 5px 10px; }"
    "QPushButton:hover { background-color: @border; }"
    "QPushButton:focus { border-color: white; }"
    "QPushButton:disabled { color: @disabledText; border-color: @border; }");
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAccessibleName(text);
  b->setCursor(Qt::PointingHandCursor);
  b->setFont(Theme::textFont(13));
  b->setStyleSheet(buttonStyle());
  return b;
}

QLabel* label(const QString& name, QWidget* parent, int size = 13, bool bold = false) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setFont(Theme::textFont(size, bold));
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color: white;"));
  return l;
}

QString scalarText(const nlohmann::ordered_json& value) {
  // Strings are shown bare, while dump() would put quotes around them and escape their contents.
  // Other scalars use their JSON form: 42, true, null.
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(value.dump());
}

// Declared ahead because the two functions call each other, one level of nesting at a time.
void addJson(QTreeWidgetItem* parent, const QString& key, const nlohmann::ordered_json& value);

// Fills an item that already carries its key: the value, or the count of
// what it holds with one child item per member.
void fillJson(QTreeWidgetItem* item, const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    // For {"a": [1, 2]} the item shows {1}, its child "a" shows [2], and below that the children 0
    // and 1 show the values 1 and 2.
    item->setText(1, QStringLiteral("{%1}").arg(value.size()));
    for (auto it = value.begin(); it != value.end(); ++it) addJson(item, QString::fromStdString(it.key()), it.value());
  } else if (value.is_array()) {
    item->setText(1, QStringLiteral("[%1]").arg(value.size()));
    int i = 0;
    for (const auto& element : value) addJson(item, QString::number(i++), element);
  } else {
    item->setText(1, scalarText(value));
    // The tooltip shows what the column cuts off, but stops at 2000 characters so that a huge
    // string does not fill the screen.
    item->setToolTip(1, scalarText(value).left(2000));
  }
}

void addJson(QTreeWidgetItem* parent, const QString& key, const nlohmann::ordered_json& value) {
  // Constructing the item with a parent appends it there and hands over ownership.
  auto* item = new QTreeWidgetItem(parent);
  item->setText(0, key);
  fillJson(item, value);
}

}  // namespace

// Builds the controls once, connects them, and only then calls showState(), which touches nearly
// all of them. Later changes show, hide and refill these same controls.
RunHistoryPanel::RunHistoryPanel(ServiceContainer& services, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_browser(services.read(runBrowserProvider)),
      m_editor(services.read(workflowProvider)) {
  setObjectName(QStringLiteral("runHistoryPanel"));
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);

  auto* title = label(QStringLiteral("runHistoryTitle"), this, 15, true);
  title->setText(QStringLiteral("Recorded runs"));
  column->addWidget(title);

  m_status = label(QStringLiteral("runListStatus"), this);
  m_status->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 160);"));
  column->addWidget(m_status);

  m_model = new RunListModel(this);
  m_list = new QListView(this);
  m_list->setObjectName(QStringLiteral("runList"));
  m_list->setAccessibleName(QStringLiteral("Recorded runs"));
  m_list->setModel(m_model);
  m_list->setUniformItemSizes(true);
  m_list->setFont(Theme::textFont(13));
  m_list->setStyleSheet(Theme::styleSheet(
      u"QListView { background: @sourceBox; color: white; border: 1px solid @border; border-radius: 6px; }"
      // Without a background of its own an unselected row is drawn by the
      // base style, which ignores the padding: rows would shift on selection.
      "QListView::item { background: transparent; padding: 5px 6px; }"
      "QListView::item:selected { background: @pickedGround; color: white; }"
      "QListView:focus { border-color: @deepPurpleAccent; }"));
  column->addWidget(m_list, 2);

  m_runError = label(QStringLiteral("runSnapshotError"), this);
  m_runError->setStyleSheet(Theme::styleSheet(u"color: @redAccent;"));
  m_runError->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(m_runError);

  m_runActions = new QWidget(this);
  auto* actions = new QHBoxLayout(m_runActions);
  actions->setContentsMargins(0, 0, 0, 0);
  m_back = button(QStringLiteral("Back to editing"), QStringLiteral("backToEditingButton"), m_runActions);
  m_again = button(QStringLiteral("Run again with this input"), QStringLiteral("runAgainButton"), m_runActions);
  actions->addWidget(m_back);
  actions->addWidget(m_again, 1);
  column->addWidget(m_runActions);

  m_detail = new QWidget(this);
  m_detail->setObjectName(QStringLiteral("runNodeDetail"));
  auto* detail = new QVBoxLayout(m_detail);
  detail->setContentsMargins(0, 4, 0, 0);
  detail->setSpacing(6);
  m_nodeTitle = label(QStringLiteral("runNodeTitle"), m_detail, 14, true);
  // Alone (no card chosen yet) the hint stays under the buttons.
  m_nodeTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_nodeError = label(QStringLiteral("runNodeError"), m_detail, 12);
  m_nodeError->setStyleSheet(Theme::styleSheet(u"color: @redAccent;"));
  m_nodeError->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_ports = new QComboBox(m_detail);
  m_ports->setObjectName(QStringLiteral("runPortChooser"));
  m_ports->setAccessibleName(QStringLiteral("Port"));
  m_ports->setFont(Theme::textFont(13));
  m_tree = new QTreeWidget(m_detail);
  m_tree->setObjectName(QStringLiteral("runValueTree"));
  m_tree->setAccessibleName(QStringLiteral("Value"));
  m_tree->setColumnCount(2);
  m_tree->setHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
  m_tree->header()->setStretchLastSection(true);
  m_tree->setFont(Theme::textFont(12));
  m_tree->setStyleSheet(Theme::styleSheet(
      u"QTreeWidget { background: @sourceBox; color: white; border: 1px solid @border; }"
      "QTreeWidget::item { padding: 3px 2px; }"
      // The style's own highlight is light: white text on it could not be read.
      "QTreeWidget::item:selected { background: @pickedGround; color: white; }"
      "QTreeWidget:focus { border-color: @deepPurpleAccent; }"
      "QHeaderView::section { background: @field; color: white; border: none; padding: 4px 6px; }"));
  m_text = new QPlainTextEdit(m_detail);
  m_text->setObjectName(QStringLiteral("runValueText"));
  m_text->setAccessibleName(QStringLiteral("Value"));
  m_text->setReadOnly(true);
  m_text->setFont(QFont(QStringLiteral("monospace"), 10));
  m_text->setStyleSheet(Theme::styleSheet(u"QPlainTextEdit { background: @sourceBox; color: white; border: 1px solid @border; }"));
  m_pager = new QWidget(m_detail);
  auto* pager = new QHBoxLayout(m_pager);
  pager->setContentsMargins(0, 0, 0, 0);
  m_previous = button(QStringLiteral("Previous page"), QStringLiteral("runValuePreviousPage"), m_pager);
  m_pageLabel = label(QStringLiteral("runValuePageLabel"), m_pager, 12);
  m_pageLabel->setAlignment(Qt::AlignCenter);
  m_next = button(QStringLiteral("Next page"), QStringLiteral("runValueNextPage"), m_pager);
  pager->addWidget(m_previous);
  pager->addWidget(m_pageLabel, 1);
  pager->addWidget(m_next);
  m_copy = button(QStringLiteral("Copy value"), QStringLiteral("runValueCopy"), m_detail);
  detail->addWidget(m_nodeTitle);
  detail->addWidget(m_nodeError);
  detail->addWidget(m_ports);
  detail->addWidget(m_tree, 1);
  detail->addWidget(m_text, 1);
  detail->addWidget(m_pager);
  detail->addWidget(m_copy, 0, Qt::AlignRight);
  column->addWidget(m_detail, 3);

  // A double click (or a style that activates on a single click) sends both
  // signals for one choice: the run already open or opening is not read again.
  auto open = [this](const QModelIndex& index) {
    const QString runId = index.data(RunListModel::RunIdRole).toString();
    const RunBrowserState& state = m_browser->state();
    // A run whose reading failed is neither loading nor chosen, so clicking it again gets past
    // this check and tries once more.
    if (runId == state.chosenRunId && (state.loadingRun || state.chosen)) return;
    detach(m_browser->choose(runId), this);
  };
  connect(m_list, &QListView::activated, this, open);
  connect(m_list, &QListView::clicked, this, open);
  connect(m_back, &QPushButton::clicked, this, [this] { m_browser->backToEditing(); });
  connect(m_again, &QPushButton::clicked, this, &RunHistoryPanel::runAgain);
  // Sent for the user's choice of a port; showState() blocks this signal while it refills the
  // list.
  connect(m_ports, &QComboBox::currentIndexChanged, this, &RunHistoryPanel::showPort);
  // Keys that unfold deeper sit further in: the column widens to show them
  // whole, once the unfolding is done (a layout in the middle of unfolding
  // many items at once leaves the view drawing some of them folded).
  connect(m_tree, &QTreeWidget::itemExpanded, this, [this] { m_tree->resizeColumnToContents(0); },
          Qt::QueuedConnection);
  // The paging buttons only move the number; showPage() brings it back into range.
  connect(m_previous, &QPushButton::clicked, this, [this] {
    --m_page;
    showPage();
  });
  connect(m_next, &QPushButton::clicked, this, [this] {
    ++m_page;
    showPage();
  });
  connect(m_copy, &QPushButton::clicked, this, [this] {
    const RunBrowserState& state = m_browser->state();
    if (!state.showsSnapshot()) return;
    // The rows are worked out again from the browser's state, in the order the chooser was filled
    // from, so its index fits them. The copy holds the value's whole text, not just the page on
    // show or the unfolded part of the tree.
    const QList<PortValueRow> rows = RunBrowser::portRows(*state.chosen, state.selectedNodeId);
    const int i = m_ports->currentIndex();
    if (i >= 0 && i < rows.size()) QApplication::clipboard()->setText(RunBrowser::readableText(rows[i].value));
  });
  connect(m_browser.get(), &NotifierBase::changed, this, &RunHistoryPanel::showState);
  connect(m_editor.get(), &NotifierBase::changed, this, &RunHistoryPanel::showState);
  // The browser may already hold runs, and no change signal would come for those.
  showState();
}

RunHistoryPanel::~RunHistoryPanel() = default;

// Runs on each change of the browser or the editor, so it has to bear being called often with
// nothing new. The upper part is refreshed on each call; the detail below is rebuilt only when
// another run or card is on show.
void RunHistoryPanel::showState() {
  const RunBrowserState& state = m_browser->state();
  m_model->setRuns(state.runs, m_editor->state().graph);
  // The order matters: an error comes before the rest, and "Reading" appears only while there is
  // nothing to show. A refresh of a filled list therefore keeps its count in view.
  if (!state.listError.isEmpty())
    m_status->setText(QStringLiteral("The runs could not be read: ") + state.listError);
  else if (state.listing && state.runs.isEmpty())
    m_status->setText(QStringLiteral("Reading the runs…"));
  else if (state.runs.isEmpty())
    m_status->setText(QStringLiteral("No recorded runs yet."));
  else
    m_status->setText(state.runs.size() == 1 ? QStringLiteral("1 run")
                                             : QStringLiteral("%1 runs, newest first").arg(state.runs.size()));
  const int row = m_model->rowOf(state.chosenRunId);
  // Set only when it differs, so that a repeated signal does not scroll the list back to the
  // chosen row.
  if (row >= 0 && m_list->currentIndex().row() != row) m_list->setCurrentIndex(m_model->index(row));
  if (row < 0 && state.chosenRunId.isEmpty()) m_list->clearSelection();

  m_runError->setVisible(!state.runError.isEmpty());
  m_runError->setText(state.runError);
  // The label is as tall as its wrapped text at the panel's width: a long
  // reader error is read whole, not clipped to a line.
  if (!state.runError.isEmpty()) m_runError->setFixedHeight(m_runError->heightForWidth(kWidth - 24));
  // Shown as soon as a run is chosen, even while it loads or after it failed, so there is a way
  // back to editing. Running again needs the recording itself and waits until it is loaded.
  m_runActions->setVisible(!state.chosenRunId.isEmpty());
  m_again->setEnabled(state.chosen != nullptr);

  const bool hasCard = state.showsSnapshot() && !state.selectedNodeId.isEmpty();
  m_detail->setVisible(state.showsSnapshot());
  if (!state.showsSnapshot()) {
    // Forgetting the key makes the detail be filled anew when a snapshot is shown again, even for
    // the same run and card.
    m_portsOf.clear();
    return;
  }
  if (!hasCard) {
    m_nodeTitle->setText(QStringLiteral("Choose a card to see what it received and passed on."));
    showTitleAsHint(true);
    m_nodeError->hide();
    m_ports->hide();
    m_tree->hide();
    m_text->hide();
    m_pager->hide();
    m_copy->hide();
    m_portsOf.clear();
    return;
  }
  const QString key = state.chosenRunId + QLatin1Char('/') + state.selectedNodeId;
  // The same run and card are already on show. Going on would reset the chosen port, the page and
  // whatever the user has unfolded in the tree.
  if (key == m_portsOf) return;
  m_portsOf = key;
  // Looked up in the run's snapshot, not in the editor's graph, so the name is the one the card
  // had when it ran. If the snapshot has no such node, the id stands in for the name.
  const WorkflowNode* node = state.chosen->snapshot->nodes.find(state.selectedNodeId);
  const RecordedNode* recorded = RunBrowser::recordedNode(*state.chosen, state.selectedNodeId);
  QString title = node ? node->name : state.selectedNodeId;
  switch (RunBrowser::markOf(*state.chosen, state.selectedNodeId)) {
    case RunBrowser::Mark::succeeded: title += QStringLiteral(" · ✓"); break;
    case RunBrowser::Mark::failed: title += QStringLiteral(" · ✗"); break;
    case RunBrowser::Mark::notRun: title += QStringLiteral(" · did not run"); break;
  }
  // Microseconds become milliseconds with one decimal: 12345 is shown as 12.3 ms. A card without a
  // record gets no time.
  if (recorded) title += QStringLiteral(" · %1 ms").arg(double(recorded->durationUs) / 1000.0, 0, 'f', 1);
  m_nodeTitle->setText(title);
  showTitleAsHint(false);
  m_nodeError->setVisible(recorded && recorded->error);
  // The text is emptied when there is no error, so that the last card's message does not linger in
  // the hidden label.
  m_nodeError->setText(recorded && recorded->error ? *recorded->error : QString());
  const QList<PortValueRow> rows = RunBrowser::portRows(*state.chosen, state.selectedNodeId);
  {
    // Clearing and refilling moves the current index, and each move would run showPort() on a list
    // that is only half filled.
    const QSignalBlocker quiet(m_ports);
    m_ports->clear();
    for (const PortValueRow& r : rows) m_ports->addItem(r.label);
  }
  m_ports->setVisible(!rows.isEmpty());
  m_copy->setVisible(!rows.isEmpty());
  // Without ports there is nothing for showPort() to show, and it would return early and leave the
  // last card's value in view.
  if (rows.isEmpty()) {
    m_tree->hide();
    m_text->hide();
    m_pager->hide();
    return;
  }
  m_ports->setCurrentIndex(0);
  // Called directly because the first item added to an empty combo box becomes the current one.
  // The index is already 0 by now, so setCurrentIndex(0) sends no signal.
  showPort();
}

void RunHistoryPanel::showTitleAsHint(bool hint) {
  // A new style sheet restyles the label: only when the look changes.
  if (hint == m_titleIsHint) return;
  m_titleIsHint = hint;
  m_nodeTitle->setFont(hint ? Theme::textFont(13) : Theme::textFont(14, true));
  m_nodeTitle->setStyleSheet(hint ? Theme::styleSheet(u"color: @softText;") : QStringLiteral("color: white;"));
}

// Shows the value of the port chosen in the list, as a tree if it can be folded and as paged text
// otherwise. Exactly one of the two views is visible afterwards.
void RunHistoryPanel::showPort() {
  const RunBrowserState& state = m_browser->state();
  if (!state.showsSnapshot()) return;
  const QList<PortValueRow> rows = RunBrowser::portRows(*state.chosen, state.selectedNodeId);
  const int i = m_ports->currentIndex();
  // An empty chooser has the index -1.
  if (i < 0 || i >= rows.size()) return;
  const RecordedValue& value = rows[i].value;
  if (const std::optional<nlohmann::ordered_json> tree = RunBrowser::foldable(value)) {
    m_tree->clear();
    auto* root = new QTreeWidgetItem(m_tree);
    root->setText(0, rows[i].label);
    fillJson(root, *tree);
    // Opens the root and its direct members, so two levels below the root can be seen; deeper ones
    // stay folded until the user opens them.
    m_tree->expandToDepth(1);
    m_tree->resizeColumnToContents(0);
    m_tree->show();
    m_text->hide();
    m_pager->hide();
    return;
  }
  m_tree->hide();
  m_text->show();
  // Kept whole in a member, so that turning a page only cuts out another piece and does not make
  // the text again.
  m_pageText = RunBrowser::readableText(value);
  m_page = 0;
  showPage();
}

void RunHistoryPanel::showPage() {
  const int pages = RunBrowser::pageCount(m_pageText);
  // Pages count from 0 here and from 1 in the label: of three pages the last has m_page 2 and
  // reads "Page 3 of 3". pageCount() has to give at least 1, or the upper bound would fall below
  // the lower one.
  m_page = qBound(0, m_page, pages - 1);
  m_text->setPlainText(RunBrowser::page(m_pageText, m_page));
  m_pager->setVisible(pages > 1);
  m_pageLabel->setText(QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pages));
  m_previous->setEnabled(m_page > 0);
  m_next->setEnabled(m_page < pages - 1);
}

void RunHistoryPanel::runAgain() {
  const RecordedRun* run = m_browser->state().chosenRun();
  if (!run) return;
  // The lambda captures nothing on purpose: the closure is gone once runAgain() returns, while the
  // coroutine may still be waiting. Its parameters are copied into the coroutine's frame and live
  // as long as it does. The run is passed as a copy too, since the browser's state can change in
  // the meantime.
  auto replay = [](QPointer<RunHistoryPanel> self, WorkflowCommands commands, EngineReadiness engine,
                   RecordedRun run, std::shared_ptr<RunBrowser> browser) -> QCoro::Task<void> {
    auto running = commands.runAgain(std::move(engine), std::move(run));
    const WorkflowNotice notice = co_await std::move(running);
    // The panel may have been closed during the run. The QPointer is then null and the notice is
    // dropped.
    if (self && !notice.isEmpty())
      BottomNotice::post(self, notice.text, {.kind = notice.kind == WorkflowNotice::Kind::runRefused
                                                         ? BottomNotice::Kind::error
                                                         : BottomNotice::Kind::plain});
    // The list is read again after the run has ended, whatever its notice says. The shared pointer
    // keeps the browser alive for this even if the panel is gone.
    auto refreshing = browser->refresh();
    co_await std::move(refreshing);
  };
  detach(replay(this, WorkflowCommands::fromContainer(m_services), EngineReadiness::of(m_services), *run, m_browser),
         this);
}

void RunHistoryPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Theme::surface);
  // A line one pixel wide along the left edge, drawn over the background just filled.
  p.fillRect(QRect(0, 0, 1, height()), Theme::border);
}

}  // namespace vantrell
