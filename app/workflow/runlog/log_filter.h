#pragma once

#include "storage/table_rows.h"

#include <QList>
#include <QString>

namespace vantrell {

// Which run-log lines the dashboard shows: a view over the rows, never a
// change to the store. The default shows everything.
struct LogFilter {
  bool errorsOnly = false;
  // Only this workflow's lines; empty for every workflow.
  QString workflowId;

  bool isEmpty() const { return !errorsOnly && workflowId.isEmpty(); }
  bool accepts(const ExecutionLog& row) const;
  // The accepted rows, in the order given.
  QList<ExecutionLog> apply(const QList<ExecutionLog>& rows) const;

  friend bool operator==(const LogFilter&, const LogFilter&) = default;
};

}  // namespace vantrell
