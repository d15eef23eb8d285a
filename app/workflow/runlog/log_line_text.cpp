/*
 * Turns run-log rows into display and clipboard text. The display route cuts the message first,
 * then replaces characters one for one, then adds the ellipsis and the isolate; the clipboard
 * route skips all of that. Both take their time from the same local-time helper.
 */
#include "log_line_text.h"

#include <QDateTime>

namespace vantrell {
namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

// Embeddings, overrides and isolates (marks like U+200E only steer neutral
// characters and stay).
bool isBidiControl(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

QString hhmmss(const QDateTime& timestamp) { return timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss")); }

}  // namespace

QString LogLineText::timeColumn(const QDateTime& timestamp) {
  return QLatin1Char('[') + hhmmss(timestamp) + QLatin1Char(']');
}

QString LogLineText::workflowColumn(const QString& workflowId) {
  return QStringLiteral("WF:") + workflowId.left(8) + QStringLiteral("...");
}

QString LogLineText::messageColumn(const QString& message) { return QStringLiteral("> ") + shownMessage(message); }

QString LogLineText::shownMessage(const QString& message) {
  // Exactly 2000 units is not a cut; 2001 is.
  const bool cut = message.size() > kMaxShownLength;
  QString shown = message.left(kMaxShownLength);
  // A surrogate pair split by the cut would draw as a stray box.
  if (cut && !shown.isEmpty() && shown.back().isHighSurrogate()) shown.chop(1);
  for (QChar& ch : shown) {
    const char16_t c = ch.unicode();
    if (isControl(c))
      ch = QLatin1Char(' ');
    else if (isBidiControl(c))
      ch = QChar(QChar::ReplacementCharacter);
  }
  if (cut) shown += QChar(0x2026);
  // Added after the loop, which would replace these two characters as well. Since the message's
  // own isolate ends are already replaced, it cannot close this one early.
  return QChar(kFirstStrongIsolate) + shown + QChar(kPopDirectionalIsolate);
}

QString LogLineText::copyText(const ExecutionLog& row) {
  return QStringLiteral("[WF:") + row.workflowId + QStringLiteral("] ") + hhmmss(row.timestamp) +
         QStringLiteral(" - ") + row.message;
}

}  // namespace vantrell
