#pragma once

#include "workflow/graph/value_text.h"
#include "workflow/graph/workflow_node.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace vantrell {

class LocalAIEngine;
class ServiceContainer;

// Values on ports, keyed by port id. A port without an entry carries no value
// ("absent"), which is not the same as a JSON null.
using NodeValues = QHash<QString, nlohmann::ordered_json>;

// What the type logic of one node gets from the engine.
// A node's setting through its text form; absent when the key is missing or
// null. An empty text is a present value.
inline std::optional<QString> nodeSetting(const WorkflowNode& node, const QString& key) {
  if (!node.data.is_object()) return std::nullopt;
  const auto it = node.data.find(key.toStdString());
  if (it == node.data.end() || it->is_null()) return std::nullopt;
  return valueText(*it);
}

struct NodeContext {
  const WorkflowNode& node;
  const NodeValues& inputs;
  // For a triggered run: what the trigger passes in; absent for a run by hand.
  const std::optional<QHash<QString, QString>>& triggerPayload;
  // Progress lines (never errors: failures are thrown as AppError).
  std::function<void(const QString& line)> log;
  // The window's service container, for logic that needs other subsystems.
  ServiceContainer* services = nullptr;
  // The run's loaded text-generation engine, for the AI nodes; null when the
  // run was built without one (the headless runner without a model).
  std::shared_ptr<LocalAIEngine> aiEngine = nullptr;

  // The value on the input port node id + suffix, if any.
  std::optional<nlohmann::ordered_json> input(const QString& suffix) const {
    const auto it = inputs.constFind(node.id + suffix);
    if (it == inputs.constEnd()) return std::nullopt;
    return *it;
  }

  // An input's text form; absent when nothing arrived or the value is null.
  std::optional<QString> inputText(const QString& suffix) const {
    const auto value = input(suffix);
    if (!value || value->is_null()) return std::nullopt;
    return valueText(*value);
  }

  // The text arriving at the input port when there is a non-empty one, else
  // the setting: a cable overrides what is typed in.
  std::optional<QString> inputOrSetting(const QString& suffix, const QString& key) const {
    const std::optional<QString> cable = inputText(suffix);
    if (cable && !cable->isEmpty()) return cable;
    return setting(key);
  }

  // A setting through its text form; absent when the key is missing or null.
  // An empty text is a present value.
  std::optional<QString> setting(const QString& key) const { return nodeSetting(node, key); }

  QString settingOr(const QString& key, const QString& fallback) const { return setting(key).value_or(fallback); }

  // The key for an output port of this node.
  QString port(const QString& suffix) const { return node.id + suffix; }
};

// A setting's text as a decimal integer with an optional sign; `fallback`
// when the setting is missing or does not parse (numbers beyond the 64-bit
// range included).
inline qint64 wholeNumberOr(const std::optional<QString>& setting, qint64 fallback) {
  if (!setting) return fallback;
  const QString& text = *setting;
  const qsizetype digitsFrom = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
  if (digitsFrom >= text.size()) return fallback;
  for (qsizetype i = digitsFrom; i < text.size(); ++i)
    if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return fallback;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  return ok ? value : fallback;
}

}  // namespace vantrell
