// How the dashboard narrows and draws run-log lines, without any widget.

#include "workflow/runlog/log_filter.h"
#include "workflow/runlog/log_line_text.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace vantrell {
namespace {

// The message follows from the id, so row(5, ...) carries "m5". The time is simply now, which is
// fine because the filter test compares ids only.
ExecutionLog row(qint64 id, const QString& workflowId, bool isError) {
  return ExecutionLog{id, workflowId, QStringLiteral("m%1").arg(id), isError, QDateTime::currentDateTime()};
}

// Ids run downwards from 5 to 1 and the lists are compared element by element, so a filter that
// re-sorted or grouped its result would fail.
TEST(LogFilter, EachSettingNarrowsTheLinesAndKeepsTheirOrder) {
  const QList<ExecutionLog> rows{row(5, "b", false), row(4, "a", true), row(3, "b", true), row(2, "a", false),
                                 row(1, "SYSTEM", true)};
  struct Case {
    const char* name;
    LogFilter filter;
    QList<qint64> shown;
  };
  // Each filter gives the errors-only flag, then the workflow id, and an empty id means no
  // narrowing by workflow. With {true, "b"} only row 3 is left: row 5 belongs to b but is no
  // error, and rows 4 and 1 are errors of others.
  const Case cases[] = {
      {"everything", {}, {5, 4, 3, 2, 1}},
      {"errors only", {true, {}}, {4, 3, 1}},
      {"one workflow", {false, QStringLiteral("a")}, {4, 2}},
      {"its errors", {true, QStringLiteral("b")}, {3}},
      {"a workflow without lines", {false, QStringLiteral("gone")}, {}},
      {"the automation's own lines", {true, QStringLiteral("SYSTEM")}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<qint64> ids;
    for (const ExecutionLog& r : c.filter.apply(rows)) ids.append(r.id);
    EXPECT_EQ(ids, c.shown);
    // isEmpty() is about the settings, not the result: the "gone" filter shows no line and still
    // is not empty. The check depends on the first case's name, so rename both together.
    EXPECT_EQ(c.filter.isEmpty(), std::string(c.name) == "everything");
  }
}

TEST(LogLineText, ColumnsAndCopyFollowTheLineFormat) {
  const QDateTime at(QDate(2026, 3, 4), QTime(7, 5, 9));
  EXPECT_EQ(LogLineText::timeColumn(at), QStringLiteral("[07:05:09]"));
  EXPECT_EQ(LogLineText::workflowColumn(QStringLiteral("0123456789abcdef")), QStringLiteral("WF:01234567..."));
  // The dots follow even an id shorter than the eight characters kept.
  EXPECT_EQ(LogLineText::workflowColumn(QStringLiteral("abc")), QStringLiteral("WF:abc..."));
  const ExecutionLog log{1, QStringLiteral("0123456789abcdef"), QStringLiteral("a\nb"), false, at};
  // Unlike the columns, the copied text keeps the whole id and the raw line break.
  EXPECT_EQ(LogLineText::copyText(log), QStringLiteral("[WF:0123456789abcdef] 07:05:09 - a\nb"));
}

TEST(LogLineText, ShownMessagesAreCutFlattenedAndIsolated) {
  const QChar fsi(0x2068), pdi(0x2069), fffd(QChar::ReplacementCharacter);
  struct Case {
    const char* name;
    QString message;
    QString shown;
  };
  // Each control character becomes one space, so "\r\n" gives two, and of an escape sequence only
  // the escape character goes while "[0m" remains. Direction overrides and isolates become U+FFFD.
  const Case cases[] = {
      {"plain", QStringLiteral("Hello"), QStringLiteral("Hello")},
      {"line breaks and tabs", QStringLiteral("a\r\nb\tc"), QStringLiteral("a  b c")},
      {"escape and C1 controls", QStringLiteral("x\x1b[0m") + QChar(0x85), QStringLiteral("x [0m ")},
      {"unicode line separators", QStringLiteral("a") + QChar(0x2028) + QChar(0x2029), QStringLiteral("a  ")},
      {"override and isolates", QChar(0x202E) + QStringLiteral("abc") + QChar(0x2066) + QChar(0x2069),
       fffd + QStringLiteral("abc") + fffd + fffd},
      {"marks stay", QStringLiteral("a") + QChar(0x200F) + QStringLiteral("b"),
       QStringLiteral("a") + QChar(0x200F) + QStringLiteral("b")},
      {"right-to-left text stays", QStringLiteral("שלום"), QStringLiteral("שלום")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogLineText::shownMessage(c.message), fsi + c.shown + pdi);
  }
  EXPECT_EQ(LogLineText::messageColumn(QStringLiteral("x")), QStringLiteral("> ") + fsi + QStringLiteral("x") + pdi);

  const QString huge(1024 * 1024, QLatin1Char('y'));
  const QString cut = LogLineText::shownMessage(huge);
  // The three extra characters are the opening isolate, the ellipsis and the closing isolate,
  // which puts the ellipsis second from the end.
  EXPECT_EQ(cut.size(), LogLineText::kMaxShownLength + 3);
  EXPECT_EQ(cut[cut.size() - 2], QChar(0x2026));
  // A cut through a surrogate pair drops its lone half.
  const QString emoji = QString(LogLineText::kMaxShownLength - 1, QLatin1Char('z')) + QStringLiteral("🚀🚀");
  const QString shown = LogLineText::shownMessage(emoji);
  // The first emoji's high half falls on the last position within the limit. Index size - 3 is the
  // character just before the ellipsis, where that half would show.
  EXPECT_FALSE(shown[shown.size() - 3].isHighSurrogate());
}

}  // namespace
}  // namespace vantrell
