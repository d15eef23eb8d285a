#pragma once

#include <QDateTime>
#include <QString>

#include <bitset>

namespace vantrell {

// A cron schedule: five fields (minute, hour, day of month, month, day of
// week) or six with a leading seconds field. Each field is "*", a number, a
// range "a-b", a step "*/n" or "a-b/n", or a comma-separated list of these.
// Day of week counts 0 (Sunday) to 6; 7 is Sunday too. When both day fields
// are restricted, a day matches if either does (as classic cron has it).
class CronExpression {
 public:
  // Throws AppError naming the fault when the text is not such a schedule.
  static CronExpression parse(const QString& text);

  // Whether the local time lies in a matching minute (or second, with a
  // seconds field).
  bool matches(const QDateTime& localTime) const;
  bool hasSeconds() const { return m_hasSeconds; }

 private:
  CronExpression() = default;

  bool m_hasSeconds = false;
  std::bitset<60> m_seconds;
  std::bitset<60> m_minutes;
  std::bitset<24> m_hours;
  std::bitset<32> m_daysOfMonth;  // 1..31
  std::bitset<13> m_months;       // 1..12
  std::bitset<8> m_daysOfWeek;    // 0..6
  bool m_dayOfMonthRestricted = false;
  bool m_dayOfWeekRestricted = false;
};

}  // namespace vantrell
