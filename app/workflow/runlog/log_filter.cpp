/*
 * Narrows run-log rows in memory: apply keeps the rows that accepts lets through, and a row must
 * meet both conditions.
 */
#include "log_filter.h"

namespace vantrell {

bool LogFilter::accepts(const ExecutionLog& row) const {
  if (errorsOnly && !row.isError) return false;
  return workflowId.isEmpty() || row.workflowId == workflowId;
}

QList<ExecutionLog> LogFilter::apply(const QList<ExecutionLog>& rows) const {
  if (isEmpty()) return rows;
  QList<ExecutionLog> kept;
  for (const ExecutionLog& row : rows)
    if (accepts(row)) kept.append(row);
  return kept;
}

}  // namespace vantrell
