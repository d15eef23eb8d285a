#pragma once

#include "node_context.h"

#include <QString>

#include <optional>

namespace vantrell {

// Type logic of the trigger, delay and routing nodes. Inside a run a trigger
// is an ordinary first node: it puts the trigger payload (or, in a run by
// hand, its configured value) on its outputs. None of these types fails.
QCoro::Task<NodeValues> runFolderWatcher(NodeContext& ctx);
QCoro::Task<NodeValues> runFileWatcher(NodeContext& ctx);
QCoro::Task<NodeValues> runCronTrigger(NodeContext& ctx);
QCoro::Task<NodeValues> runImapTrigger(NodeContext& ctx);
QCoro::Task<NodeValues> runDelayTimer(NodeContext& ctx);
QCoro::Task<NodeValues> runConditionRouter(NodeContext& ctx);
QCoro::Task<NodeValues> runSwitchRouter(NodeContext& ctx);

// The delay node's wait: the setting's text as a decimal integer with an
// optional sign, 5 when the setting is missing or does not parse (including
// numbers beyond the 64-bit range).
qint64 parseDelaySeconds(const std::optional<QString>& setting);

// The longest single timer wait, in seconds. Qt timers count milliseconds in
// an int, so a long delay is waited in slices no longer than this.
inline constexpr qint64 kMaxDelaySliceSeconds = 24 * 60 * 60;

// The next timer slice, in milliseconds, for a delay with remainingSeconds
// still to wait; 0 when nothing is left to wait.
int delaySliceMs(qint64 remainingSeconds);

}  // namespace vantrell
