#pragma once

// What the tests of recorded runs share beside the command line runner and the
// store's bytes: a recorded node's values by port.

#include "storage/run_records.h"

#include <QList>
#include <QString>

namespace vantrell::test {

inline const RecordedNode* nodeOf(const RecordedRunDetail& detail, const QString& nodeId) {
  for (const RecordedNode& node : detail.nodes)
    if (node.nodeId == nodeId) return &node;
  return nullptr;
}

inline QString valueOf(const QList<RecordedValue>& values, const QString& port) {
  for (const RecordedValue& value : values)
    if (value.port == port) return value.text;
  return QStringLiteral("<none>");
}

}  // namespace vantrell::test
