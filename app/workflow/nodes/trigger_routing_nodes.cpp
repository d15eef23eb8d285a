/*
 * Carries out the workflow nodes that start a run, hold it up or choose its branch. Each coroutine
 * reads its settings and input through the NodeContext and returns a map keyed by
 * ctx.port(suffix), holding just the outputs that apply in this run. Triggers draw on the
 * context's trigger payload when there is one. The routers copy their input, unchanged, to the one
 * port they select and leave their other ports out of the map. The matching and slicing rules sit
 * in small plain functions that the coroutines call.
 */
#include "trigger_routing_nodes.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

#include <qcoro/qcorotimer.h>

namespace vantrell {
namespace {

const QString kTriggered = QStringLiteral("TRIGGERED");

// Both watchers pass on the changed path of a triggered run, or the
// configured path in a run by hand; with neither, the path stays absent.
NodeValues runWatcher(NodeContext& ctx, const QString& logPrefix) {
  std::optional<QString> path;
  // The payload is looked up by node id. A payload without this node's id leaves path unset, so
  // the configured path is used then too, not only in a run by hand.
  if (ctx.triggerPayload) {
    const auto fired = ctx.triggerPayload->constFind(ctx.node.id);
    if (fired != ctx.triggerPayload->constEnd()) path = *fired;
  }
  if (!path) path = ctx.setting(QStringLiteral("path"));
  ctx.log(logPrefix + path.value_or(QStringLiteral("null")));

  NodeValues out;
  out.insert(ctx.port(QStringLiteral("_out_trig")), kTriggered.toStdString());
  if (path) out.insert(ctx.port(QStringLiteral("_out_path")), path->toStdString());
  return out;
}

// Comparisons are case-sensitive. An empty value is contained in every input, so "contains" with
// no value set gives true; an unknown operator gives false.
bool conditionHolds(const QString& op, const QString& input, const QString& value) {
  if (op == QLatin1String("contains")) return input.contains(value);
  if (op == QLatin1String("not_contains")) return !input.contains(value);
  if (op == QLatin1String("equals")) return input == value;
  if (op == QLatin1String("not_equals")) return input != value;
  return false;
}

bool caseMatches(const QString& matchType, const QString& input, const QString& caseText) {
  // Every text contains and starts with the empty text, so without this check a blank case would
  // catch all input before later cases and the default were reached.
  if (caseText.isEmpty()) return false;
  if (matchType == QLatin1String("equals")) return input == caseText;
  if (matchType == QLatin1String("starts_with")) return input.startsWith(caseText);
  // Any other match type, "contains" included, ends up here.
  return input.contains(caseText);
}

}  // namespace

QCoro::Task<NodeValues> runFolderWatcher(NodeContext& ctx) {
  co_return runWatcher(ctx, QStringLiteral("   -> 📁 FolderWatcher passes on path: "));
}

QCoro::Task<NodeValues> runFileWatcher(NodeContext& ctx) {
  co_return runWatcher(ctx, QStringLiteral("   -> 📝 FileWatcher passes on path: "));
}

QCoro::Task<NodeValues> runCronTrigger(NodeContext& ctx) {
  ctx.log(QStringLiteral("   -> ⏰ Cron Trigger executed."));
  NodeValues out;
  out.insert(ctx.port(QStringLiteral("_out_trig")), kTriggered.toStdString());
  co_return out;
}

QCoro::Task<NodeValues> runImapTrigger(NodeContext& ctx) {
  ctx.log(QStringLiteral("   -> 📧 IMAP Trigger processes incoming Mail."));
  NodeValues out;
  // Without a payload the three mail outputs are left out altogether, not set to empty texts.
  if (ctx.triggerPayload) {
    // Keyed by port id: a run started by another trigger of the workflow
    // carries none of them, and the mail outputs become empty texts.
    const QString mailPorts[] = {QStringLiteral("_out_subject"), QStringLiteral("_out_from"),
                                 QStringLiteral("_out_body")};
    for (const QString& suffix : mailPorts) {
      const QString port = ctx.port(suffix);
      out.insert(port, ctx.triggerPayload->value(port).toStdString());
    }
  }
  out.insert(ctx.port(QStringLiteral("_out_trig")), kTriggered.toStdString());
  co_return out;
}

qint64 parseDelaySeconds(const std::optional<QString>& setting) { return wholeNumberOr(setting, 5); }

int delaySliceMs(qint64 remainingSeconds) {
  // A zero or negative delay ends here, so runDelayTimer starts no timer for it.
  if (remainingSeconds <= 0) return 0;
  // The cap comes before the multiplication: at most 86400 * 1000 = 86,400,000, which fits an int.
  return static_cast<int>(std::min(remainingSeconds, kMaxDelaySliceSeconds) * 1000);
}

QCoro::Task<NodeValues> runDelayTimer(NodeContext& ctx) {
  const qint64 seconds = parseDelaySeconds(ctx.setting(QStringLiteral("seconds")));
  ctx.log(QStringLiteral("   -> ⏳ Delay: Waiting for ") + QString::number(seconds) + QStringLiteral(" seconds..."));
  qint64 remaining = seconds;
  // A slice of 0 ends the loop. For 90000 seconds the slices are 86,400,000 ms and 3,600,000 ms,
  // taking remaining from 90000 to 3600 to 0.
  while (const int sliceMs = delaySliceMs(remaining)) {
    QTimer timer;
    timer.setSingleShot(true);
    // Qt's default coarse timer may be off by up to 5 %, which is 72 minutes on a full-day slice.
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(sliceMs);
    co_await timer;
    // Slices are whole seconds, so this division loses nothing.
    remaining -= sliceMs / 1000;
  }
  NodeValues out;
  out.insert(ctx.port(QStringLiteral("_out_trig")), std::string("DONE"));
  co_return out;
}

QCoro::Task<NodeValues> runConditionRouter(NodeContext& ctx) {
  const QString input = ctx.inputText(QStringLiteral("_in_data")).value_or(QString());  // missing reads as empty
  const QString op = ctx.settingOr(QStringLiteral("operator"), QStringLiteral("contains"));
  const QString value = ctx.settingOr(QStringLiteral("value"), QString());
  ctx.log(QStringLiteral("   -> 🔀 Router: Checking, whether Input '") + op + QStringLiteral("' '") + value +
          QStringLiteral("' is ..."));

  NodeValues out;
  if (conditionHolds(op, input, value)) {
    ctx.log(QStringLiteral("   -> 🔀 Router result: TRUE"));
    out.insert(ctx.port(QStringLiteral("_out_true")), input.toStdString());
  } else {
    ctx.log(QStringLiteral("   -> 🔀 Router result: FALSE"));
    out.insert(ctx.port(QStringLiteral("_out_false")), input.toStdString());
  }
  co_return out;
}

QCoro::Task<NodeValues> runSwitchRouter(NodeContext& ctx) {
  const QString input = ctx.inputText(QStringLiteral("_in_data")).value_or(QString());  // missing reads as empty
  const QString matchType = ctx.settingOr(QStringLiteral("match_type"), QStringLiteral("contains"));
  ctx.log(QStringLiteral("   -> 🔀 Switch: Verifying Input using strategy '") + matchType + QStringLiteral("'..."));

  NodeValues out;
  // The first matching case wins: with "contains", input "disk error", case1 "error" and case2
  // "disk", the input goes to _out_1 only.
  for (int n = 1; n <= 3; ++n) {
    const QString caseText = ctx.settingOr(QStringLiteral("case%1").arg(n), QString());
    if (!caseMatches(matchType, input, caseText)) continue;
    ctx.log(QStringLiteral("   -> 🔀 Matches for Case %1: '").arg(n) + caseText + QStringLiteral("'"));
    out.insert(ctx.port(QStringLiteral("_out_%1").arg(n)), input.toStdString());
    co_return out;
  }
  ctx.log(QStringLiteral("   -> 🔀 No matching Case passt. Using Default Route."));
  out.insert(ctx.port(QStringLiteral("_out_default")), input.toStdString());
  co_return out;
}

}  // namespace vantrell
