/*
 * Holds the state of the run history panel and turns recorded runs into the texts and rows it
 * draws. An operation copies the current state, changes the copy and publishes it through apply(),
 * so listeners see one complete step. Lists and single runs are read by coroutines; each read
 * takes a number from m_listTicket or m_runTicket, and a result whose number is no longer the
 * latest is dropped. While the panel is open, a change to the recorded runs table leads through
 * scheduleRefresh() to a new list read.
 */
#include "run_browser.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "storage/app_database.h"
#include "storage/table_rows.h"
#include "workflow/graph/workflow_json.h"

#include <QTimer>

namespace vantrell {
namespace {

// Tries the current graph, then the run's snapshot, and ends with the bare node id, so a triggered
// run is still labelled when neither knows the node. A snapshot that cannot be parsed is passed
// over for the same reason: one bad record must not stop the list.
QString triggerName(const RecordedRun& run, const WorkflowGraph* current) {
  if (run.triggerNodeId.isEmpty()) return RunBrowser::kByHand;
  if (current)
    if (const WorkflowNode* node = current->nodes.find(run.triggerNodeId)) return node->name;
  // Gone from the workflow since: the snapshot still knows it. Only then is
  // the snapshot read, so a long list stays quick.
  try {
    const WorkflowGraph recorded = parseWorkflowJson(run.snapshotJson);
    if (const WorkflowNode* node = recorded.nodes.find(run.triggerNodeId)) return node->name;
  } catch (const std::exception&) {
  }
  return run.triggerNodeId;
}

// Uses the port's name if the node has that port. Otherwise the id is shown without its node
// prefix: for node "n1" the port "n1_text" becomes "in · text". With a null node the whole id is
// shown.
QString portLabel(const WorkflowNode* node, const QString& portId, bool isInput) {
  const QString side = isInput ? QStringLiteral("in") : QStringLiteral("out");
  if (node)
    for (const Port& port : isInput ? node->inputs : node->outputs)
      if (port.id == portId) return side + QStringLiteral(" · ") + port.name;
  QString shortId = portId;
  if (node && shortId.startsWith(node->id + QLatin1Char('_'))) shortId = shortId.mid(node->id.size() + 1);
  return side + QStringLiteral(" · ") + shortId;
}

}  // namespace

// A null database is accepted here; the list then has no signal to follow.
RunBrowser::RunBrowser(std::shared_ptr<AppDatabase> db, QObject* parent)
    : StateNotifier<RunBrowserState>(RunBrowserState{}, parent), m_history(db) {
  if (db)
    connect(db.get(), &AppDatabase::tablesChanged, this, [this](int tables) {
      // The argument is a bit set of changed tables. A closed panel ignores the signal, since
      // openFor() reads the list afresh anyway.
      if ((tables & kRecordedRunsTable) && state().open) scheduleRefresh();
    });
}

// The first signal starts the timer and later ones ride along: changes at 0, 40 and 90 ms cause
// one read at about 100 ms.
void RunBrowser::scheduleRefresh() {
  if (m_refreshQueued) return;
  m_refreshQueued = true;
  // A burst of triggered runs is read once, shortly after it.
  QTimer::singleShot(100, this, [this] {
    // Cleared before the read starts, so a run recorded while the read is under way can queue
    // another one. The panel may have closed during the wait, hence the second look at open.
    m_refreshQueued = false;
    if (state().open) detach(refresh(), this);
  });
}

QString RunBrowser::durationText(const RecordedRun& run) {
  if (!run.finished()) return QStringLiteral("unfinished");
  // If the system clock was set back during the run, the end lies before the start; the duration
  // then counts as 0 instead of negative.
  const qint64 ms = qMax<qint64>(0, run.startedAt.msecsTo(run.endedAt));
  if (ms < 1000) return QStringLiteral("%1 ms").arg(ms);
  if (ms < 60'000) return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
  // Fractions of a second are cut off: 185,900 ms gives 185 s, which reads "3 min 05 s".
  const qint64 s = ms / 1000;
  return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString RunBrowser::rowText(const RecordedRun& run, const WorkflowGraph* current) {
  const QString sep = QStringLiteral(" · ");
  // An unfinished run gets the cross as well, whatever its succeeded flag holds.
  const QString outcome = run.finished() && run.succeeded ? QStringLiteral("✓") : QStringLiteral("✗");
  return run.startedAt.toLocalTime().toString(QStringLiteral("HH:mm:ss")) + sep + triggerName(run, current) + sep +
         outcome + sep + durationText(run);
}

// The pointer leads into view and is valid only as long as that view lives. Null means the run
// holds no record of the node.
const RecordedNode* RunBrowser::recordedNode(const RunView& view, const QString& nodeId) {
  for (const RecordedNode& node : view.detail.nodes)
    if (node.nodeId == nodeId) return &node;
  return nullptr;
}

RunBrowser::Mark RunBrowser::markOf(const RunView& view, const QString& nodeId) {
  const RecordedNode* node = recordedNode(view, nodeId);
  if (!node) return Mark::notRun;
  return node->error ? Mark::failed : Mark::succeeded;
}

QList<PortValueRow> RunBrowser::portRows(const RunView& view, const QString& nodeId) {
  QList<PortValueRow> rows;
  const RecordedNode* recorded = recordedNode(view, nodeId);
  if (!recorded) return rows;
  // Without a readable snapshot the node is null; the values are still listed, labelled by port
  // id.
  const WorkflowNode* node = view.snapshot ? view.snapshot->nodes.find(nodeId) : nullptr;
  for (const RecordedValue& value : recorded->inputs)
    rows.append({.isInput = true, .label = portLabel(node, value.port, true), .value = value});
  for (const RecordedValue& value : recorded->outputs)
    rows.append({.isInput = false, .label = portLabel(node, value.port, false), .value = value});
  return rows;
}

std::optional<nlohmann::ordered_json> RunBrowser::foldable(const RecordedValue& value) {
  // A cut value is only a part of its JSON, so it is not parsed.
  if (value.cut()) return std::nullopt;
  try {
    nlohmann::ordered_json parsed = parseJsonText(value.text);
    // Text ports carry JSON as text (a response body, directory entries):
    // that folds as well as a value that is JSON itself.
    if (parsed.is_string()) {
      const std::string& text = parsed.get_ref<const std::string&>();
      const size_t first = text.find_first_not_of(" \t\r\n");
      // Only text that begins like an object or array is parsed a second time; plain words,
      // numbers and blank text stop here.
      if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) return std::nullopt;
      // text refers into parsed. That works because the text is copied and parsed completely
      // before the result replaces parsed.
      parsed = parseJsonText(QString::fromStdString(text));
    }
    if (parsed.is_object() || parsed.is_array()) return parsed;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

QString RunBrowser::readableText(const RecordedValue& value) {
  if (value.cut()) return value.text;
  try {
    const nlohmann::ordered_json parsed = parseJsonText(value.text);
    if (parsed.is_string()) return QString::fromStdString(parsed.get<std::string>());
    return jsonText(parsed, 2);
  } catch (const std::exception&) {
    return value.text;
  }
}

// Rounds up, and gives an empty text one empty page. With 16,384 characters a page, 16,385
// characters make (16,385 + 16,383) / 16,384 = 2 pages.
int RunBrowser::pageCount(const QString& text) {
  return qMax(1, static_cast<int>((text.size() + kPageChars - 1) / kPageChars));
}

// An index outside the text is moved to the first or last page, so a page number left over from a
// longer text still works.
QString RunBrowser::page(const QString& text, int index) {
  const int last = pageCount(text) - 1;
  const qsizetype at = qsizetype(qBound(0, index, last)) * kPageChars;
  qsizetype length = kPageChars;
  // A page never ends inside a surrogate pair.
  if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate()) --length;
  // The counterpart of the shortening above: if a pair sits at 16,383 and 16,384, page 0 stops
  // after 16,383 characters and page 1 starts one character early, so the pair appears whole and
  // once.
  qsizetype start = at;
  if (start > 0 && text.at(start).isLowSurrogate()) --start, ++length;
  return text.mid(start, length);
}

// Switching to another workflow empties the list and drops the chosen run at once, so nothing of
// the old one shows during the read. For the same workflow both stay until the new list arrives.
QCoro::Task<void> RunBrowser::openFor(QString workflowId) {
  RunBrowserState next = state();
  if (next.workflowId != workflowId) {
    next.runs.clear();
    forgetChosen(next);
  }
  next.open = true;
  next.workflowId = workflowId;
  apply(std::move(next));
  auto refreshing = refresh();
  co_await std::move(refreshing);
}

QCoro::Task<void> RunBrowser::refresh() {
  const QString workflowId = state().workflowId;
  if (workflowId.isEmpty()) co_return;
  const int ticket = ++m_listTicket;
  RunBrowserState next = state();
  next.listing = true;
  apply(std::move(next));
  QList<RecordedRun> runs;
  QString error;
  try {
    auto listing = m_history.runsOf(workflowId);
    runs = co_await std::move(listing);
  } catch (const std::exception& e) {
    error = errorText(e);
  }
  // A later read, or another workflow, has taken over.
  if (ticket != m_listTicket || state().workflowId != workflowId) co_return;
  // Taken anew because the state may have changed during the read; publishing the earlier copy
  // would undo that. If the read failed, the runs already listed stay beside the error.
  next = state();
  next.listing = false;
  next.listError = error;
  if (error.isEmpty()) next.runs = std::move(runs);
  apply(std::move(next));
}

// The list itself is kept. A list read still under way may land afterwards, but it does not reopen
// the panel.
void RunBrowser::close() {
  backToEditing();
  RunBrowserState next = state();
  next.open = false;
  apply(std::move(next));
}

// The previous run is cleared before the read begins, so its snapshot is not shown under the new
// run's id.
QCoro::Task<void> RunBrowser::choose(QString runId) {
  const int ticket = ++m_runTicket;
  RunBrowserState next = state();
  next.chosenRunId = runId;
  next.loadingRun = true;
  next.runError.clear();
  next.chosen.reset();
  next.selectedNodeId.clear();
  apply(std::move(next));
  std::optional<RunView> view;
  QString error;
  try {
    auto opening = m_history.open(runId);
    view = co_await std::move(opening);
    if (!view) error = QStringLiteral("This run is no longer recorded.");
  } catch (const std::exception& e) {
    error = errorText(e);
  }
  if (ticket != m_runTicket) co_return;
  next = state();
  next.loadingRun = false;
  // Such a run still becomes the chosen one, so its record stays available; showsSnapshot() is
  // false for it and the canvas keeps the editor's graph.
  if (view && !view->snapshot) error = QStringLiteral("This run's workflow cannot be shown: ") + view->snapshotError;
  next.runError = error;
  if (view) next.chosen = std::make_shared<const RunView>(std::move(*view));
  apply(std::move(next));
}

// An empty id clears the selection, and an id the snapshot lacks is ignored. The first test also
// guards the access to chosen and its snapshot below.
void RunBrowser::selectNode(const QString& nodeId) {
  if (!state().showsSnapshot() || state().selectedNodeId == nodeId) return;
  if (!nodeId.isEmpty() && !state().chosen->snapshot->nodes.contains(nodeId)) return;
  RunBrowserState next = state();
  next.selectedNodeId = nodeId;
  apply(std::move(next));
}

// Changes only the caller's copy, which the caller must still publish; the ticket, however, moves
// on at once.
void RunBrowser::forgetChosen(RunBrowserState& next) {
  // A read of the run still under way no longer lands.
  ++m_runTicket;
  next.chosenRunId.clear();
  next.chosen.reset();
  next.loadingRun = false;
  next.runError.clear();
  next.selectedNodeId.clear();
}

void RunBrowser::backToEditing() {
  RunBrowserState next = state();
  forgetChosen(next);
  // state() is still the old state here, so this asks whether there was anything to drop. If not,
  // listeners are spared a notification.
  if (state().chosenRunId.isEmpty() && !state().chosen && !state().loadingRun) return;
  apply(std::move(next));
}

void RunBrowser::want(const QString& workflowId, const QString& runId) {
  RunBrowserState next = state();
  next.wantedWorkflowId = workflowId;
  next.wantedRunId = runId;
  apply(std::move(next));
}

QCoro::Task<void> RunBrowser::takeWanted() {
  const QString workflowId = state().wantedWorkflowId;
  const QString runId = state().wantedRunId;
  if (workflowId.isEmpty()) co_return;
  // The wish is cleared before the first suspension, so a second call made meanwhile finds nothing
  // to take.
  RunBrowserState next = state();
  next.wantedWorkflowId.clear();
  next.wantedRunId.clear();
  apply(std::move(next));
  auto opening = openFor(workflowId);
  co_await std::move(opening);
  if (runId.isEmpty()) co_return;
  // Comes after openFor(), which on a change of workflow drops the chosen run and would cancel a
  // choice made earlier.
  auto choosing = choose(runId);
  co_await std::move(choosing);
}

}  // namespace vantrell
