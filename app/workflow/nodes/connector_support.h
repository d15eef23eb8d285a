#pragma once

#include "node_context.h"

#include "platform/off_thread.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorofuture.h>

namespace vantrell {

// The clear text of a password setting: values in the "ENC:" form are
// decrypted with the window's key, others are used as they are; a missing
// setting is the empty text. Call it just before the value is needed and keep
// the result out of log lines and error texts. A value that cannot be
// decrypted raises the decryption error.
QString secretSetting(const NodeContext& ctx, const QString& key);

// Absent and null both mean that nothing arrived at the port.
inline bool isMissingValue(const std::optional<nlohmann::ordered_json>& value) { return !value || value->is_null(); }

inline nlohmann::ordered_json textJson(const QString& s) { return nlohmann::ordered_json(s.toStdString()); }

// A setting parsed as a decimal integer, `fallback` when it is missing or is
// not a number.
int portSetting(const NodeContext& ctx, const QString& key, int fallback);

}  // namespace vantrell
