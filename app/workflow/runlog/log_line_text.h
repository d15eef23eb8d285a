#pragma once

#include "storage/table_rows.h"

#include <QString>

namespace vantrell {

// The texts of one run-log line as the dashboard shows and copies it.
//
// A message is whatever a node produced: it may be a megabyte long, hold
// line breaks and other control characters, or bidirectional controls that
// would reorder the text around it. Shown, it is made harmless; copied, it is
// given back whole.
class LogLineText {
 public:
  // Beyond this many UTF-16 units a shown message is cut: nobody reads a
  // megabyte in a log line, and laying it out would freeze the page.
  static constexpr int kMaxShownLength = 2000;

  // "[HH:MM:SS]" in local time.
  static QString timeColumn(const QDateTime& timestamp);
  // "WF:" and the first eight characters of the id, then "...".
  static QString workflowColumn(const QString& workflowId);
  // "> " and the message made safe to draw on one line (see shownMessage).
  static QString messageColumn(const QString& message);
  // The message cut to kMaxShownLength (with "…" when cut), every control
  // character (line breaks and tabs too) as a space, every bidirectional
  // embedding, override or isolate as U+FFFD, and the whole wrapped in a
  // first-strong isolate, so that right-to-left text reads right but cannot
  // move what stands beside it.
  static QString shownMessage(const QString& message);
  // "[WF:<id>] HH:MM:SS - <message>", the message whole and unchanged.
  static QString copyText(const ExecutionLog& row);
};

}  // namespace vantrell
