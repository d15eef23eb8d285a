/*
 * Lists, shows and replays the runs recorded in the application's store. Each verb creates an
 * AppDatabase and reads it through RunHistory in a coroutine run by the event loop. A replay takes
 * two stages: the first turns the record and the workflow's stored version into a RunJob, and the
 * second hands that job to runWorkflow, which creates a database object and runs the loop again.
 * The first database is shut down between the two.
 */
#include "runs_command.h"

#include "command_line.h"
#include "run_command.h"

#include "core/app_error.h"
#include "storage/app_database.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/run_history.h"

#include <QTextStream>

#include <memory>

namespace vantrell::cli {

const char kRunsUsage[] =
    "Usage: vantrell-cli runs list [--workflow ID] [--limit N]\n"
    "       vantrell-cli runs show RUN_ID\n"
    "       vantrell-cli runs replay RUN_ID\n"
    "\n"
    "Recorded runs of the application's store (vantrell_studio.sqlite in the\n"
    "documents folder): every run by hand, triggered, or run with --log-to-db.\n"
    "\n"
    "list    One run a line, newest first: run id, start time, workflow name,\n"
    "        outcome (success, failed or unfinished), duration.\n"
    "        --workflow ID  only the runs of that workflow\n"
    "        --limit N      at most N runs (default 50)\n"
    "show    The run as JSON: its nodes, their ports' values and errors.\n"
    "replay  Runs the workflow's current version again with the run's recorded\n"
    "        trigger input, recorded and logged like run --log-to-db. Refused\n"
    "        when the workflow no longer has the trigger node that started it.\n"
    "\n"
    "Exit status: as for run; 2 also for an unknown run id or workflow.\n";

namespace {

// An unfinished run has no usable end time and shows a dash. Otherwise 999 gives "999 ms", 1000
// gives "1.0 s" and 61240 gives "61.2 s"; there is no larger unit than seconds.
QString durationText(const RecordedRun& run) {
  if (!run.finished()) return QStringLiteral("-");
  const qint64 ms = run.startedAt.msecsTo(run.endedAt);
  if (ms < 1000) return QStringLiteral("%1 ms").arg(ms);
  return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

QCoro::Task<int> listRuns(std::shared_ptr<AppDatabase> db, QString workflowId, int limit) {
  RunHistory history(db);
  auto listing = history.runsOf(workflowId, limit);
  const QList<RecordedRun> runs = co_await std::move(listing);
  QTextStream out(stdout);
  for (const RecordedRun& run : runs)
    out << run.id << '\t' << run.startedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << '\t'
        << run.workflowName << '\t' << run.outcome() << '\t' << durationText(run) << Qt::endl;
  // The rows are already held in runs, and the store is closed before the coroutine ends.
  auto closing = db->close();
  co_await std::move(closing);
  co_return 0;
}

QCoro::Task<int> showRun(std::shared_ptr<AppDatabase> db, QString runId) {
  RunHistory history(db);
  auto opening = history.open(runId);
  const std::optional<RunView> view = co_await std::move(opening);
  // Closed before the result is examined, so that a found and an unknown run id both leave the
  // store closed. The view is a local value and is still used afterwards.
  auto closing = db->close();
  co_await std::move(closing);
  if (!view) {
    QTextStream(stderr) << "vantrell-cli: no recorded run " << runId << Qt::endl;
    co_return kBadArguments;
  }
  QTextStream(stdout) << jsonText(RunHistory::toJson(view->detail), 2) << Qt::endl;
  co_return 0;
}

// Carries the prepared job out of prepareReplay, whose own result is only an exit status. The job
// stays empty whenever the replay is refused.
struct ReplayJob {
  std::optional<RunJob> job;
  int status = 0;
};

// Looks up the run, then its workflow, then asks whether the two still fit together, and stops at
// the first step that fails. The result is filled in only at the very end. It points to the
// caller's variable, which has to outlive the coroutine.
QCoro::Task<int> prepareReplay(std::shared_ptr<AppDatabase> db, QString runId, ReplayJob* result) {
  QTextStream err(stderr);
  RunHistory history(db);
  auto opening = history.open(runId);
  const std::optional<RunView> view = co_await std::move(opening);
  if (!view) {
    err << "vantrell-cli: no recorded run " << runId << Qt::endl;
    co_return kBadArguments;
  }
  // A reference into view, which stays in this frame until the end, so run remains valid after the
  // store is closed.
  const RecordedRun& run = view->detail.run;
  auto reading = db->getWorkflowById(run.workflowId);
  const std::optional<SavedWorkflow> saved = co_await std::move(reading);
  auto closing = db->close();
  co_await std::move(closing);
  if (!saved) {
    err << "vantrell-cli: the workflow " << run.workflowId << " of run " << runId << " is no longer stored"
        << Qt::endl;
    co_return kBadArguments;
  }
  WorkflowGraph current;
  try {
    // Parses the workflow as it is stored now, not as it was when the run was recorded. An edit
    // since then is therefore part of the replay, and planReplay has to check the two against each
    // other.
    current = parseWorkflowJson(saved->contentJson, saved->isActive);
  } catch (const std::exception& e) {
    err << "vantrell-cli: the stored workflow cannot be read: " << errorText(e) << Qt::endl;
    co_return kUnusableInput;
  }
  const ReplayPlan plan = RunHistory::planReplay(run, current);
  // A refusal ends with 1, like a failed run, while an unknown run id or an unreadable stored
  // workflow ends with 2.
  if (!plan.mayRun()) {
    err << "vantrell-cli: " << plan.refusal << Qt::endl;
    co_return kRunFailed;
  }
  // The graph is moved into the job, so current must not be used after this. logToDb is set
  // without being asked for, which makes the replay a recorded run itself, and replayOf names the
  // run it repeats.
  result->job = RunJob{.graph = std::move(current),
                       .payload = plan.triggerPayload,
                       .logToDb = true,
                       .triggerNodeId = plan.triggerNodeId,
                       .replayOf = run.id,
                       .firstLine = RunHistory::replayLine(run)};
  co_return 0;
}

}  // namespace

int runsCommand(QCoreApplication& app, const QStringList& args) {
  if (args.isEmpty()) return badArguments(QStringLiteral("runs needs list, show or replay"), kRunsUsage);
  const QString what = args.first();
  const QStringList rest = args.mid(1);
  // The block covers the parsing as well as the work in the event loop, so an exception from
  // either ends with a message and status 2.
  try {
    if (what == QLatin1String("list")) {
      const QCommandLineOption workflow(QStringLiteral("workflow"), QString(), QStringLiteral("ID"));
      const QCommandLineOption limit(QStringLiteral("limit"), QString(), QStringLiteral("N"));
      QCommandLineParser parser;
      readArguments(parser, {workflow, limit}, rest);
      if (!parser.positionalArguments().isEmpty())
        return badArguments(QStringLiteral("unexpected argument: ") + parser.positionalArguments().first(), kRunsUsage);
      int count = 50;
      if (parser.isSet(limit)) {
        bool ok = false;
        count = parser.value(limit).toInt(&ok);
        // Text that is no number, a number too large for an int, zero and negative numbers are all
        // refused here, so listRuns gets a limit of at least 1.
        if (!ok || count <= 0) return badArguments(QStringLiteral("--limit needs a positive number"), kRunsUsage);
      }
      auto db = std::make_shared<AppDatabase>();
      const QString workflowId = parser.value(workflow);
      return execInLoop(app, [db, workflowId, count] { return listRuns(db, workflowId, count); });
    }
    if (what == QLatin1String("show") || what == QLatin1String("replay")) {
      // A leading dash marks an option, and these verbs take none, so it is not looked up as a run
      // id.
      if (rest.size() != 1 || rest.first().startsWith(QLatin1Char('-')))
        return badArguments(what + QStringLiteral(" needs one RUN_ID"), kRunsUsage);
      auto db = std::make_shared<AppDatabase>();
      const QString runId = rest.first();
      if (what == QLatin1String("show")) return execInLoop(app, [db, runId] { return showRun(db, runId); });
      ReplayJob replay;
      // The lambda may refer to the local replay because execInLoop returns only with the
      // coroutine's status, when nothing writes to it any more.
      const int status = execInLoop(app, [db, runId, &replay] { return prepareReplay(db, runId, &replay); });
      // Runs for every outcome, including an unknown run id, where prepareReplay returns before
      // its own close. It also comes before runWorkflow creates its own database object.
      db->shutdown();
      // The test for an empty job guards the dereference below, whatever the status says.
      if (status != 0 || !replay.job) return status;
      return runWorkflow(app, std::move(*replay.job));
    }
  } catch (const std::exception& e) {
    QTextStream(stderr) << "vantrell-cli: " << errorText(e) << Qt::endl;
    return kUnusableInput;
  }
  return badArguments(QStringLiteral("unknown runs command: ") + what, kRunsUsage);
}

}  // namespace vantrell::cli
