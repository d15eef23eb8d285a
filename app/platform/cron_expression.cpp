/*
 * Turns a cron text into one bitset per field and tests local times against those bits. parse()
 * splits the text at blanks and hands the fields in order to parseField(), which reads its numbers
 * through number(). A fault in any field throws, so no half-read schedule reaches the caller.
 * matches() then only looks up bits, guided by the flags that parse() set.
 */
#include "cron_expression.h"

#include "core/app_error.h"

#include <QStringList>

#include <vector>

namespace vantrell {
namespace {

// The four-character cap rules out overflow in toInt; leading zeros pass, so "007" reads as 7.
int number(const QString& text, int low, int high, const char* field) {
  // ASCII digits only: toInt would also take signs and blanks.
  bool ok = !text.isEmpty() && text.size() <= 4;
  for (QChar c : text) ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
  const int value = ok ? text.toInt(&ok) : 0;
  if (!ok) throw AppError(QStringLiteral("Cron %1: '%2' is not a number").arg(QLatin1String(field), text));
  if (value < low || value > high)
    throw AppError(QStringLiteral("Cron %1: %2 is outside %3-%4").arg(QLatin1String(field)).arg(value).arg(low).arg(high));
  return value;
}

// Sets the field's allowed values; gives whether the field was "*" (unrestricted).
template <size_t N>
bool parseField(const QString& text, int low, int high, const char* field, std::bitset<N>& out) {
  if (text.isEmpty()) throw AppError(QStringLiteral("Cron %1 is empty").arg(QLatin1String(field)));
  for (const QString& part : text.split(QLatin1Char(','))) {
    QString range = part;
    int step = 1;
    const qsizetype slash = part.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
      range = part.left(slash);
      // The lower bound of 1 matters: a step of 0 would keep the loop below from ending.
      step = number(part.mid(slash + 1), 1, high, field);
    }
    int from = low;
    int to = high;
    if (range == QLatin1String("*")) {
      // the whole field
    } else if (const qsizetype dash = range.indexOf(QLatin1Char('-')); dash >= 0) {
      from = number(range.left(dash), low, high, field);
      to = number(range.mid(dash + 1), low, high, field);
      if (from > to) throw AppError(QStringLiteral("Cron %1: range '%2' runs backwards").arg(QLatin1String(field), range));
    } else {
      if (slash >= 0)  // "5/10": a step needs "*" or a range before it
        throw AppError(QStringLiteral("Cron %1: a step needs '*' or a range, not '%2'").arg(QLatin1String(field), part));
      from = to = number(range, low, high, field);
    }
    // Steps count from the start of the range, not from zero: "10-20/4" sets 10, 14 and 18.
    for (int v = from; v <= to; v += step) out.set(size_t(v));
  }
  return text.startsWith(QLatin1Char('*'));
}

}  // namespace

CronExpression CronExpression::parse(const QString& text) {
  const QStringList fields = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (fields.size() != 5 && fields.size() != 6)
    throw AppError(QStringLiteral("Cron expression needs 5 or 6 fields: '%1'").arg(text));
  CronExpression e;
  qsizetype i = 0;
  if (fields.size() == 6) {
    e.m_hasSeconds = true;
    parseField(fields[i++], 0, 59, "seconds", e.m_seconds);
  }
  parseField(fields[i++], 0, 59, "minute", e.m_minutes);
  parseField(fields[i++], 0, 23, "hour", e.m_hours);
  e.m_dayOfMonthRestricted = !parseField(fields[i++], 1, 31, "day of month", e.m_daysOfMonth);
  parseField(fields[i++], 1, 12, "month", e.m_months);
  std::bitset<8> week;
  e.m_dayOfWeekRestricted = !parseField(fields[i++], 0, 7, "day of week", week);
  e.m_daysOfWeek = week;
  // matches() looks Sunday up as 0, so a 7 must set that bit as well: "5-7" covers Friday to
  // Sunday.
  if (week.test(7)) e.m_daysOfWeek.set(0);
  return e;
}

bool CronExpression::matches(const QDateTime& localTime) const {
  const QDate date = localTime.date();
  const QTime time = localTime.time();
  // Without a seconds field m_seconds stays empty and is skipped, so any second of a matching
  // minute will do.
  if (m_hasSeconds && !m_seconds.test(size_t(time.second()))) return false;
  if (!m_minutes.test(size_t(time.minute())) || !m_hours.test(size_t(time.hour()))) return false;
  if (!m_months.test(size_t(date.month()))) return false;
  const bool dom = m_daysOfMonth.test(size_t(date.day()));
  const bool dow = m_daysOfWeek.test(size_t(date.dayOfWeek() % 7));  // Qt: Monday 1 .. Sunday 7
  // "0 0 13 * 5" matches midnight on every 13th and on every Friday.
  if (m_dayOfMonthRestricted && m_dayOfWeekRestricted) return dom || dow;
  return dom && dow;
}

}  // namespace vantrell
