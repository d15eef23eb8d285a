#pragma once

#include "storage/run_records.h"
#include "workflow/graph/workflow_graph.h"
#include "workflow/runlog/run_history.h"

#include "core/notifier.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace vantrell {

class AppDatabase;

// Where the editor's history of recorded runs stands: whether its panel is
// open, the runs of the loaded workflow, the run whose snapshot is shown and
// the card chosen in it. The editor's own state is never touched: showing a
// run and going back to editing leave unsaved edits as they were.
struct RunBrowserState {
  bool open = false;
  QString workflowId;  // whose runs are listed
  bool listing = false;
  QString listError;
  QList<RecordedRun> runs;  // newest first

  QString chosenRunId;  // "" while editing
  bool loadingRun = false;
  QString runError;                       // the chosen run could not be read
  std::shared_ptr<const RunView> chosen;  // once read
  QString selectedNodeId;                 // a card of the shown snapshot

  // A run asked for from another page (the dashboard): shown once the editor
  // holds its workflow.
  QString wantedWorkflowId;
  QString wantedRunId;

  // The canvas shows the chosen run's snapshot instead of the editor's graph.
  bool showsSnapshot() const { return chosen && chosen->snapshot.has_value(); }
  const RecordedRun* chosenRun() const { return chosen ? &chosen->detail.run : nullptr; }
};

// One port value of the chosen card, as the panel lists it.
struct PortValueRow {
  bool isInput = true;
  QString label;  // "in · Text"
  RecordedValue value;
};

class RunBrowser : public StateNotifier<RunBrowserState> {
  Q_OBJECT
 public:
  static inline const QString kByHand = QStringLiteral("By hand");
  // Long values are shown a page at a time.
  static constexpr int kPageChars = 16 * 1024;

  explicit RunBrowser(std::shared_ptr<AppDatabase> db, QObject* parent = nullptr);

  // --- rules the panel draws
  // "HH:MM:SS · <trigger or By hand> · ✓ or ✗ · <duration>"; the trigger is
  // named as `current` calls that node, else as the run's snapshot did.
  static QString rowText(const RecordedRun& run, const WorkflowGraph* current = nullptr);
  // "850 ms", "2.4 s", "3 min 05 s"; "unfinished" for a run that never ended.
  static QString durationText(const RecordedRun& run);
  enum class Mark { notRun, succeeded, failed };
  static Mark markOf(const RunView& view, const QString& nodeId);
  static const RecordedNode* recordedNode(const RunView& view, const QString& nodeId);
  // Inputs first, each labelled with the port's name in the snapshot.
  static QList<PortValueRow> portRows(const RunView& view, const QString& nodeId);
  // The value parsed, when it was stored whole and is an object or an array,
  // or text holding one (shown as a tree that folds); none otherwise.
  static std::optional<nlohmann::ordered_json> foldable(const RecordedValue& value);
  // The value as text to read: JSON pretty-printed (two spaces), a string as
  // its own text, a cut value as stored.
  static QString readableText(const RecordedValue& value);
  static int pageCount(const QString& text);
  static QString page(const QString& text, int index);

  // --- operations
  // Opens the panel on the workflow's runs (read afresh); while it is open,
  // runs recorded later join the list.
  QCoro::Task<void> openFor(QString workflowId);
  QCoro::Task<void> refresh();
  // Closes the panel; back to editing.
  void close();
  // Reads the run and shows it; a snapshot the reader refuses leaves the
  // editor's graph on the canvas and the error in the state.
  QCoro::Task<void> choose(QString runId);
  void selectNode(const QString& nodeId);
  void backToEditing();
  // The dashboard's link: the editor takes it up (wanted*) and calls
  // takeWanted() once it holds the workflow.
  void want(const QString& workflowId, const QString& runId);
  QCoro::Task<void> takeWanted();

 private:
  void apply(RunBrowserState next) { setState(std::move(next)); }
  // Drops the chosen run from next: back to the editor's own graph.
  void forgetChosen(RunBrowserState& next);
  // New runs recorded while the panel is open: one re-read for a burst.
  void scheduleRefresh();

  RunHistory m_history;
  bool m_refreshQueued = false;
  int m_listTicket = 0;
  int m_runTicket = 0;
};

}  // namespace vantrell
